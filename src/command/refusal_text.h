// The message a command prints when the folder refuses a step.
#pragma once

#include <string_view>

#include "dos/dos_view.h"

namespace tw::command {

// The German message for a refusal of the DOS view; kExists is answered as
// REN answers a taken name.
std::string_view refusalText(dos::Status status);

// The message for a system error number.
std::string_view errnoText(int err);

}  // namespace tw::command
