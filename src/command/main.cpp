// typwacht-cmd: the stand-in command interpreter. typwacht-cmd /C TEXT
// carries out one DIR, COPY or REN command on the current folder.
#include "command/interpreter.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  tw::ignoreClosedOutput();
  return tw::command::runInterpreter(argc, argv);
}
