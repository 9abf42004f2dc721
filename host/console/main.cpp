// tavrin-console: the host with a player and a window that speak JSON lines
// on standard input and output. Its settings file is tavrin-console.ini
// beside the executable.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ConsoleHost.h"

using namespace tavrin;

namespace {

const char *const kUsage = "Usage: tavrin-console [OPTIONS]\n"
                           "The card host without a window: the movie's fscommand calls and the\n"
                           "dialogs' answers come as JSON lines on standard input, everything the host\n"
                           "does goes out as JSON lines on standard output. The settings file is\n"
                           "tavrin-console.ini beside the program.\n"
                           "\n"
                           "Options:\n"
                           "  --help     show this help and exit\n"
                           "  --version  show the version and exit\n";

} // namespace

int main(int argc, char **argv) {
  const host::CommandLine line = host::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), 0);
  switch (line.action) {
  case host::CommandLine::Action::kHelp: std::fputs(kUsage, stdout); return 0;
  case host::CommandLine::Action::kVersion: std::fputs(host::VersionText("tavrin-console").c_str(), stdout); return 0;
  case host::CommandLine::Action::kUsageError:
    std::fprintf(stderr, "tavrin-console: %s\nTry 'tavrin-console --help' for more information.\n", line.error.c_str());
    return 2;
  case host::CommandLine::Action::kRun: break;
  }
  std::ios::sync_with_stdio(false);
  console::ConsoleHost host(std::cout);
  return host.Run(std::cin);
}
