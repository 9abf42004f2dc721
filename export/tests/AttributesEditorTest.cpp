// The attributes dialog's bindings (add, delete, keys, enabling) and the
// item selection dialog's tree, choice and close check.
#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "FrmAttributesEditor.h"

using namespace exporttest;

namespace {

class AttributesEditor : public ScratchFolder {
protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    WriteFile(Work / "LOM_rubricator.xml", SmallRubricator());
  }
  // Binds the items with these ids, in order.
  void Bind(TFormAttributesEditor &editor, std::vector<std::string> ids) {
    ScriptedDialogs dialogs;
    dialogs.Picks = ids;
    for (size_t i = 0; i < ids.size(); ++i)
      editor.actAddRubrItemExecute(dialogs);
    ASSERT_EQ(dialogs.Shown, static_cast<int>(ids.size()));
  }
  static std::vector<std::string> Guids(const TFormAttributesEditor &editor) {
    std::vector<std::string> guids;
    for (const TRubrItem &item : editor.RubrItems())
      guids.push_back(item.Guid);
    return guids;
  }
};

TEST_F(AttributesEditor, StartsEmptyWithDeleteDisabled) {
  TFormAttributesEditor editor(AppFolder());
  EXPECT_TRUE(editor.eTitle.empty());
  EXPECT_TRUE(editor.memDescription().empty());
  EXPECT_TRUE(editor.eAuthor.empty());
  EXPECT_TRUE(editor.RubrItems().empty());
  EXPECT_EQ(editor.ItemIndex(), -1);
  editor.actDeleteRubrItemUpdate();
  EXPECT_FALSE(editor.DeleteEnabled());
}

TEST_F(AttributesEditor, AddAppendsChosenItemAndSelectsItsLine) {
  TFormAttributesEditor editor(AppFolder());
  Bind(editor, {"A1", "B", "A1"});
  EXPECT_EQ(Guids(editor), (std::vector<std::string>{"A1", "B", "A1"}));
  EXPECT_EQ(editor.RubricatorLines(), (std::vector<std::string>{"Тема А1", "Раздел Б", "Тема А1"}));
  EXPECT_EQ(editor.ItemIndex(), 2);
  editor.actDeleteRubrItemUpdate();
  EXPECT_TRUE(editor.DeleteEnabled());
}

TEST_F(AttributesEditor, CancelledSelectionChangesNothing) {
  TFormAttributesEditor editor(AppFolder());
  Bind(editor, {"B"});
  ScriptedDialogs dialogs;  // no pick: the selection dialog is cancelled
  editor.actAddRubrItemExecute(dialogs);
  EXPECT_EQ(dialogs.Shown, 1);
  EXPECT_EQ(Guids(editor), (std::vector<std::string>{"B"}));
  EXPECT_EQ(editor.ItemIndex(), 0);
}

struct DeleteCase {
  const char *Name;
  int Count;      // bindings before
  int Selected;   // selected line
  std::vector<std::string> Remaining;
  int SelectedAfter;
};

class DeleteSelection : public AttributesEditor, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteSelection, RemovesSelectedBindingAndSelectsItsSuccessor) {
  const DeleteCase &c = GetParam();
  TFormAttributesEditor editor(AppFolder());
  const std::vector<std::string> ids = {"R", "A", "B"};
  Bind(editor, std::vector<std::string>(ids.begin(), ids.begin() + c.Count));
  editor.SetItemIndex(c.Selected);
  ScriptedDialogs dialogs;
  dialogs.Answers = {true};
  editor.ExecuteDeleteRubrItem(dialogs);
  EXPECT_EQ(dialogs.Confirmations, 1);
  EXPECT_EQ(Guids(editor), c.Remaining);
  ASSERT_EQ(editor.RubricatorLines().size(), editor.RubrItems().size());
  for (size_t i = 0; i < editor.RubrItems().size(); ++i)
    EXPECT_EQ(editor.RubricatorLines()[i], editor.RubrItems()[i].Title);
  EXPECT_EQ(editor.ItemIndex(), c.SelectedAfter);
  editor.actDeleteRubrItemUpdate();
  EXPECT_EQ(editor.DeleteEnabled(), c.SelectedAfter >= 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteSelection,
                         ::testing::Values(DeleteCase{"LastOfThree", 3, 2, {"R", "A"}, 1},
                                           DeleteCase{"FirstOfThree", 3, 0, {"A", "B"}, 0},
                                           DeleteCase{"MiddleOfThree", 3, 1, {"R", "B"}, 1},
                                           DeleteCase{"OnlyLine", 1, 0, {}, -1}),
                         [](const ::testing::TestParamInfo<DeleteCase> &info) { return info.param.Name; });

TEST_F(AttributesEditor, DeleteNeedsConfirmationAndASelection) {
  TFormAttributesEditor editor(AppFolder());
  Bind(editor, {"A", "B"});

  ScriptedDialogs refused;
  refused.Answers = {false};
  editor.ExecuteDeleteRubrItem(refused);
  EXPECT_EQ(refused.Confirmations, 1);
  EXPECT_EQ(Guids(editor), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(editor.ItemIndex(), 1);

  editor.SetItemIndex(-1);
  ScriptedDialogs unasked;
  unasked.Answers = {true};
  editor.ExecuteDeleteRubrItem(unasked);
  EXPECT_EQ(unasked.Confirmations, 0);
  EXPECT_EQ(Guids(editor), (std::vector<std::string>{"A", "B"}));
}

struct KeyCase {
  const char *Name;
  uint16_t Key;
  TFormAttributesEditor::TShiftState Shift;
  int Shown;          // selection dialogs shown
  int Confirmations;  // delete confirmations asked
};

class ListKeys : public AttributesEditor, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ListKeys, InsertAndDeleteActOnlyWithoutModifiers) {
  const KeyCase &c = GetParam();
  TFormAttributesEditor editor(AppFolder());
  Bind(editor, {"A"});
  ScriptedDialogs dialogs;
  dialogs.Picks = {"B"};
  dialogs.Answers = {true};
  editor.lbRubricatorsKeyUp(dialogs, c.Key, c.Shift);
  EXPECT_EQ(dialogs.Shown, c.Shown);
  EXPECT_EQ(dialogs.Confirmations, c.Confirmations);
  size_t expected = 1 + c.Shown - c.Confirmations;
  EXPECT_EQ(editor.RubrItems().size(), expected);
}

using E = TFormAttributesEditor;
INSTANTIATE_TEST_SUITE_P(Cases, ListKeys,
                         ::testing::Values(KeyCase{"Insert", E::VK_INSERT, 0, 1, 0},
                                           KeyCase{"Delete", E::VK_DELETE, 0, 0, 1},
                                           KeyCase{"ShiftInsert", E::VK_INSERT, E::ssShift, 0, 0},
                                           KeyCase{"CtrlDelete", E::VK_DELETE, E::ssCtrl, 0, 0},
                                           KeyCase{"AltInsert", E::VK_INSERT, E::ssAlt, 0, 0},
                                           KeyCase{"OtherKey", 13, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return info.param.Name; });

TEST_F(AttributesEditor, DescriptionLinesAreSeparatedByCrLf) {
  TFormAttributesEditor editor(AppFolder());
  editor.SetDescription("a\nb\r\nc\rd\n\n");
  EXPECT_EQ(editor.memDescription(), "a\r\nb\r\nc\r\nd\r\n\r\n");
}

// ---- The item selection dialog ----

class SelectRubrItem : public AttributesEditor {
protected:
  void SetUp() override {
    AttributesEditor::SetUp();
    Editor = std::make_unique<TFormAttributesEditor>(AppFolder());
  }
  std::unique_ptr<TFormAttributesEditor> Editor;
};

TEST_F(SelectRubrItem, TreeFollowsTheTaxaExpandedWithRootFocused) {
  TFormSelectRubrItem form;
  form.SetRootNode(Editor->Rubricator().TaxonRoot);
  ASSERT_EQ(form.VT.TopNodes().size(), 1u);
  std::vector<std::string> order;
  for (TRubrNode *node = form.VT.GetFirst(); node; node = form.VT.GetNext(node)) {
    order.push_back(node->Data.Guid);
    EXPECT_TRUE(node->Expanded);
    EXPECT_EQ(form.VTGetText(*node), node->Data.Title);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"R", "A", "A1", "A2", "B"}));
  TRubrNode *root = form.VT.GetFirst();
  EXPECT_EQ(root->Children[0]->Children[1]->Data, (TRubrItem{"Тема А2", "A2"}));
  EXPECT_EQ(form.VT.FocusedNode(), root);
  EXPECT_TRUE(root->Selected);
  EXPECT_FALSE(form.VT.Updating());
}

TEST_F(SelectRubrItem, TaxaWithoutEntryIdOrInOtherCase) {
  WriteFile(Work / "odd.xml",
            "<taxon><taxon><id>no-entry</id></taxon><taxon><entry><string>без id</string></entry></taxon>"
            "<taxon><entry/><id>no-string</id></taxon><Taxon><id>ignored</id></Taxon></taxon>");
  TFormSelectRubrItem form;
  form.SetRootNode(IXmlNode::LoadDocumentElement("odd.xml"));
  const auto &children = form.VT.GetFirst()->Children;
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0]->Data, (TRubrItem{"", "no-entry"}));
  EXPECT_EQ(children[1]->Data, (TRubrItem{"без id", ""}));
  EXPECT_EQ(children[2]->Data, (TRubrItem{"", "no-string"}));
}

TEST_F(SelectRubrItem, OkAtOnceChoosesTheRootAndDoubleClickActsAsOk) {
  for (bool doubleClick : {false, true}) {
    ScriptedDialogs dialogs;
    dialogs.OnShow = [&](TFormSelectRubrItem &form) {
      bool closed = doubleClick ? form.VTDblClick(dialogs) : form.CloseModal(IExportDialogs::mrOk, dialogs);
      EXPECT_TRUE(closed);
      return form.ModalResult();
    };
    TRubrItem item;
    EXPECT_TRUE(TFormSelectRubrItem::SelectItem(dialogs, Editor->Rubricator().TaxonRoot, item));
    EXPECT_EQ(item, (TRubrItem{"Корень", "R"}));
  }
}

TEST_F(SelectRubrItem, OkWithoutFocusedNodeAsksAndStaysOpen) {
  ScriptedDialogs dialogs;
  dialogs.OnShow = [&](TFormSelectRubrItem &form) {
    form.VT.SetFocusedNode(nullptr);
    EXPECT_FALSE(form.CloseModal(IExportDialogs::mrOk, dialogs));
    EXPECT_EQ(form.ModalResult(), IExportDialogs::mrNone);
    EXPECT_FALSE(form.VTDblClick(dialogs));
    EXPECT_TRUE(form.CloseModal(IExportDialogs::mrCancel, dialogs));
    return form.ModalResult();
  };
  TRubrItem item{"keep", "me"};
  EXPECT_FALSE(TFormSelectRubrItem::SelectItem(dialogs, Editor->Rubricator().TaxonRoot, item));
  EXPECT_EQ(item, (TRubrItem{"keep", "me"}));
  EXPECT_EQ(dialogs.Messages, (std::vector<std::string>(2, "Выберите элемент рубрикатора")));
}

TEST_F(SelectRubrItem, EachSelectionStartsAfresh) {
  ScriptedDialogs dialogs;
  dialogs.OnShow = [&](TFormSelectRubrItem &form) {
    EXPECT_EQ(form.VT.FocusedNode(), form.VT.GetFirst());
    TRubrNode *last = form.VT.GetFirst()->Children.back().get();
    form.VT.SetFocusedNode(last);
    form.CloseModal(IExportDialogs::mrOk, dialogs);
    return form.ModalResult();
  };
  Editor->actAddRubrItemExecute(dialogs);
  Editor->actAddRubrItemExecute(dialogs);
  EXPECT_EQ(dialogs.Shown, 2);
  EXPECT_EQ(Guids(*Editor), (std::vector<std::string>{"B", "B"}));
}

}  // namespace
