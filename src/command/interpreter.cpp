#include "command/interpreter.h"

namespace tw::command {

int runInterpreter(int, char**) { return 1; }

}  // namespace tw::command
