// The stand-in command interpreter: typwacht-cmd /C TEXT carries out one
// DIR, COPY or REN command on the current folder and ends.
#pragma once

namespace tw::command {

// Carries out the command of argv ("/C" and the text); returns the exit
// status (0 when the command did its work, 1 otherwise).
int runInterpreter(int argc, char** argv);

}  // namespace tw::command
