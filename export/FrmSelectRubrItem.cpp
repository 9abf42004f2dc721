#include "FrmSelectRubrItem.h"

#include "ExportSupport.h"
#include "Platform.h"

namespace {

AnsiString ToAnsi(const WideString &text) { return os::WideToMultiByte(os::GetACP(), text); }

[[noreturn]] void RaiseTaxonDepth(const IXmlNode &taxon) {
  const AnsiString &source = taxon.SourceName();
  const AnsiString where = source.empty() ? AnsiString() : " \"" + source + "\"";
  throw Exception(Format(TExportSupport::Ansi(TFormSelectRubrItem::TaxonDepthText),
                         {where, TFormSelectRubrItem::MaxTaxonDepth}));
}

// Visits Taxon, then the taxa below it in document order (depth first). Visit
// gets the value its call for the parent taxon returned (Parent for Taxon
// itself) and the taxon, and returns the value for the taxon's children. The
// pending taxa are kept on a stack of our own, one level per nesting level,
// so the depth of the document costs no recursion.
template <class TVisit>
void WalkTaxa(TRubrNode *parent, const IXmlNode &taxon, TVisit visit) {
  struct TLevel {
    std::vector<IXmlNode> Taxa;
    size_t Next;
    TRubrNode *Node;
  };
  std::vector<TLevel> levels;
  levels.push_back({taxon.SelectNodes("taxon"), 0, visit(parent, taxon)});
  while (!levels.empty()) {
    TLevel &level = levels.back();
    if (level.Next == level.Taxa.size()) {
      levels.pop_back();
      continue;
    }
    const IXmlNode child = level.Taxa[level.Next++];
    if (levels.size() >= static_cast<size_t>(TFormSelectRubrItem::MaxTaxonDepth))
      RaiseTaxonDepth(taxon);
    TRubrNode *node = visit(level.Node, child);
    levels.push_back({child.SelectNodes("taxon"), 0, node});
  }
}

}  // namespace

void TRubrTree::Clear() {
  FFocusedNode = nullptr;
  // Nodes are released from a flat list rather than through the nested
  // child lists, so that no depth of the tree recurses.
  std::vector<std::unique_ptr<TRubrNode>> pending = std::move(FTopNodes);
  FTopNodes.clear();
  while (!pending.empty()) {
    std::unique_ptr<TRubrNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto &child : node->Children)
      pending.push_back(std::move(child));
  }
}

TRubrNode *TRubrTree::AddChild(TRubrNode *parent) {
  auto node = std::make_unique<TRubrNode>();
  node->Parent = parent;
  auto &siblings = parent ? parent->Children : FTopNodes;
  node->Index = siblings.size();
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
    if (node->Index + 1 < siblings.size())
      return siblings[node->Index + 1].get();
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
  if (FRootNode) {
    try {
      AddTaxonNode(nullptr, FRootNode);
    } catch (...) {
      VT.Clear();  // no half-built tree
      throw;
    }
  }
  VT.FullExpand();
  TRubrNode *first = VT.GetFirst();
  VT.SetFocusedNode(first);
  VT.Select(first);
}

TRubrNode *TFormSelectRubrItem::AddTaxonNode(TRubrNode *parent, const IXmlNode &taxon) {
  TRubrNode *added = nullptr;
  WalkTaxa(parent, taxon, [&](TRubrNode *under, const IXmlNode &item) {
    TRubrNode *node = VT.AddChild(under);
    // A taxon without entry gets an empty title, like one without entry/string.
    node->Data.Title = ToAnsi(item.SelectSingleNode("entry").GetChildText("string"));
    node->Data.Guid = ToAnsi(item.GetChildText("id"));
    if (!added)
      added = node;
    return node;
  });
  return added;
}

void TFormSelectRubrItem::CheckTaxonDepth(const IXmlNode &taxon) {
  WalkTaxa(nullptr, taxon, [](TRubrNode *, const IXmlNode &) -> TRubrNode * { return nullptr; });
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
