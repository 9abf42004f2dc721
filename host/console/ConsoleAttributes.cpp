// The console window's attributes dialog of the package export: the queued
// {"attributes": {...}} answer fills the dialog's fields, and each binding
// goes through the dialog's add action, choosing the first taxon in
// document order whose id text is the given one.
#include <string>

#include "ConsoleHost.h"
#include "FrmAttributesEditor.h"
#include "Platform.h"

using nlohmann::json;

namespace {

AnsiString ToAnsi(const std::string &utf8) {
  return os::WideToMultiByte(os::GetACP(), TConsoleHost::FromUtf8(utf8));
}

// The item selection dialog answered by a taxon id instead of a person.
class TConsoleExportDialogs : public IExportDialogs {
public:
  explicit TConsoleExportDialogs(TConsoleHost &host) : FHost(host) {}

  AnsiString WantedId;
  bool Found = false;

  int ShowSelectRubrItem(TFormSelectRubrItem &form) override {
    Found = false;
    for (TRubrNode *node = form.VT.GetFirst(); node; node = form.VT.GetNext(node)) {
      if (node->Data.Guid == WantedId) {
        form.VT.SetFocusedNode(node);
        form.VT.Select(node);
        Found = true;
        break;
      }
    }
    if (Found && form.CloseModal(mrOk, *this))
      return mrOk;
    form.CloseModal(mrCancel, *this);
    return mrCancel;
  }
  bool Confirm(const AnsiString &) override { return true; }
  void ShowMessage(const AnsiString &text) override {
    FHost.Emit({{"event", "Message"}, {"text", TConsoleHost::ToUtf8(os::MultiByteToWide(os::GetACP(), text))}});
  }

private:
  TConsoleHost &FHost;
};

// A text field of the answer: absent or null is empty.
bool ReadText(const json &answer, const char *key, std::string &text, std::string &problem) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null())
    return true;
  if (!it->is_string()) {
    problem = std::string("\"") + key + "\" of the attributes answer must be a string";
    return false;
  }
  text = it->get<std::string>();
  return true;
}

}  // namespace

bool TConsoleWindow::ShowAttributesEditor(TFormAttributesEditor &editor) {
  FHost.Emit({{"event", "AttributesDialog"}});
  const std::optional<json> answer = FHost.PopAnswer("attributes");
  if (!answer || answer->is_null())
    return false;
  if (!answer->is_object()) {
    FHost.EmitError("the attributes answer must be an object or null; the dialog is cancelled");
    return false;
  }

  std::string title, description, author, problem;
  if (!ReadText(*answer, "title", title, problem) || !ReadText(*answer, "description", description, problem) ||
      !ReadText(*answer, "author", author, problem)) {
    FHost.EmitError(problem + "; the dialog is cancelled");
    return false;
  }
  json bindings = answer->value("bindings", json::array());
  if (bindings.is_null())
    bindings = json::array();
  if (!bindings.is_array()) {
    FHost.EmitError("\"bindings\" of the attributes answer must be a list of taxon ids; the dialog is cancelled");
    return false;
  }

  editor.eTitle = ToAnsi(title);
  editor.SetDescription(ToAnsi(description));
  editor.eAuthor = ToAnsi(author);

  TConsoleExportDialogs dialogs(FHost);
  for (const json &id : bindings) {
    if (!id.is_string()) {
      FHost.EmitError("a taxon id in \"bindings\" must be a string; the dialog is cancelled");
      return false;
    }
    dialogs.WantedId = ToAnsi(id.get<std::string>());
    editor.actAddRubrItemExecute(dialogs);
    if (!dialogs.Found) {
      FHost.EmitError("no taxon of the rubricator has the id \"" + id.get<std::string>() +
                      "\"; the dialog is cancelled");
      return false;
    }
  }
  return true;
}
