// The console host: the main window's logic with a player and a window that
// speak JSON lines. Input lines are the movie's fscommand calls and queued
// answers for the dialogs; output lines are events in the order they happen.
#pragma once

#include <deque>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "CardHost.h"
#include "FlashPlayer.h"
#include "HostWindow.h"

namespace tavrin::console {

class ConsoleHost;

// A frameless window: its whole size is its client size.
class ConsoleWindow : public host::HostWindow {
public:
  explicit ConsoleWindow(ConsoleHost &host, const std::string &exeName);

  void SetCaption(const std::u16string &caption) override;
  void SetApplicationTitle(const std::u16string &title) override;
  void SetClientSize(int width, int height) override;
  int GetClientWidth() const override { return width_; }
  int GetClientHeight() const override { return height_; }
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  int GetWidth() const override { return width_; }
  int GetHeight() const override { return height_; }
  void SetSizeable(bool sizeable) override;
  void Maximize() override;
  void Close() override;
  void ShowMessage(const std::u16string &text) override;
  void ShowError(const std::u16string &text) override;
  bool ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) override;
  bool ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) override;
  // Defined in ConsoleAttributes.cpp.
  bool ShowAttributesEditor(exporter::AttributesEditor &editor) override;

  ConsoleHost &Host() { return host_; }
  bool Closed() const { return closed_; }
  const std::u16string &Caption() const { return caption_; }
  const std::u16string &ApplicationTitle() const { return title_; }

private:
  ConsoleHost &host_;
  std::u16string caption_;
  std::u16string title_;
  int width_ = 680;
  int height_ = 412;
  bool closed_ = false;
};

class ConsolePlayer : public player::FlashPlayer {
public:
  explicit ConsolePlayer(ConsoleHost &host) : host_(host) {}
  void SetMovie(const std::u16string &fileName) override;
  std::u16string GetMovie() const override { return movie_; }
  void SetMenu(bool value) override;
  bool GetMenu() const override { return menu_; }
  void Play() override;
  void SetVariable(const std::u16string &name, const std::u16string &value) override;
  // The movie's side: one fscommand of the movie.
  void Call(const std::u16string &command, const std::u16string &args) { FireFSCommand(command, args); }

private:
  ConsoleHost &host_;
  std::u16string movie_;
  bool menu_ = true;
};

class ConsoleHost {
public:
  // Out receives the events; ExeName is the executable whose folder holds
  // the settings file (empty: the running executable).
  explicit ConsoleHost(std::ostream &out, const std::string &exeName = std::string());

  // Runs Start, then serves the lines of In until its end or until the
  // window closes. Returns the process exit code: 0, or 1 when the start-up
  // failed.
  int Run(std::istream &in);
  // Serves one input line (a JSON object).
  void ServeLine(const std::string &line);

  // Writes one event line, its members in the order given, and flushes it.
  void Emit(const nlohmann::ordered_json &event);
  void EmitError(const std::string &text);
  // The SetVariable event, written as Emit would write it but without ever
  // holding a second copy of a long value.
  void EmitSetVariable(const std::u16string &name, const std::u16string &value);

  // Takes the next queued dialog answer when it is of the given kind
  // ("open", "save", "attributes") and returns its value (JSON null when the
  // answer is a cancel). No queued answer gives nullopt: the dialog is
  // cancelled. An answer of another kind is dropped with an Error event and
  // also gives nullopt.
  std::optional<nlohmann::json> PopAnswer(const std::string &kind);
  size_t QueuedAnswers() const { return answers_.size(); }

  static std::string ToUtf8(std::u16string_view text);
  static std::u16string FromUtf8(const std::string &text);

private:
  void QueueAnswer(const nlohmann::json &answer);

  std::ostream &out_;
  std::deque<std::pair<std::string, nlohmann::json>> answers_;

  ConsoleWindow window_;
  ConsolePlayer player_;
  host::CardHost card_;

public:
  // The window, the player and the card host the console stands in for.
  ConsoleWindow &Window() { return window_; }
  ConsolePlayer &Player() { return player_; }
  host::CardHost &Card() { return card_; }
};

} // namespace tavrin::console
