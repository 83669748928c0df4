/*
 * Copies the arguments after argv[0], the program's name; argc below 2 yields none.
 */
#include "platform/command_line.h"

namespace tw {

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace tw
