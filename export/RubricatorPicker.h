// The item selection dialog: shows a rubricator's taxon tree, fully
// expanded with the root item focused, and returns the item the user
// chooses. The class keeps the dialog's state and rules; its window is
// shown by exporter::ExportDialogs::ShowRubricatorPicker.
#pragma once

#include <memory>
#include <vector>

#include "ExportDialogs.h"
#include "Errors.h"
#include "XmlNode.h"

namespace tavrin::exporter {

// One rubricator item.
struct RubricatorItem {
  std::string Title; // the item's title
  std::string Guid;  // the text of its id element, as written
  bool operator==(const RubricatorItem &) const = default;
};

// A node of the item tree.
struct RubricatorNode {
  RubricatorItem Data;
  RubricatorNode *Parent = nullptr;
  size_t Index = 0; // position among its parent's children (or the top nodes)
  std::vector<std::unique_ptr<RubricatorNode>> Children;
  bool Expanded = false;
  bool Selected = false;
};

// The tree control's state: nodes, expansion, focus and selection.
class RubricatorTree {
public:
  RubricatorTree() = default;
  RubricatorTree(const RubricatorTree &) = delete;
  RubricatorTree &operator=(const RubricatorTree &) = delete;
  ~RubricatorTree() { Clear(); }

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() { --updateCount_; }
  bool Updating() const { return updateCount_ > 0; }

  void Clear();
  // A new node as the last child of Parent, or at the top level.
  RubricatorNode *AddChild(RubricatorNode *parent);
  void FullExpand();
  const std::vector<std::unique_ptr<RubricatorNode>> &TopNodes() const { return topNodes_; }
  RubricatorNode *GetFirst() const { return topNodes_.empty() ? nullptr : topNodes_.front().get(); }
  // The node after Node in document order (depth first), or null.
  RubricatorNode *GetNext(const RubricatorNode *node) const;
  size_t Count() const;

  RubricatorNode *FocusedNode() const { return focusedNode_; }
  void SetFocusedNode(RubricatorNode *node) { focusedNode_ = node; }
  // Makes Node the only selected node (none: clears the selection).
  void Select(RubricatorNode *node);

private:
  std::vector<std::unique_ptr<RubricatorNode>> topNodes_;
  RubricatorNode *focusedNode_ = nullptr;
  int updateCount_ = 0;
};

class RubricatorPicker {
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

  RubricatorPicker() = default;
  RubricatorPicker(const RubricatorPicker &) = delete;
  RubricatorPicker &operator=(const RubricatorPicker &) = delete;

  // What separates the titles of a path in the rubricator.
  static constexpr const char *PathSeparator = " / ";

  // Creates the dialog over the taxon root, shows it modally and, on OK,
  // copies the focused node's item into Item, its PathText into Path when
  // given, and returns true. Otherwise returns false and leaves both
  // untouched.
  static bool SelectItem(ExportDialogs &dialogs, const XmlNode &rootNode, RubricatorItem &item,
                         std::string *path = nullptr);
  // The node's whole path in the rubricator, as a person reads it: the
  // titles from the level below the root taxon down to the node, joined by
  // PathSeparator ("Русский язык / Фонетика"). The root taxon stands for
  // the whole rubricator and is named only when it is the node itself.
  // Nodes above Node without a title are left out; Node's own title is
  // always the last part, empty or not.
  static std::string PathText(const RubricatorNode &node);

  // Keeps the taxon root and builds the tree from it.
  void SetRootNode(const XmlNode &rootNode);
  // Rebuilds the tree: the root taxon as the single top-level node, nested
  // taxa below in document order, everything expanded, the root focused
  // and selected.
  void BuildTree();
  // Adds Taxon under Parent (null: at the top level) with its sub-taxa.
  // Raises Exception (TaxonDepthText) when the sub-taxa nest deeper than
  // MaxTaxonDepth levels, Taxon counted as level 1.
  RubricatorNode *AddTaxonNode(RubricatorNode *parent, const XmlNode &taxon);
  // The same depth rule without building anything: raises as AddTaxonNode
  // would for Taxon.
  static void CheckTaxonDepth(const XmlNode &taxon);

  // The node's text: its item's title.
  const std::string &ItemText(const RubricatorNode &node) const { return node.Data.Title; }
  // A double click acts as the OK button.
  bool ActivateItem(ExportDialogs &dialogs) { return CloseModal(ExportDialogs::kAccepted, dialogs); }
  // Close check: closing with OK needs a focused node; otherwise the
  // message box asks for one and the dialog stays open.
  bool CanClose(ExportDialogs &dialogs);
  // Sets the modal result and runs the close check; when the check refuses,
  // the result returns to kNoResult and false is returned.
  bool CloseModal(int modalResult, ExportDialogs &dialogs);

  int ModalResult() const { return modalResult_; }
  const XmlNode &RootNode() const { return rootNode_; }

  RubricatorTree &Tree() { return tree_; }
  const RubricatorTree &Tree() const { return tree_; }

private:
  RubricatorTree tree_;
  XmlNode rootNode_;
  int modalResult_ = ExportDialogs::kNoResult;
};

} // namespace tavrin::exporter
