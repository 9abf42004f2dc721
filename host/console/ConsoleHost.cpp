#include "ConsoleHost.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "Platform.h"

using nlohmann::json;
using nlohmann::ordered_json;

// ---- Text conversions ----

std::string TConsoleHost::ToUtf8(std::u16string_view text) { return os::WideToMultiByte(os::CP_UTF8, text); }

WideString TConsoleHost::FromUtf8(const std::string &text) { return os::MultiByteToWide(os::CP_UTF8, text); }

// ---- Window ----

TConsoleWindow::TConsoleWindow(TConsoleHost &host, const AnsiString &exeName)
    : FHost(host), FTitle(DefaultApplicationTitle(exeName.empty() ? os::GetModuleFileName() : exeName)) {}

void TConsoleWindow::SetCaption(const WideString &caption) {
  FCaption = caption;
  FHost.Emit({{"event", "Caption"}, {"text", TConsoleHost::ToUtf8(caption)}});
}

void TConsoleWindow::SetApplicationTitle(const WideString &title) {
  FTitle = title;
  FHost.Emit({{"event", "Title"}, {"text", TConsoleHost::ToUtf8(title)}});
}

void TConsoleWindow::SetClientSize(int width, int height) {
  FWidth = width;
  FHeight = height;
  FHost.Emit({{"event", "ClientSize"}, {"width", width}, {"height", height}});
}

void TConsoleWindow::SetWidth(int width) {
  FWidth = width;
  FHost.Emit({{"event", "Width"}, {"value", width}});
}

void TConsoleWindow::SetHeight(int height) {
  FHeight = height;
  FHost.Emit({{"event", "Height"}, {"value", height}});
}

void TConsoleWindow::SetSizeable(bool sizeable) { FHost.Emit({{"event", "Sizeable"}, {"value", sizeable}}); }

void TConsoleWindow::Maximize() { FHost.Emit({{"event", "Maximize"}}); }

void TConsoleWindow::Close() {
  if (FClosed) return;
  FClosed = true;
  FHost.Emit({{"event", "Quit"}});
}

void TConsoleWindow::ShowMessage(const WideString &text) {
  FHost.Emit({{"event", "Message"}, {"text", TConsoleHost::ToUtf8(text)}});
}

void TConsoleWindow::ShowError(const WideString &text) { FHost.EmitError(TConsoleHost::ToUtf8(text)); }

namespace {

ordered_json DialogEvent(const char *name, const TFileDialogSettings &settings, bool withMultiSelect) {
  ordered_json event = {{"event", name}, {"title", TConsoleHost::ToUtf8(settings.Title)}};
  if (withMultiSelect) event["multiSelect"] = settings.MultiSelect;
  event["fileName"] = TConsoleHost::ToUtf8(settings.FileName);
  event["filter"] = TConsoleHost::ToUtf8(settings.Filter);
  event["initialDir"] = TConsoleHost::ToUtf8(settings.InitialDir);
  return event;
}

}  // namespace

bool TConsoleWindow::ExecuteOpenDialog(const TFileDialogSettings &settings, std::vector<WideString> &files) {
  files.clear();
  FHost.Emit(DialogEvent("OpenFileDialog", settings, true));
  const std::optional<json> answer = FHost.PopAnswer("open");
  if (!answer || answer->is_null()) return false;
  for (const json &name : *answer) files.push_back(TConsoleHost::FromUtf8(name.get<std::string>()));
  return true;
}

bool TConsoleWindow::ExecuteSaveDialog(const TFileDialogSettings &settings, WideString &fileName) {
  FHost.Emit(DialogEvent("SaveFileDialog", settings, false));
  const std::optional<json> answer = FHost.PopAnswer("save");
  if (!answer || answer->is_null()) return false;
  fileName = TConsoleHost::FromUtf8(answer->get<std::string>());
  return true;
}

// ---- Player ----

void TConsolePlayer::SetMovie(const WideString &fileName) {
  FMovie = fileName;
  FHost.Emit({{"event", "Movie"}, {"path", TConsoleHost::ToUtf8(fileName)}});
}

void TConsolePlayer::SetMenu(bool value) {
  FMenu = value;
  FHost.Emit({{"event", "Menu"}, {"value", value}});
}

void TConsolePlayer::Play() { FHost.Emit({{"event", "Play"}}); }

void TConsolePlayer::SetVariable(const WideString &name, const WideString &value) {
  FHost.EmitSetVariable(name, value);
}

// ---- Host ----

TConsoleHost::TConsoleHost(std::ostream &out, const AnsiString &exeName)
    : FOut(out), Window(*this, exeName), Player(*this), Main(Window, Player, exeName) {}

void TConsoleHost::Emit(const ordered_json &event) {
  FOut << event.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << '\n';
  FOut.flush();
}

void TConsoleHost::EmitSetVariable(const WideString &name, const WideString &value) {
  const auto dump = [](const ordered_json &j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); };
  // The line as Emit writes it, up to the value's opening quote.
  std::string head = dump({{"event", "SetVariable"}, {"name", ToUtf8(name)}, {"value", ""}});
  head.resize(head.size() - 2);  // '"}'
  FOut << head;
  // The value goes out in slices, each converted and escaped on its own;
  // a slice never ends between the halves of a surrogate pair.
  constexpr size_t kSlice = 64 * 1024;
  for (size_t at = 0; at < value.size();) {
    size_t n = std::min(kSlice, value.size() - at);
    if (at + n < value.size() && value[at + n - 1] >= 0xD800 && value[at + n - 1] <= 0xDBFF) --n;
    const std::string quoted = dump(ToUtf8(std::u16string_view(value).substr(at, n)));
    FOut.write(quoted.data() + 1, static_cast<std::streamsize>(quoted.size() - 2));
    at += n;
  }
  FOut << "\"}\n";
  FOut.flush();
}

void TConsoleHost::EmitError(const std::string &text) { Emit({{"event", "Error"}, {"text", text}}); }

std::optional<json> TConsoleHost::PopAnswer(const std::string &kind) {
  if (FAnswers.empty()) return std::nullopt;
  auto [answerKind, value] = std::move(FAnswers.front());
  FAnswers.pop_front();
  if (answerKind != kind) {
    EmitError("the queued answer \"" + answerKind + "\" does not fit this dialog, which takes \"" + kind +
              "\"; the dialog is cancelled");
    return std::nullopt;
  }
  return value;
}

void TConsoleHost::QueueAnswer(const json &answer) {
  if (!answer.is_object() || answer.size() != 1) {
    EmitError("\"answer\" must be an object with one of \"open\", \"save\" or \"attributes\"");
    return;
  }
  const std::string kind = answer.begin().key();
  const json &value = answer.begin().value();
  bool valid = false;
  if (kind == "open") {
    valid = value.is_null() || (value.is_array() && std::all_of(value.begin(), value.end(), [](const json &v) {
                                  return v.is_string();
                                }));
    if (!valid) EmitError("\"open\" must be an array of file names or null");
  } else if (kind == "save") {
    valid = value.is_null() || value.is_string();
    if (!valid) EmitError("\"save\" must be a file name or null");
  } else if (kind == "attributes") {
    valid = value.is_null() || value.is_object();
    if (!valid) EmitError("\"attributes\" must be an object or null");
  } else {
    EmitError("unknown answer \"" + kind + "\": expected \"open\", \"save\" or \"attributes\"");
  }
  if (valid) FAnswers.emplace_back(kind, value);
}

void TConsoleHost::ServeLine(const std::string &line) {
  json input;
  try {
    input = json::parse(line);
  } catch (const json::parse_error &e) {
    EmitError(std::string("input is not JSON: ") + e.what());
    return;
  }
  if (!input.is_object()) {
    EmitError("input must be a JSON object");
    return;
  }
  if (input.contains("answer")) {
    if (input.size() != 1) {
      EmitError("an \"answer\" line takes no other member");
      return;
    }
    QueueAnswer(input["answer"]);
    return;
  }
  if (input.contains("fscommand")) {
    const json &command = input["fscommand"];
    if (!command.is_string()) {
      EmitError("\"fscommand\" must be a string");
      return;
    }
    std::string args;
    for (const auto &[name, value] : input.items()) {
      if (name == "fscommand") continue;
      if (name != "args") {
        EmitError("unknown member \"" + name + "\" beside \"fscommand\"");
        return;
      }
      if (!value.is_string()) {
        EmitError("\"args\" must be a string");
        return;
      }
      args = value.get<std::string>();
    }
    if (Player.OnFSCommand) Player.OnFSCommand(FromUtf8(command.get<std::string>()), FromUtf8(args));
    return;
  }
  EmitError("input must hold \"fscommand\" or \"answer\"");
}

int TConsoleHost::Run(std::istream &in) {
  try {
    Main.FormCreate();
  } catch (const Exception &e) {
    Window.ShowError(os::MultiByteToWide(os::GetACP(), e.Message()));
    return 1;
  } catch (const std::exception &e) {
    EmitError(e.what());
    return 1;
  }
  std::string line;
  while (!Window.Closed() && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;  // blank lines carry nothing
    ServeLine(line);
  }
  return 0;
}
