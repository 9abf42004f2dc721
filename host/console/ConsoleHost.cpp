/*
 * Runs the card host with a window and a player that report their calls as JSON lines, and feeds
 * it from JSON lines of input. Run starts the card host and hands the non-blank lines to
 * ServeLine, which either queues a dialog answer or fires a movie command through the player.
 * Dialogs do not wait for input: they take the front of the answer queue, so an answer has to
 * arrive before the command that opens its dialog. Window and player setters store their state
 * first and then emit. Output goes through Emit or EmitSetVariable, which share one line format.
 */
#include "ConsoleHost.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "Platform.h"

namespace tavrin::console {

using nlohmann::json;
using nlohmann::ordered_json;

// ---- Text conversions ----

std::string ConsoleHost::ToUtf8(std::u16string_view text) { return os::WideToMultiByte(os::CP_UTF8, text); }

std::u16string ConsoleHost::FromUtf8(const std::string &text) { return os::MultiByteToWide(os::CP_UTF8, text); }

// ---- Window ----

ConsoleWindow::ConsoleWindow(ConsoleHost &host, const std::string &exeName)
    : host_(host), title_(host::DefaultApplicationTitle(exeName.empty() ? os::GetModuleFileName() : exeName)) {}

// The event goes out on every call, also when the caption stays the same, so the reader sees calls
// and not just changes.
void ConsoleWindow::SetCaption(const std::u16string &caption) {
  caption_ = caption;
  host_.Emit({{"event", "Caption"}, {"text", ConsoleHost::ToUtf8(caption)}});
}

void ConsoleWindow::SetApplicationTitle(const std::u16string &title) {
  title_ = title;
  host_.Emit({{"event", "Title"}, {"text", ConsoleHost::ToUtf8(title)}});
}

void ConsoleWindow::SetClientSize(int width, int height) {
  width_ = width;
  height_ = height;
  host_.Emit({{"event", "ClientSize"}, {"width", width}, {"height", height}});
}

// The value is stored and reported as given, with no range check: a negative size passes through.
void ConsoleWindow::SetWidth(int width) {
  width_ = width;
  host_.Emit({{"event", "Width"}, {"value", width}});
}

void ConsoleWindow::SetHeight(int height) {
  height_ = height;
  host_.Emit({{"event", "Height"}, {"value", height}});
}

void ConsoleWindow::SetSizeable(bool sizeable) { host_.Emit({{"event", "Sizeable"}, {"value", sizeable}}); }

// Leaves the stored width and height alone, so the getters still return the last size that was
// set.
void ConsoleWindow::Maximize() { host_.Emit({{"event", "Maximize"}}); }

// Only the first call emits Quit. Run looks at the flag between lines, so the line being served is
// finished before the loop ends.
void ConsoleWindow::Close() {
  if (closed_) return;
  closed_ = true;
  host_.Emit({{"event", "Quit"}});
}

void ConsoleWindow::ShowMessage(const std::u16string &text) {
  host_.Emit({{"event", "Message"}, {"text", ConsoleHost::ToUtf8(text)}});
}

void ConsoleWindow::ShowError(const std::u16string &text) { host_.EmitError(ConsoleHost::ToUtf8(text)); }

namespace {

// ordered_json keeps the order of insertion, so the order of these assignments is the order of the
// members in the output line. The save dialog has no "multiSelect" member.
ordered_json DialogEvent(const char *name, const host::FileDialogOptions &settings, bool withMultiSelect) {
  ordered_json event = {{"event", name}, {"title", ConsoleHost::ToUtf8(settings.Title)}};
  if (withMultiSelect) event["multiSelect"] = settings.MultiSelect;
  event["fileName"] = ConsoleHost::ToUtf8(settings.FileName);
  event["filter"] = ConsoleHost::ToUtf8(settings.Filter);
  event["initialDir"] = ConsoleHost::ToUtf8(settings.InitialDir);
  return event;
}

} // namespace

// The list is cleared first, so a cancelled dialog leaves it empty. An answer of [] is not a
// cancel: it returns true with no files.
bool ConsoleWindow::ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) {
  files.clear();
  // Emitted before the answer is taken, so an error about an unfitting answer follows the dialog
  // it belongs to.
  host_.Emit(DialogEvent("OpenFileDialog", settings, true));
  const std::optional<json> answer = host_.PopAnswer("open");
  if (!answer || answer->is_null()) return false;
  // get<std::string>() would throw on another type; QueueAnswer lets only arrays of strings
  // through.
  for (const json &name : *answer) files.push_back(ConsoleHost::FromUtf8(name.get<std::string>()));
  return true;
}

// On a cancel the file name keeps the value the caller passed in. An empty string in the answer
// counts as accepted.
bool ConsoleWindow::ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) {
  host_.Emit(DialogEvent("SaveFileDialog", settings, false));
  const std::optional<json> answer = host_.PopAnswer("save");
  if (!answer || answer->is_null()) return false;
  fileName = ConsoleHost::FromUtf8(answer->get<std::string>());
  return true;
}

// ---- Player ----

void ConsolePlayer::SetMovie(const std::u16string &fileName) {
  movie_ = fileName;
  host_.Emit({{"event", "Movie"}, {"path", ConsoleHost::ToUtf8(fileName)}});
}

void ConsolePlayer::SetMenu(bool value) {
  menu_ = value;
  host_.Emit({{"event", "Menu"}, {"value", value}});
}

void ConsolePlayer::Play() { host_.Emit({{"event", "Play"}}); }

void ConsolePlayer::SetVariable(const std::u16string &name, const std::u16string &value) {
  host_.EmitSetVariable(name, value);
}

// ---- Host ----

ConsoleHost::ConsoleHost(std::ostream &out, const std::string &exeName)
    : out_(out), window_(*this, exeName), player_(*this), card_(window_, player_, exeName) {}

void ConsoleHost::Emit(const ordered_json &event) {
  // Indent -1 keeps the event on one line, and line breaks inside strings are escaped, so a
  // newline marks the end of an event. The replace handler turns invalid UTF-8 into U+FFFD, where
  // the default one would throw.
  out_ << event.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << '\n';
  // Lets a reader at the other end of a pipe see the event at once instead of when the buffer
  // fills.
  out_.flush();
}

void ConsoleHost::EmitSetVariable(const std::u16string &name, const std::u16string &value) {
  const auto dump = [](const ordered_json &j) {
    return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  };
  // The line as Emit writes it, up to the value's opening quote.
  std::string head = dump({{"event", "SetVariable"}, {"name", ToUtf8(name)}, {"value", ""}});
  head.resize(head.size() - 2); // '"}'
  out_ << head;
  // The value goes out in slices, each converted and escaped on its own;
  // a slice never ends between the halves of a surrogate pair.
  constexpr size_t kSlice = 64 * 1024;
  // An empty value skips the loop, and the head and tail together still give "value":"".
  for (size_t at = 0; at < value.size();) {
    size_t n = std::min(kSlice, value.size() - at);
    // If a high surrogate is unit 65535 of a longer value, the slice shrinks to 65535 units and
    // the pair opens the next one. Converted apart, the halves would not give the character. A
    // slice that is cut here is a full one, so it cannot shrink to nothing.
    if (at + n < value.size() && value[at + n - 1] >= 0xD800 && value[at + n - 1] <= 0xDBFF) --n;
    const std::string quoted = dump(ToUtf8(std::u16string_view(value).substr(at, n)));
    // The dump of a string comes with its own quotes; starting at 1 and writing two bytes less
    // drops both.
    out_.write(quoted.data() + 1, static_cast<std::streamsize>(quoted.size() - 2));
    at += n;
  }
  out_ << "\"}\n";
  out_.flush();
}

void ConsoleHost::EmitError(const std::string &text) { Emit({{"event", "Error"}, {"text", text}}); }

std::optional<json> ConsoleHost::PopAnswer(const std::string &kind) {
  if (answers_.empty()) return std::nullopt;
  // Moved out before pop_front destroys the element. Popping precedes the check of the kind, so a
  // wrong answer costs one dialog: with "save" then "open" queued, a first open dialog is
  // cancelled and a second gets its files.
  auto [answerKind, value] = std::move(answers_.front());
  answers_.pop_front();
  if (answerKind != kind) {
    EmitError("the queued answer \"" + answerKind + "\" does not fit this dialog, which takes \"" + kind +
              "\"; the dialog is cancelled");
    return std::nullopt;
  }
  return value;
}

// Checks the shape on arrival, so the file dialogs can read their values without testing types. A
// rejected answer is reported and not queued, which means a later dialog takes whatever is next in
// the queue. The members inside "attributes" are checked by ShowAttributesEditor.
void ConsoleHost::QueueAnswer(const json &answer) {
  if (!answer.is_object() || answer.size() != 1) {
    EmitError("\"answer\" must be an object with one of \"open\", \"save\" or \"attributes\"");
    return;
  }
  const std::string kind = answer.begin().key();
  const json &value = answer.begin().value();
  bool valid = false;
  if (kind == "open") {
    valid = value.is_null() ||
            (value.is_array() && std::all_of(value.begin(), value.end(), [](const json &v) { return v.is_string(); }));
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
  if (valid) answers_.emplace_back(kind, value);
}

void ConsoleHost::ServeLine(const std::string &line) {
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
  // Looked at before "fscommand", so a line holding both is refused by the size check and its
  // command does not run.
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
    // Stays empty when the line has no "args", so a missing member and an empty string are the
    // same call.
    std::string args;
    // The whole object is checked before the command is fired, so an unknown member stops it
    // wherever it stands.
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
    player_.Call(FromUtf8(command.get<std::string>()), FromUtf8(args));
    return;
  }
  EmitError("input must hold \"fscommand\" or \"answer\"");
}

int ConsoleHost::Run(std::istream &in) {
  try {
    card_.Start();
  } catch (const Exception &e) {
    // The message of an Exception is in the ANSI code page and is widened here; the window then
    // writes it as UTF-8.
    window_.ShowError(os::MultiByteToWide(os::GetACP(), e.Message()));
    return 1;
  } catch (const std::exception &e) {
    EmitError(e.what());
    return 1;
  }
  std::string line;
  // Closed is tested first, so no further line is read after Quit, or at all if the start-up
  // closed the window.
  while (!window_.Closed() && std::getline(in, line)) {
    // getline cuts at '\n' only, so input with CRLF line ends still carries the '\r'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue; // blank lines carry nothing
    ServeLine(line);
  }
  return 0;
}

} // namespace tavrin::console
