// tavrin-console: the host with a player and a window that speak JSON lines
// on standard input and output. Its settings file is tavrin-console.ini
// beside the executable.
#include <iostream>

#include "ConsoleHost.h"

using namespace tavrin;

int main() {
  std::ios::sync_with_stdio(false);
  console::ConsoleHost host(std::cout);
  return host.Run(std::cin);
}
