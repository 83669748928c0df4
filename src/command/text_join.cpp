/*
 * Cuts text at its end-of-file mark; without one, find's npos makes substr keep everything.
 */
#include "command/text_join.h"

namespace tw::command {

std::string_view textPart(std::string_view source) { return source.substr(0, source.find(kEndOfFileMark)); }

}  // namespace tw::command
