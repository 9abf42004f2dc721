// The command lines of Tavrin's programs, in the usual conventions: --help
// prints the usage on standard output, --version the version, an unknown
// option or too many operands is a usage error (exit status 2).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::host {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::vector<std::string> operands;
  // For a usage error: what was wrong, in the program's words.
  std::string error;
  // --browser[=PROGRAM|none]: the player in the system's browser; Browser
  // holds PROGRAM, "none", or is empty for the usual choice.
  bool inBrowser = false;
  std::string browser;
};

// Args are the arguments after the program's name. "--" ends the options;
// a lone "-" is an operand. BrowserOption: --browser is one of the options.
CommandLine ParseCommandLine(const std::vector<std::string> &args, size_t maxOperands, bool browserOption = false);

// "PROGRAM VERSION", the first line of --version.
std::string VersionLine(const std::string &program);
// What --version prints: the version line, the copyright and the licence.
std::string VersionText(const std::string &program);

// Carries out what Line asks other than a run: the usage (Usage) or the
// version on standard output, a usage error on standard error, with the
// exit status to end with; nullopt for a run.
std::optional<int> AnswerWithoutRunning(const CommandLine &line, const std::string &program, const char *usage);

} // namespace tavrin::host
