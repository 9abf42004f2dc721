// The attributes dialog's bindings (add, delete, keys, enabling) and the
// item selection dialog's tree, choice and close check.
#include <gtest/gtest.h>

#include <map>

#include "ExportTestSupport.h"
#include "AttributesEditor.h"

using namespace tavrin;
using namespace tavrin::exporter;

using namespace exporttest;

namespace {

// Drives the attributes dialog and the item selection dialog without a screen and checks the state
// they leave behind. Each test starts with a small rubricator written to the current folder, from
// which the editor takes its items. Scripted dialogs play the user: a test sets picks, answers or
// a callback first, calls the editor or the picker, then reads the counters and messages. The
// fixtures build on one another, from the bare rubricator to a ready editor, and tables of cases
// feed the parameterised ones.
class AttributesEditorTest : public ScratchFolder {
protected:
  // The base class has to run first, because it creates Work and makes it the current folder. The
  // rubricator must be in place before a test builds its editor.
  void SetUp() override {
    ScratchFolder::SetUp();
    WriteFile(Work / "LOM_rubricator.xml", SmallRubricator());
  }
  // Binds the items with these ids, in order.
  void Bind(AttributesEditor &editor, std::vector<std::string> ids) {
    // One script serves all the calls: each AddBinding shows the selection dialog once, and that
    // takes the next id off the front of Picks. The count check catches an AddBinding that never
    // showed the dialog. A failing ASSERT here leaves only this helper, not the test that called
    // it.
    ScriptedDialogs dialogs;
    dialogs.Picks = ids;
    for (size_t i = 0; i < ids.size(); ++i) editor.AddBinding(dialogs);
    ASSERT_EQ(dialogs.Shown, static_cast<int>(ids.size()));
  }
  // Bindings are compared by id alone, which keeps the expected lists short; titles and list lines
  // get their own checks.
  static std::vector<std::string> Guids(const AttributesEditor &editor) {
    std::vector<std::string> guids;
    for (const RubricatorItem &item : editor.Bindings()) guids.push_back(item.Guid);
    return guids;
  }
};

TEST_F(AttributesEditorTest, StartsEmptyWithDeleteDisabled) {
  AttributesEditor editor(AppFolder());
  EXPECT_TRUE(editor.Title().empty());
  EXPECT_TRUE(editor.Description().empty());
  EXPECT_TRUE(editor.Author().empty());
  EXPECT_TRUE(editor.Bindings().empty());
  EXPECT_EQ(editor.ItemIndex(), -1);
  // The enabled state is refreshed by this call, so the tests make it before they read
  // DeleteEnabled.
  editor.UpdateDeleteEnabled();
  EXPECT_FALSE(editor.DeleteEnabled());
}

TEST_F(AttributesEditorTest, AddAppendsChosenItemAndSelectsItsLine) {
  AttributesEditor editor(AppFolder());
  // A1 is bound twice on purpose: a repeated item is kept as a binding of its own, in the order of
  // adding.
  Bind(editor, {"A1", "B", "A1"});
  EXPECT_EQ(Guids(editor), (std::vector<std::string>{"A1", "B", "A1"}));
  // The list shows each binding's path; the binding keeps the item itself.
  EXPECT_EQ(editor.RubricatorLines(),
            (std::vector<std::string>{"Раздел А / Тема А1", "Раздел Б", "Раздел А / Тема А1"}));
  EXPECT_EQ(editor.Bindings()[0], (RubricatorItem{"Тема А1", "A1"}));
  EXPECT_EQ(editor.ItemIndex(), 2);
  editor.UpdateDeleteEnabled();
  EXPECT_TRUE(editor.DeleteEnabled());
}

TEST_F(AttributesEditorTest, CancelledSelectionChangesNothing) {
  AttributesEditor editor(AppFolder());
  Bind(editor, {"B"});
  ScriptedDialogs dialogs; // no pick: the selection dialog is cancelled
  editor.AddBinding(dialogs);
  EXPECT_EQ(dialogs.Shown, 1);
  EXPECT_EQ(Guids(editor), (std::vector<std::string>{"B"}));
  EXPECT_EQ(editor.ItemIndex(), 0);
}

// One deletion: Count and Selected describe the list before it, Remaining and SelectedAfter the
// list after it. SelectedAfter is -1 when no line is left to select.
struct DeleteCase {
  const char *Name;
  int Count;    // bindings before
  int Selected; // selected line
  std::vector<std::string> Remaining;
  int SelectedAfter;
};

class DeleteSelection : public AttributesEditorTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteSelection, RemovesSelectedBindingAndSelectsItsSuccessor) {
  const DeleteCase &c = GetParam();
  AttributesEditor editor(AppFolder());
  const std::vector<std::string> ids = {"R", "A", "B"};
  // Takes the first Count ids, so Count may not exceed the three listed; a Count of 1 binds only
  // R.
  Bind(editor, std::vector<std::string>(ids.begin(), ids.begin() + c.Count));
  // Adding leaves the last line selected, so the line under test has to be selected explicitly.
  editor.SetItemIndex(c.Selected);
  ScriptedDialogs dialogs;
  dialogs.Answers = {true};
  editor.DeleteBindingFromMenu(dialogs);
  EXPECT_EQ(dialogs.Confirmations, 1);
  EXPECT_EQ(Guids(editor), c.Remaining);
  // Each remaining line still belongs to its binding.
  const std::map<std::string, std::string> lineOf = {{"R", "Корень"}, {"A", "Раздел А"}, {"B", "Раздел Б"}};
  // The loop below indexes both lists with one counter, so unequal sizes must end the test first.
  ASSERT_EQ(editor.RubricatorLines().size(), editor.Bindings().size());
  for (size_t i = 0; i < editor.Bindings().size(); ++i)
    EXPECT_EQ(editor.RubricatorLines()[i], lineOf.at(editor.Bindings()[i].Guid));
  EXPECT_EQ(editor.ItemIndex(), c.SelectedAfter);
  editor.UpdateDeleteEnabled();
  // Delete is enabled exactly when a line is selected, so emptying the list must disable it.
  EXPECT_EQ(editor.DeleteEnabled(), c.SelectedAfter >= 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteSelection,
                         ::testing::Values(DeleteCase{"LastOfThree", 3, 2, {"R", "A"}, 1},
                                           DeleteCase{"FirstOfThree", 3, 0, {"A", "B"}, 0},
                                           DeleteCase{"MiddleOfThree", 3, 1, {"R", "B"}, 1},
                                           DeleteCase{"OnlyLine", 1, 0, {}, -1}),
                         [](const ::testing::TestParamInfo<DeleteCase> &info) { return info.param.Name; });

// Both guards are tried on one editor: first a refused confirmation, then no selection at all.
// Either way the bindings must stay as they were.
TEST_F(AttributesEditorTest, DeleteNeedsConfirmationAndASelection) {
  AttributesEditor editor(AppFolder());
  Bind(editor, {"A", "B"});

  ScriptedDialogs refused;
  refused.Answers = {false};
  editor.DeleteBindingFromMenu(refused);
  EXPECT_EQ(refused.Confirmations, 1);
  EXPECT_EQ(Guids(editor), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(editor.ItemIndex(), 1);

  // With no line selected the question itself must not appear. The scripted answer is yes, so a
  // deletion that did ask would go ahead and show up in the checks.
  editor.SetItemIndex(-1);
  ScriptedDialogs unasked;
  unasked.Answers = {true};
  editor.DeleteBindingFromMenu(unasked);
  EXPECT_EQ(unasked.Confirmations, 0);
  EXPECT_EQ(Guids(editor), (std::vector<std::string>{"A", "B"}));
}

// One key press with its modifiers, and how many dialogs of each kind it may bring up.
struct KeyCase {
  const char *Name;
  uint16_t Key;
  AttributesEditor::ShiftState Shift;
  int Shown;         // selection dialogs shown
  int Confirmations; // delete confirmations asked
};

class ListKeys : public AttributesEditorTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ListKeys, InsertAndDeleteActOnlyWithoutModifiers) {
  const KeyCase &c = GetParam();
  AttributesEditor editor(AppFolder());
  Bind(editor, {"A"});
  ScriptedDialogs dialogs;
  // A pick and a consent are both scripted for every key, so a key that acts when it should not
  // will change the counters and the list.
  dialogs.Picks = {"B"};
  dialogs.Answers = {true};
  editor.HandleBindingsKey(dialogs, c.Key, c.Shift);
  EXPECT_EQ(dialogs.Shown, c.Shown);
  EXPECT_EQ(dialogs.Confirmations, c.Confirmations);
  // Starts from the one bound item: Insert gives 1 + 1 - 0 = 2, Delete gives 1 + 0 - 1 = 0, and an
  // ignored key leaves 1.
  size_t expected = 1 + c.Shown - c.Confirmations;
  EXPECT_EQ(editor.Bindings().size(), expected);
}

using E = AttributesEditor;
// Each of the three modifiers is tried with one of the two keys, and a key that is neither Insert
// nor Delete must do nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ListKeys,
                         ::testing::Values(KeyCase{"Insert", E::kInsertKey, 0, 1, 0},
                                           KeyCase{"Delete", E::kDeleteKey, 0, 0, 1},
                                           KeyCase{"ShiftInsert", E::kInsertKey, E::kShift, 0, 0},
                                           KeyCase{"CtrlDelete", E::kDeleteKey, E::kCtrl, 0, 0},
                                           KeyCase{"AltInsert", E::kInsertKey, E::kAlt, 0, 0},
                                           KeyCase{"OtherKey", 13, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return info.param.Name; });

TEST_F(AttributesEditorTest, DescriptionLinesAreSeparatedByCrLf) {
  AttributesEditor editor(AppFolder());
  // Mixes the three kinds of line end. A lone \n or \r becomes one CRLF, the existing \r\n is not
  // doubled, and the two closing \n stay two separate line ends, so trailing empty lines survive.
  editor.SetDescription("a\nb\r\nc\rd\n\n");
  EXPECT_EQ(editor.Description(), "a\r\nb\r\nc\r\nd\r\n\r\n");
}

// ---- The item selection dialog ----

class RubricatorPicking : public AttributesEditorTest {
protected:
  void SetUp() override {
    AttributesEditorTest::SetUp();
    // Built only after the base SetUp has written the rubricator, which is why the editor is held
    // by pointer instead of being a plain member.
    Editor = std::make_unique<AttributesEditor>(AppFolder());
  }
  std::unique_ptr<AttributesEditor> Editor;
};

TEST_F(RubricatorPicking, TreeFollowsTheTaxaExpandedWithRootFocused) {
  RubricatorPicker form;
  form.SetRootNode(Editor->Rubricator().TaxonRoot);
  ASSERT_EQ(form.Tree().TopNodes().size(), 1u);
  std::vector<std::string> order;
  // GetFirst and GetNext visit a parent before its children and finish a branch before the next
  // sibling, hence R, A, A1, A2, B.
  for (RubricatorNode *node = form.Tree().GetFirst(); node; node = form.Tree().GetNext(node)) {
    order.push_back(node->Data.Guid);
    EXPECT_TRUE(node->Expanded);
    EXPECT_EQ(form.ItemText(*node), node->Data.Title);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"R", "A", "A1", "A2", "B"}));
  RubricatorNode *root = form.Tree().GetFirst();
  // The first child of the root is A, and the second child of A is A2.
  EXPECT_EQ(root->Children[0]->Children[1]->Data, (RubricatorItem{"Тема А2", "A2"}));
  EXPECT_EQ(form.Tree().FocusedNode(), root);
  EXPECT_TRUE(root->Selected);
  // Filling the tree must not leave an update open.
  EXPECT_FALSE(form.Tree().Updating());
}

TEST_F(RubricatorPicking, TaxaWithoutEntryIdOrInOtherCase) {
  WriteFile(Work / "odd.xml",
            "<taxon><taxon><id>no-entry</id></taxon><taxon><entry><string>без id</string></entry></taxon>"
            "<taxon><entry/><id>no-string</id></taxon><Taxon><id>ignored</id></Taxon></taxon>");
  RubricatorPicker form;
  // The bare file name resolves because Work is the current folder during the test.
  form.SetRootNode(XmlNode::LoadDocumentElement("odd.xml"));
  const auto &children = form.Tree().GetFirst()->Children;
  // The root has four child elements, but element names are case-sensitive, so Taxon is not a
  // taxon and three nodes remain.
  ASSERT_EQ(children.size(), 3u);
  // A missing id, entry or string gives an empty field; the taxon still gets its node.
  EXPECT_EQ(children[0]->Data, (RubricatorItem{"", "no-entry"}));
  EXPECT_EQ(children[1]->Data, (RubricatorItem{"без id", ""}));
  EXPECT_EQ(children[2]->Data, (RubricatorItem{"", "no-string"}));
}

// A taxon id and the path text expected for it; the id also names the test case.
struct PathCase {
  const char *Id;
  const char *Path;
};

class BindingPaths : public RubricatorPicking, public ::testing::WithParamInterface<PathCase> {};

// A rubricator with a deeper branch, a taxon without a title in the middle
// and one at the end.
TEST_P(BindingPaths, NameEveryLevelBelowTheRoot) {
  WriteFile(Work / "paths.xml", "<taxon><id>R</id><entry><string>Все предметы</string></entry>"
                                "<taxon><id>L</id><entry><string>Русский язык</string></entry>"
                                "<taxon><id>L1</id><entry><string>Фонетика</string></entry>"
                                "<taxon><id>L11</id><entry><string>Звуки / буквы</string></entry></taxon></taxon>"
                                "<taxon><id>L2</id></taxon></taxon>"
                                "<taxon><id>U</id><taxon><id>U1</id><entry><string>Тема</string></entry></taxon>"
                                "</taxon></taxon>");
  RubricatorPicker form;
  form.SetRootNode(XmlNode::LoadDocumentElement("paths.xml"));
  const RubricatorNode *node = form.Tree().GetFirst();
  while (node && node->Data.Guid != GetParam().Id) node = form.Tree().GetNext(node);
  // Stops the test if the id is not in the tree, since the node is dereferenced below.
  ASSERT_NE(node, nullptr);
  // First the path is computed straight from a node, then the same path is expected from a whole
  // run of the dialog.
  EXPECT_EQ(RubricatorPicker::PathText(*node), GetParam().Path);

  ScriptedDialogs dialogs;
  dialogs.OnShow = [&](RubricatorPicker &shown) {
    for (RubricatorNode *n = shown.Tree().GetFirst(); n; n = shown.Tree().GetNext(n))
      if (n->Data.Guid == GetParam().Id) shown.Tree().SetFocusedNode(n);
    shown.CloseModal(ExportDialogs::kAccepted, dialogs);
    return shown.ModalResult();
  };
  RubricatorItem item;
  // A marker value shows that the path really is written, even for U, where the result is an empty
  // string.
  std::string path = "unset";
  ASSERT_TRUE(RubricatorPicker::SelectItem(dialogs, form.RootNode(), item, &path));
  EXPECT_EQ(path, GetParam().Path);
  EXPECT_EQ(item, node->Data);
}

// The root is named only when it is itself chosen. An untitled last level leaves the separator at
// the end, as for L2, while an untitled level at the start adds nothing, so U1 is just its own
// title. A separator inside a title is kept as it is, as in L11.
INSTANTIATE_TEST_SUITE_P(Cases, BindingPaths,
                         ::testing::Values(PathCase{"R", "Все предметы"}, PathCase{"L", "Русский язык"},
                                           PathCase{"L1", "Русский язык / Фонетика"},
                                           PathCase{"L11", "Русский язык / Фонетика / Звуки / буквы"},
                                           PathCase{"L2", "Русский язык / "}, PathCase{"U", ""},
                                           PathCase{"U1", "Тема"}),
                         [](const ::testing::TestParamInfo<PathCase> &info) { return std::string(info.param.Id); });

TEST_F(RubricatorPicking, OkAtOnceChoosesTheRootAndDoubleClickActsAsOk) {
  // Both ways of accepting must give the same result, each with a fresh dialog script.
  for (bool doubleClick : {false, true}) {
    ScriptedDialogs dialogs;
    dialogs.OnShow = [&](RubricatorPicker &form) {
      bool closed = doubleClick ? form.ActivateItem(dialogs) : form.CloseModal(ExportDialogs::kAccepted, dialogs);
      EXPECT_TRUE(closed);
      return form.ModalResult();
    };
    RubricatorItem item;
    EXPECT_TRUE(RubricatorPicker::SelectItem(dialogs, Editor->Rubricator().TaxonRoot, item));
    // Nothing was focused by hand, so the item is the root, which has the focus when the dialog
    // opens.
    EXPECT_EQ(item, (RubricatorItem{"Корень", "R"}));
  }
}

TEST_F(RubricatorPicking, OkWithoutFocusedNodeAsksAndStaysOpen) {
  ScriptedDialogs dialogs;
  dialogs.OnShow = [&](RubricatorPicker &form) {
    // Takes away the initial focus on the root, as otherwise there would be an item to accept.
    form.Tree().SetFocusedNode(nullptr);
    EXPECT_FALSE(form.CloseModal(ExportDialogs::kAccepted, dialogs));
    // A refused OK must leave no result behind, or the dialog would count as closed.
    EXPECT_EQ(form.ModalResult(), ExportDialogs::kNoResult);
    EXPECT_FALSE(form.ActivateItem(dialogs));
    // Cancelling needs no focused node and shows no message.
    EXPECT_TRUE(form.CloseModal(ExportDialogs::kCancelled, dialogs));
    return form.ModalResult();
  };
  RubricatorItem item{"keep", "me"};
  EXPECT_FALSE(RubricatorPicker::SelectItem(dialogs, Editor->Rubricator().TaxonRoot, item));
  // The caller's item is written only on acceptance, so its earlier contents survive a cancelled
  // dialog.
  EXPECT_EQ(item, (RubricatorItem{"keep", "me"}));
  // Two copies of one message: one from OK and one from the double click.
  EXPECT_EQ(dialogs.Messages, (std::vector<std::string>(2, "Выберите элемент рубрикатора")));
}

TEST_F(RubricatorPicking, EachSelectionStartsAfresh) {
  ScriptedDialogs dialogs;
  dialogs.OnShow = [&](RubricatorPicker &form) {
    // On the second run this shows that the focus moved to B in the first run was not carried
    // over.
    EXPECT_EQ(form.Tree().FocusedNode(), form.Tree().GetFirst());
    // The last child of the root is B. The children own their nodes, so this raw pointer is good
    // only while the form's tree lives.
    RubricatorNode *last = form.Tree().GetFirst()->Children.back().get();
    form.Tree().SetFocusedNode(last);
    form.CloseModal(ExportDialogs::kAccepted, dialogs);
    return form.ModalResult();
  };
  Editor->AddBinding(dialogs);
  Editor->AddBinding(dialogs);
  EXPECT_EQ(dialogs.Shown, 2);
  EXPECT_EQ(Guids(*Editor), (std::vector<std::string>{"B", "B"}));
}

} // namespace
