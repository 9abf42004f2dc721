#include "RubricatorPicker.h"

#include "ExportSupport.h"
#include "Platform.h"

namespace tavrin::exporter {

namespace {

std::string ToAnsi(const std::u16string &text) { return os::WideToMultiByte(os::GetACP(), text); }

[[noreturn]] void RaiseTaxonDepth(const XmlNode &taxon) {
  const std::string &source = taxon.SourceName();
  const std::string where = source.empty() ? std::string() : " \"" + source + "\"";
  throw Exception(Format(Ansi(RubricatorPicker::TaxonDepthText), {where, RubricatorPicker::MaxTaxonDepth}));
}

// Visits Taxon, then the taxa below it in document order (depth first). Visit
// gets the value its call for the parent taxon returned (Parent for Taxon
// itself) and the taxon, and returns the value for the taxon's children. The
// pending taxa are kept on a stack of our own, one level per nesting level,
// so the depth of the document costs no recursion.
template <class Visit> void WalkTaxa(RubricatorNode *parent, const XmlNode &taxon, Visit visit) {
  struct Level {
    std::vector<XmlNode> Taxa;
    size_t Next;
    RubricatorNode *Node;
  };
  std::vector<Level> levels;
  levels.push_back({taxon.SelectNodes("taxon"), 0, visit(parent, taxon)});
  while (!levels.empty()) {
    Level &level = levels.back();
    if (level.Next == level.Taxa.size()) {
      levels.pop_back();
      continue;
    }
    const XmlNode child = level.Taxa[level.Next++];
    if (levels.size() >= static_cast<size_t>(RubricatorPicker::MaxTaxonDepth)) RaiseTaxonDepth(taxon);
    RubricatorNode *node = visit(level.Node, child);
    levels.push_back({child.SelectNodes("taxon"), 0, node});
  }
}

} // namespace

void RubricatorTree::Clear() {
  focusedNode_ = nullptr;
  // Nodes are released from a flat list rather than through the nested
  // child lists, so that no depth of the tree recurses.
  std::vector<std::unique_ptr<RubricatorNode>> pending = std::move(topNodes_);
  topNodes_.clear();
  while (!pending.empty()) {
    std::unique_ptr<RubricatorNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto &child : node->Children) pending.push_back(std::move(child));
  }
}

RubricatorNode *RubricatorTree::AddChild(RubricatorNode *parent) {
  auto node = std::make_unique<RubricatorNode>();
  node->Parent = parent;
  auto &siblings = parent ? parent->Children : topNodes_;
  node->Index = siblings.size();
  siblings.push_back(std::move(node));
  return siblings.back().get();
}

void RubricatorTree::FullExpand() {
  for (RubricatorNode *node = GetFirst(); node; node = GetNext(node)) node->Expanded = true;
}

RubricatorNode *RubricatorTree::GetNext(const RubricatorNode *node) const {
  if (!node->Children.empty()) return node->Children.front().get();
  // Climb until a later sibling exists.
  for (; node; node = node->Parent) {
    const auto &siblings = node->Parent ? node->Parent->Children : topNodes_;
    if (node->Index + 1 < siblings.size()) return siblings[node->Index + 1].get();
  }
  return nullptr;
}

size_t RubricatorTree::Count() const {
  size_t count = 0;
  for (RubricatorNode *node = GetFirst(); node; node = GetNext(node)) ++count;
  return count;
}

void RubricatorTree::Select(RubricatorNode *selected) {
  for (RubricatorNode *node = GetFirst(); node; node = GetNext(node)) node->Selected = node == selected;
}

bool RubricatorPicker::SelectItem(ExportDialogs &dialogs, const XmlNode &rootNode, RubricatorItem &item,
                                  std::string *path) {
  RubricatorPicker form;
  form.SetRootNode(rootNode);
  if (dialogs.ShowRubricatorPicker(form) != ExportDialogs::kAccepted) return false;
  // The close check lets OK through only with a focused node; a view that
  // reports OK without it chose nothing.
  if (RubricatorNode *focused = form.tree_.FocusedNode()) {
    item = focused->Data;
    if (path) *path = PathText(*focused);
    return true;
  }
  return false;
}

std::string RubricatorPicker::PathText(const RubricatorNode &node) {
  std::vector<const std::string *> titles{&node.Data.Title};
  // Every node with a parent has the root taxon above it; the root's own
  // title is left out of the paths below it.
  for (const RubricatorNode *above = node.Parent; above && above->Parent; above = above->Parent)
    if (!above->Data.Title.empty()) titles.push_back(&above->Data.Title);
  std::string text;
  for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
    if (it != titles.rbegin()) text += PathSeparator;
    text += **it;
  }
  return text;
}

void RubricatorPicker::SetRootNode(const XmlNode &rootNode) {
  rootNode_ = rootNode;
  BuildTree();
}

void RubricatorPicker::BuildTree() {
  struct UpdateScope {
    RubricatorTree &Tree;
    explicit UpdateScope(RubricatorTree &tree) : Tree(tree) { Tree.BeginUpdate(); }
    ~UpdateScope() { Tree.EndUpdate(); }
  } update(tree_);

  tree_.Clear();
  if (rootNode_) {
    try {
      AddTaxonNode(nullptr, rootNode_);
    } catch (...) {
      tree_.Clear(); // no half-built tree
      throw;
    }
  }
  tree_.FullExpand();
  RubricatorNode *first = tree_.GetFirst();
  tree_.SetFocusedNode(first);
  tree_.Select(first);
}

RubricatorNode *RubricatorPicker::AddTaxonNode(RubricatorNode *parent, const XmlNode &taxon) {
  RubricatorNode *added = nullptr;
  WalkTaxa(parent, taxon, [&](RubricatorNode *under, const XmlNode &item) {
    RubricatorNode *node = tree_.AddChild(under);
    // A taxon without entry gets an empty title, like one without entry/string.
    node->Data.Title = ToAnsi(item.SelectSingleNode("entry").GetChildText("string"));
    node->Data.Guid = ToAnsi(item.GetChildText("id"));
    if (!added) added = node;
    return node;
  });
  return added;
}

void RubricatorPicker::CheckTaxonDepth(const XmlNode &taxon) {
  WalkTaxa(nullptr, taxon, [](RubricatorNode *, const XmlNode &) -> RubricatorNode * { return nullptr; });
}

bool RubricatorPicker::CanClose(ExportDialogs &dialogs) {
  if (modalResult_ == ExportDialogs::kAccepted && !tree_.FocusedNode()) {
    dialogs.ShowMessage(Ansi(CaptionText));
    return false;
  }
  return true;
}

bool RubricatorPicker::CloseModal(int modalResult, ExportDialogs &dialogs) {
  modalResult_ = modalResult;
  if (CanClose(dialogs)) return true;
  modalResult_ = ExportDialogs::kNoResult;
  return false;
}

} // namespace tavrin::exporter
