// The item selection dialog: shows a rubricator's taxon tree, fully
// expanded with the root item focused, and returns the item the user
// chooses. The class keeps the dialog's state and rules; its window is
// shown by IExportDialogs::ShowSelectRubrItem.
#pragma once

#include <memory>
#include <vector>

#include "ExportDialogs.h"
#include "RuvTypes.h"
#include "XmlNode.h"

// One rubricator item.
struct TRubrItem {
  AnsiString Title;  // the item's title
  AnsiString Guid;   // the text of its id element, as written
  bool operator==(const TRubrItem &) const = default;
};

// A node of the item tree.
class TRubrNode {
public:
  TRubrItem Data;
  TRubrNode *Parent = nullptr;
  size_t Index = 0;  // position among its parent's children (or the top nodes)
  std::vector<std::unique_ptr<TRubrNode>> Children;
  bool Expanded = false;
  bool Selected = false;
};

// The tree control's state: nodes, expansion, focus and selection.
class TRubrTree {
public:
  TRubrTree() = default;
  TRubrTree(const TRubrTree &) = delete;
  TRubrTree &operator=(const TRubrTree &) = delete;
  ~TRubrTree() { Clear(); }

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate() { --FUpdateCount; }
  bool Updating() const { return FUpdateCount > 0; }

  void Clear();
  // A new node as the last child of Parent, or at the top level.
  TRubrNode *AddChild(TRubrNode *parent);
  void FullExpand();
  const std::vector<std::unique_ptr<TRubrNode>> &TopNodes() const { return FTopNodes; }
  TRubrNode *GetFirst() const { return FTopNodes.empty() ? nullptr : FTopNodes.front().get(); }
  // The node after Node in document order (depth first), or null.
  TRubrNode *GetNext(const TRubrNode *node) const;
  size_t Count() const;

  TRubrNode *FocusedNode() const { return FFocusedNode; }
  void SetFocusedNode(TRubrNode *node) { FFocusedNode = node; }
  // Makes Node the only selected node (none: clears the selection).
  void Select(TRubrNode *node);

private:
  std::vector<std::unique_ptr<TRubrNode>> FTopNodes;
  TRubrNode *FFocusedNode = nullptr;
  int FUpdateCount = 0;
};

class TFormSelectRubrItem {
public:
  // The dialog's caption, which is also the text of the close check.
  static constexpr const char *CaptionText = "Выберите элемент рубрикатора";
  // Real rubricators nest their taxa a few levels deep; a tree deeper than
  // this (the root taxon is level 1) is refused as a faulty rubricator.
  static constexpr int MaxTaxonDepth = 1000;
  // The refusal: the file (as " \"path\"", or nothing when the document has
  // no source name) and the limit.
  static constexpr const char *TaxonDepthText =
      "Некорректная структура рубрикатора%s: рубрики вложены глубже %d уровней. Обратитесь к поставщику ЦОР.";

  TFormSelectRubrItem() = default;
  TFormSelectRubrItem(const TFormSelectRubrItem &) = delete;
  TFormSelectRubrItem &operator=(const TFormSelectRubrItem &) = delete;

  // Creates the dialog over the taxon root, shows it modally and, on OK,
  // copies the focused node's item into Item and returns true. Otherwise
  // returns false and leaves Item untouched.
  static bool SelectItem(IExportDialogs &dialogs, const IXmlNode &rootNode, TRubrItem &item);

  // Keeps the taxon root and builds the tree from it.
  void SetRootNode(const IXmlNode &rootNode);
  // Rebuilds the tree: the root taxon as the single top-level node, nested
  // taxa below in document order, everything expanded, the root focused
  // and selected.
  void BuildTree();
  // Adds Taxon under Parent (null: at the top level) with its sub-taxa.
  // Raises Exception (TaxonDepthText) when the sub-taxa nest deeper than
  // MaxTaxonDepth levels, Taxon counted as level 1.
  TRubrNode *AddTaxonNode(TRubrNode *parent, const IXmlNode &taxon);
  // The same depth rule without building anything: raises as AddTaxonNode
  // would for Taxon.
  static void CheckTaxonDepth(const IXmlNode &taxon);

  // The node's text: its item's title.
  const AnsiString &VTGetText(const TRubrNode &node) const { return node.Data.Title; }
  // A double click acts as the OK button.
  bool VTDblClick(IExportDialogs &dialogs) { return CloseModal(IExportDialogs::mrOk, dialogs); }
  // Close check: closing with OK needs a focused node; otherwise the
  // message box asks for one and the dialog stays open.
  bool FormCloseQuery(IExportDialogs &dialogs);
  // Sets the modal result and runs the close check; when the check refuses,
  // the result returns to mrNone and false is returned.
  bool CloseModal(int modalResult, IExportDialogs &dialogs);

  int ModalResult() const { return FModalResult; }
  const IXmlNode &RootNode() const { return FRootNode; }

  TRubrTree VT;

private:
  IXmlNode FRootNode;
  int FModalResult = IExportDialogs::mrNone;
};
