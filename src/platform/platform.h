// The platform operations one run uses, handed to every Part by reference.
#pragma once

#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/folder.h"

namespace tw {

struct Platform {
  Console& console;
  CommandRunner& commands;
  Folder& folder;
};

}  // namespace tw
