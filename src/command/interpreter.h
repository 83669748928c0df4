// The stand-in command interpreter: typwacht-cmd /C TEXT carries out one
// DIR, COPY or REN command on the current folder and ends.
#pragma once

#include <string>
#include <string_view>

namespace tw::command {

// The command text of argv: the arguments after "/C" (or "/c") joined with
// single spaces. `valid` is false when argv[1] is not /C.
struct CommandText {
  bool valid = false;
  std::string text;
};
CommandText commandTextOf(int argc, char** argv);

// Carries out one command text on the current folder: redirection first,
// then the command. Messages and listings go to the redirection target.
// Returns the exit status: 0 when the command did its work, 1 otherwise.
int runCommandText(std::string_view commandText);

// Carries out the command of argv ("/C" and the text); returns the exit
// status (0 when the command did its work, 1 otherwise).
int runInterpreter(int argc, char** argv);

}  // namespace tw::command
