#include "FrmSelectRubrItem.h"

#include "ExportSupport.h"
#include "Platform.h"

namespace {

AnsiString ToAnsi(const WideString &text) { return os::WideToMultiByte(os::GetACP(), text); }

}  // namespace

void TRubrTree::Clear() {
  FFocusedNode = nullptr;
  FTopNodes.clear();
}

TRubrNode *TRubrTree::AddChild(TRubrNode *parent) {
  auto node = std::make_unique<TRubrNode>();
  node->Parent = parent;
  auto &siblings = parent ? parent->Children : FTopNodes;
  siblings.push_back(std::move(node));
  return siblings.back().get();
}

void TRubrTree::FullExpand() {
  for (TRubrNode *node = GetFirst(); node; node = GetNext(node))
    node->Expanded = true;
}

TRubrNode *TRubrTree::GetNext(const TRubrNode *node) const {
  if (!node->Children.empty())
    return node->Children.front().get();
  // Climb until a later sibling exists.
  for (; node; node = node->Parent) {
    const auto &siblings = node->Parent ? node->Parent->Children : FTopNodes;
    for (size_t i = 0; i + 1 < siblings.size(); ++i)
      if (siblings[i].get() == node)
        return siblings[i + 1].get();
  }
  return nullptr;
}

size_t TRubrTree::Count() const {
  size_t count = 0;
  for (TRubrNode *node = GetFirst(); node; node = GetNext(node))
    ++count;
  return count;
}

void TRubrTree::Select(TRubrNode *selected) {
  for (TRubrNode *node = GetFirst(); node; node = GetNext(node))
    node->Selected = node == selected;
}

bool TFormSelectRubrItem::SelectItem(IExportDialogs &dialogs, const IXmlNode &rootNode, TRubrItem &item) {
  TFormSelectRubrItem form;
  form.SetRootNode(rootNode);
  if (dialogs.ShowSelectRubrItem(form) != IExportDialogs::mrOk)
    return false;
  // The close check lets OK through only with a focused node; a view that
  // reports OK without it chose nothing.
  if (TRubrNode *focused = form.VT.FocusedNode()) {
    item = focused->Data;
    return true;
  }
  return false;
}

void TFormSelectRubrItem::SetRootNode(const IXmlNode &rootNode) {
  FRootNode = rootNode;
  BuildTree();
}

void TFormSelectRubrItem::BuildTree() {
  struct UpdateScope {
    TRubrTree &Tree;
    explicit UpdateScope(TRubrTree &tree) : Tree(tree) { Tree.BeginUpdate(); }
    ~UpdateScope() { Tree.EndUpdate(); }
  } update(VT);

  VT.Clear();
  if (FRootNode)
    AddTaxonNode(nullptr, FRootNode);
  VT.FullExpand();
  TRubrNode *first = VT.GetFirst();
  VT.SetFocusedNode(first);
  VT.Select(first);
}

TRubrNode *TFormSelectRubrItem::AddTaxonNode(TRubrNode *parent, const IXmlNode &taxon) {
  TRubrNode *node = VT.AddChild(parent);
  // A taxon without entry gets an empty title, like one without entry/string.
  node->Data.Title = ToAnsi(taxon.SelectSingleNode("entry").GetChildText("string"));
  node->Data.Guid = ToAnsi(taxon.GetChildText("id"));
  for (const IXmlNode &child : taxon.SelectNodes("taxon"))
    AddTaxonNode(node, child);
  return node;
}

bool TFormSelectRubrItem::FormCloseQuery(IExportDialogs &dialogs) {
  if (FModalResult == IExportDialogs::mrOk && !VT.FocusedNode()) {
    dialogs.ShowMessage(TExportSupport::Ansi(CaptionText));
    return false;
  }
  return true;
}

bool TFormSelectRubrItem::CloseModal(int modalResult, IExportDialogs &dialogs) {
  FModalResult = modalResult;
  if (FormCloseQuery(dialogs))
    return true;
  FModalResult = IExportDialogs::mrNone;
  return false;
}
