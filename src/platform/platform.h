// The platform operations one run uses, handed to every Part by reference.
#pragma once

#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/folder.h"

#include <string_view>

namespace tw {

// The banner's version line names the system the build is for.
#ifdef _WIN32
inline constexpr std::string_view kSystemVersionLine = "Version 1.0.0 fuer Windows";
#else
inline constexpr std::string_view kSystemVersionLine = "Version 1.0.0 fuer POSIX-Systeme";
#endif

struct Platform {
  Console& console;
  CommandRunner& commands;
  Folder& folder;
  InterpreterHandOver& handOver;
};

}  // namespace tw
