// Between the Windows keyboard watch and the command runner: while the
// interpreter runs, Ctrl-C belongs to it.
#pragma once

namespace tw {

// While one exists, Ctrl-C and Ctrl-Break end the interpreter the program
// waits for (every process of the console receives them), and the program
// itself does not take them as an interruption.
class KeysToChild {
 public:
  KeysToChild();
  ~KeysToChild();
  KeysToChild(const KeysToChild&) = delete;
  KeysToChild& operator=(const KeysToChild&) = delete;
};

}  // namespace tw
