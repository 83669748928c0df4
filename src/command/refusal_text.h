// The message a command prints when the folder refuses a step.
#pragma once

#include <string_view>

#include "os/file_error.h"

namespace tw::command {

// The German message for a refused step; kExists is answered as REN
// answers a taken name.
std::string_view refusalText(FileError error);

}  // namespace tw::command
