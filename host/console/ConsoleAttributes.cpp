// The console window's attributes dialog of the package export: the queued
// {"attributes": {...}} answer fills the dialog's fields, and each binding
// goes through the dialog's add action, choosing the first taxon in
// document order whose id text is the given one.
#include <string>

#include "ConsoleHost.h"
#include "AttributesEditor.h"
#include "Platform.h"

namespace tavrin::console {

using nlohmann::json;

namespace {

std::string ToAnsi(const std::string &utf8) { return os::WideToMultiByte(os::GetACP(), ConsoleHost::FromUtf8(utf8)); }

// The item selection dialog answered by a taxon id instead of a person.
class ConsoleExportDialogs : public exporter::ExportDialogs {
public:
  explicit ConsoleExportDialogs(ConsoleHost &host) : host_(host) {}

  // The taxon id the next pick chooses, and whether the last pick found it.
  void Want(const std::string &id) { wantedId_ = id; }
  bool Found() const { return found_; }

  int ShowRubricatorPicker(exporter::RubricatorPicker &form) override {
    found_ = false;
    for (exporter::RubricatorNode *node = form.Tree().GetFirst(); node; node = form.Tree().GetNext(node)) {
      if (node->Data.Guid == wantedId_) {
        form.Tree().SetFocusedNode(node);
        form.Tree().Select(node);
        found_ = true;
        break;
      }
    }
    if (found_ && form.CloseModal(kAccepted, *this)) return kAccepted;
    form.CloseModal(kCancelled, *this);
    return kCancelled;
  }
  bool Confirm(const std::string &) override { return true; }
  void ShowMessage(const std::string &text) override {
    host_.Emit({{"event", "Message"}, {"text", ConsoleHost::ToUtf8(os::MultiByteToWide(os::GetACP(), text))}});
  }

private:
  ConsoleHost &host_;
  std::string wantedId_;
  bool found_ = false;
};

// A text field of the answer: absent or null is empty.
bool ReadText(const json &answer, const char *key, std::string &text, std::string &problem) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return true;
  if (!it->is_string()) {
    problem = std::string("\"") + key + "\" of the attributes answer must be a string";
    return false;
  }
  text = it->get<std::string>();
  return true;
}

} // namespace

bool ConsoleWindow::ShowAttributesEditor(exporter::AttributesEditor &editor) {
  host_.Emit({{"event", "AttributesDialog"}});
  const std::optional<json> answer = host_.PopAnswer("attributes");
  if (!answer || answer->is_null()) return false;
  if (!answer->is_object()) {
    host_.EmitError("the attributes answer must be an object or null; the dialog is cancelled");
    return false;
  }

  std::string title, description, author, problem;
  if (!ReadText(*answer, "title", title, problem) || !ReadText(*answer, "description", description, problem) ||
      !ReadText(*answer, "author", author, problem)) {
    host_.EmitError(problem + "; the dialog is cancelled");
    return false;
  }
  json bindings = answer->value("bindings", json::array());
  if (bindings.is_null()) bindings = json::array();
  if (!bindings.is_array()) {
    host_.EmitError("\"bindings\" of the attributes answer must be a list of taxon ids; the dialog is cancelled");
    return false;
  }

  editor.SetTitle(ToAnsi(title));
  editor.SetDescription(ToAnsi(description));
  editor.SetAuthor(ToAnsi(author));

  ConsoleExportDialogs dialogs(host_);
  for (const json &id : bindings) {
    if (!id.is_string()) {
      host_.EmitError("a taxon id in \"bindings\" must be a string; the dialog is cancelled");
      return false;
    }
    dialogs.Want(ToAnsi(id.get<std::string>()));
    editor.AddBinding(dialogs);
    if (!dialogs.Found()) {
      host_.EmitError("no taxon of the rubricator has the id \"" + id.get<std::string>() +
                      "\"; the dialog is cancelled");
      return false;
    }
  }
  return true;
}

} // namespace tavrin::console
