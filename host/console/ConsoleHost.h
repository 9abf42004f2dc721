// The console host: the main window's logic with a player and a window that
// speak JSON lines. Input lines are the movie's fscommand calls and queued
// answers for the dialogs; output lines are events in the order they happen.
#pragma once

#include <deque>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "FrmMain.h"
#include "ShockwaveFlash.h"
#include "TavrinWindow.h"

class TConsoleHost;

// A frameless window: its whole size is its client size.
class TConsoleWindow : public ITavrinWindow {
public:
  explicit TConsoleWindow(TConsoleHost &host, const AnsiString &exeName);

  void SetCaption(const WideString &caption) override;
  void SetApplicationTitle(const WideString &title) override;
  void SetClientSize(int width, int height) override;
  int GetClientWidth() const override { return FWidth; }
  int GetClientHeight() const override { return FHeight; }
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  void SetSizeable(bool sizeable) override;
  void Maximize() override;
  void Close() override;
  void ShowMessage(const WideString &text) override;
  void ShowError(const WideString &text) override;
  bool ExecuteOpenDialog(const TFileDialogSettings &settings, std::vector<WideString> &files) override;
  bool ExecuteSaveDialog(const TFileDialogSettings &settings, WideString &fileName) override;
  // Defined in ConsoleAttributes.cpp.
  bool ShowAttributesEditor(TFormAttributesEditor &editor) override;

  TConsoleHost &Host() { return FHost; }
  bool Closed() const { return FClosed; }
  const WideString &Caption() const { return FCaption; }
  const WideString &ApplicationTitle() const { return FTitle; }

private:
  TConsoleHost &FHost;
  WideString FCaption;
  WideString FTitle;
  int FWidth = 680;
  int FHeight = 412;
  bool FClosed = false;
};

class TConsolePlayer : public TShockwaveFlash {
public:
  explicit TConsolePlayer(TConsoleHost &host) : FHost(host) {}
  void SetMovie(const WideString &fileName) override;
  WideString GetMovie() const override { return FMovie; }
  void SetMenu(bool value) override;
  bool GetMenu() const override { return FMenu; }
  void Play() override;
  void SetVariable(const WideString &name, const WideString &value) override;

private:
  TConsoleHost &FHost;
  WideString FMovie;
  bool FMenu = true;
};

class TConsoleHost {
public:
  // Out receives the events; ExeName is the executable whose folder holds
  // the settings file (empty: the running executable).
  explicit TConsoleHost(std::ostream &out, const AnsiString &exeName = AnsiString());

  // Runs FormCreate, then serves the lines of In until its end or until the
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
  void EmitSetVariable(const WideString &name, const WideString &value);

  // Takes the next queued dialog answer when it is of the given kind
  // ("open", "save", "attributes") and returns its value (JSON null when the
  // answer is a cancel). No queued answer gives nullopt: the dialog is
  // cancelled. An answer of another kind is dropped with an Error event and
  // also gives nullopt.
  std::optional<nlohmann::json> PopAnswer(const std::string &kind);
  size_t QueuedAnswers() const { return FAnswers.size(); }

  static std::string ToUtf8(std::u16string_view text);
  static WideString FromUtf8(const std::string &text);

private:
  void QueueAnswer(const nlohmann::json &answer);

  std::ostream &FOut;
  std::deque<std::pair<std::string, nlohmann::json>> FAnswers;

public:
  TConsoleWindow Window;
  TConsolePlayer Player;
  TTavrinMain Main;
};
