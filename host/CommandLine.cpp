/*
 * Sorts a program's arguments into one action and its operands, then carries out the actions that
 * need no run. ParseCommandLine prints nothing and only records what it found.
 * AnswerWithoutRunning does the printing and gives the exit status, so a caller parses first and
 * goes on only when it gets nullopt.
 */
#include "CommandLine.h"

#include <cstdio>

namespace tavrin::host {

CommandLine ParseCommandLine(const std::vector<std::string> &args, size_t maxOperands, bool browserOption) {
  CommandLine line;
  bool options = true;
  for (const std::string &arg : args) {
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      // The first of --help and --version wins, as each is taken only while the action is still
      // kRun.
      if (line.action == CommandLine::Action::kRun) line.action = CommandLine::Action::kHelp;
    } else if (options && arg == "--version") {
      if (line.action == CommandLine::Action::kRun) line.action = CommandLine::Action::kVersion;
    } else if (options && browserOption && (arg == "--browser" || arg.rfind("--browser=", 0) == 0)) {
      line.inBrowser = true;
      // "--browser" is 9 characters long and leaves the name empty; "--browser=none" is 14 and
      // gives "none"; the bare 10 of "--browser=" are refused below.
      line.browser = arg.size() > 10 ? arg.substr(10) : std::string();
      if (arg.size() == 10) {
        line.action = CommandLine::Action::kUsageError;
        line.error = "option '--browser=' needs a program or 'none'";
        return line;
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // A bad option ends the parsing at once and replaces an earlier --help or --version.
      line.action = CommandLine::Action::kUsageError;
      line.error = (arg.rfind("--", 0) == 0 ? "unrecognized option '" : "invalid option '") + arg + "'";
      return line;
    } else {
      line.operands.push_back(arg);
    }
  }
  // Surplus operands matter only for a run, so "--help a b" still shows the usage.
  if (line.operands.size() > maxOperands && line.action == CommandLine::Action::kRun) {
    line.action = CommandLine::Action::kUsageError;
    // With a limit of 1, the operands a and b report b, the first one beyond the limit.
    line.error = maxOperands == 0 ? "unexpected argument '" + line.operands.front() + "'"
                                  : "extra operand '" + line.operands[maxOperands] + "'";
  }
  return line;
}

std::string VersionLine(const std::string &program) { return program + " " + TAVRIN_VERSION; }

std::string VersionText(const std::string &program) {
  return VersionLine(program) + "\nCopyright (c) 2026 The Tavrin developers\nLicense: MIT\n";
}

std::optional<int> AnswerWithoutRunning(const CommandLine &line, const std::string &program, const char *usage) {
  switch (line.action) {
  case CommandLine::Action::kHelp: std::fputs(usage, stdout); return 0;
  case CommandLine::Action::kVersion: std::fputs(VersionText(program).c_str(), stdout); return 0;
  case CommandLine::Action::kUsageError:
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(), line.error.c_str(),
                 program.c_str());
    return 2;
  case CommandLine::Action::kRun: break;
  }
  return std::nullopt;
}

} // namespace tavrin::host
