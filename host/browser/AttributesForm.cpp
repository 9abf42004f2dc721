/*
 * Bridges JSON messages from the page and an attributes editor that holds its texts in the ANSI
 * code page. OpenEvent sends the full form once, including the rubricator flattened into a list
 * with depths; after that Act applies one action at a time and answers with State. An item travels
 * as its position in that list, so OpenEvent and the picker in FormExportDialogs must walk the
 * tree in the same order. Once "ok" or "cancel" has set done_, the form no longer changes.
 */
#include "AttributesForm.h"

#include "Platform.h"
#include "RubricatorPicker.h"
#include "TextFiles.h"

namespace tavrin::browser {

using nlohmann::json;

namespace {

std::string Utf8FromAnsi(const std::string &s) { return files::EncodeUTF8(os::MultiByteToWide(os::GetACP(), s)); }
std::string AnsiFromUtf8(const std::string &s) { return os::WideToMultiByte(os::GetACP(), files::DecodeUTF8(s)); }
std::u16string WideFromAnsi(const std::string &s) { return os::MultiByteToWide(os::GetACP(), s); }

// Counts the ancestors: a node without a parent has depth 0, its child 1.
int DepthOf(const exporter::RubricatorNode &node) {
  int depth = 0;
  for (const exporter::RubricatorNode *above = node.Parent; above != nullptr; above = above->Parent) ++depth;
  return depth;
}

// The item selection dialog answered by the item the user chose in the
// page; confirmations and messages in the program's boxes.
class FormExportDialogs : public exporter::ExportDialogs {
public:
  FormExportDialogs(WindowDialogs &dialogs, const std::u16string &title, int node)
      : dialogs_(dialogs), title_(title), node_(node) {}

  int ShowRubricatorPicker(exporter::RubricatorPicker &form) override {
    // Counts nodes in the order OpenEvent listed them. A position of -1 or past the end matches
    // none and leaves the choice null.
    int i = 0;
    exporter::RubricatorNode *chosen = nullptr;
    for (exporter::RubricatorNode *n = form.Tree().GetFirst(); n != nullptr; n = form.Tree().GetNext(n), ++i)
      if (i == node_) chosen = n;
    form.Tree().SetFocusedNode(chosen);
    form.Tree().Select(chosen);
    // Without an item the close check says so, and nothing is added.
    if (form.CloseModal(kAccepted, *this)) return kAccepted;
    // The close as accepted was refused, so the picker is closed as cancelled and the caller gets
    // no item.
    form.CloseModal(kCancelled, *this);
    return kCancelled;
  }
  bool Confirm(const std::string &text) override { return dialogs_.Confirm(title_, WideFromAnsi(text)); }
  void ShowMessage(const std::string &text) override { dialogs_.ShowMessage(title_, WideFromAnsi(text)); }

private:
  WindowDialogs &dialogs_;
  // A reference, not a copy: the title must outlive this object, which Act creates for a single
  // command.
  const std::u16string &title_;
  int node_;
};

} // namespace

AttributesForm::AttributesForm(exporter::AttributesEditor &editor, WindowDialogs &dialogs,
                               std::u16string applicationTitle)
    : editor_(editor), dialogs_(dialogs), applicationTitle_(std::move(applicationTitle)) {}

json AttributesForm::State() const {
  json lines = json::array();
  for (const std::string &line : editor_.RubricatorLines()) lines.push_back(Utf8FromAnsi(line));
  return {
      {"lines", lines}, {"index", editor_.ItemIndex()}, {"deleteEnabled", editor_.DeleteEnabled()}, {"done", done_}};
}

json AttributesForm::OpenEvent() const {
  // Must come before State(), which reads the delete button's flag from the editor.
  editor_.UpdateDeleteEnabled();
  exporter::RubricatorPicker picker;
  picker.SetRootNode(editor_.Rubricator().TaxonRoot);
  json tree = json::array();
  for (const exporter::RubricatorNode *n = picker.Tree().GetFirst(); n != nullptr; n = picker.Tree().GetNext(n))
    tree.push_back({{"depth", DepthOf(*n)}, {"text", Utf8FromAnsi(picker.ItemText(*n))}});
  // Starts from the same fields Act answers with, so the page can treat both alike; the update
  // adds what is sent only at opening.
  json event = State();
  event.update({
      {"t", "form"},
      {"caption", exporter::AttributesEditor::CaptionText},
      {"labels", {"Название", "Описание", "Автор", "Рубрикаторы"}},
      {"ok", "Готово"},
      {"cancel", "Отмена"},
      {"addHint", exporter::AttributesEditor::AddHintText},
      {"deleteHint", exporter::AttributesEditor::DeleteHintText},
      {"pickerCaption", exporter::RubricatorPicker::CaptionText},
      {"title", Utf8FromAnsi(editor_.Title())},
      {"description", Utf8FromAnsi(editor_.Description())},
      {"author", Utf8FromAnsi(editor_.Author())},
      {"tree", tree},
  });
  return event;
}

json AttributesForm::Act(const json &action) {
  if (done_ || !action.is_object()) return State();
  // Returns false when the key is absent or not a string, so that the editor keeps its present
  // text.
  auto text = [&action](const char *key, std::string &out) {
    const auto it = action.find(key);
    if (it == action.end() || !it->is_string()) return false;
    out = AnsiFromUtf8(it->get<std::string>());
    return true;
  };
  std::string value;
  // The texts are taken over before the command runs, whatever it is, so the editor is up to date
  // when "ok" closes the form.
  if (text("title", value)) editor_.SetTitle(value);
  if (text("description", value)) editor_.SetDescription(value);
  if (text("author", value)) editor_.SetAuthor(value);

  const std::string what = action.value("do", std::string());
  if (what == "add") {
    // Fetched as JSON rather than as int, so that a value of another type becomes -1, meaning no
    // item, instead of raising an error.
    const json node = action.value("node", json(-1));
    FormExportDialogs dialogs(dialogs_, applicationTitle_, node.is_number_integer() ? node.get<int>() : -1);
    editor_.AddBindingFromMenu(dialogs);
  } else if (what == "delete") {
    FormExportDialogs dialogs(dialogs_, applicationTitle_, -1);
    editor_.DeleteBindingFromMenu(dialogs);
  } else if (what == "select") {
    const json index = action.value("index", json(-1));
    editor_.SetItemIndex(index.is_number_integer() ? index.get<int>() : -1);
  } else if (what == "ok" || what == "cancel") {
    done_ = true;
    accepted_ = what == "ok";
  }
  // The command may have changed the list or the selection, so the flag is refreshed before it is
  // reported.
  editor_.UpdateDeleteEnabled();
  return State();
}

} // namespace tavrin::browser
