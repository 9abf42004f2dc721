// tavrin-console: the host with a player and a window that speak JSON lines
// on standard input and output. Its settings file is tavrin-console.ini
// beside the executable.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ConsoleHost.h"
#include "ScormManifest.h"

using namespace tavrin;

namespace {

const char *const kUsage = "Usage: tavrin-console [OPTIONS]\n"
                           "The card host without a window: the movie's fscommand calls and the\n"
                           "dialogs' answers come as JSON lines on standard input, everything the host\n"
                           "does goes out as JSON lines on standard output. The settings file is\n"
                           "tavrin-console.ini beside the program.\n"
                           "\n"
                           "Options:\n"
                           "  --scorm=VERSION  packages made by SaveDLR report to learning platforms:\n"
                           "                   1.2 or 2004 (in place of the settings' Scorm key;\n"
                           "                   an empty VERSION makes plain packages)\n"
                           "  --help           show this help and exit\n"
                           "  --version        show the version and exit\n";

// Takes "--scorm=VERSION" and "--scorm VERSION" (before a "--") out of Args.
// Nullopt when there is none; Error is set for a missing or unknown version.
std::optional<std::string> TakeScormOption(std::vector<std::string> &args, std::string &error) {
  std::optional<std::string> version;
  for (size_t i = 0; i < args.size() && args[i] != "--";) {
    if (args[i] == "--scorm" || args[i].rfind("--scorm=", 0) == 0) {
      if (args[i] == "--scorm" && i + 1 == args.size()) {
        error = "option '--scorm' requires an argument";
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        return std::nullopt;
      }
      const bool separate = args[i] == "--scorm";
      version = separate ? args[i + 1] : args[i].substr(8);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + (separate ? 2 : 1));
      if (!exporter::ParseScormVersion(*version)) {
        error = "invalid argument '" + *version + "' for '--scorm' (1.2 or 2004)";
        return std::nullopt;
      }
    } else {
      ++i;
    }
  }
  return version;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string scormError;
  const std::optional<std::string> scorm = TakeScormOption(args, scormError);
  host::CommandLine line = host::ParseCommandLine(args, 0);
  // A bad --scorm is a usage error as any bad option is, --help or not.
  if (!scormError.empty() && line.action != host::CommandLine::Action::kUsageError) {
    line.action = host::CommandLine::Action::kUsageError;
    line.error = scormError;
  }
  if (const std::optional<int> status = host::AnswerWithoutRunning(line, "tavrin-console", kUsage)) return *status;
  std::ios::sync_with_stdio(false);
  console::ConsoleHost host(std::cout);
  if (scorm) host.Card().SetScorm(*scorm);
  return host.Run(std::cin);
}
