// Where the bytes of one key end. A terminal sends most keys as one byte,
// but arrow and function keys as an escape sequence (ESC [ A, ESC O P,
// ESC [ 1 5 ~), Alt with a key as ESC before that key, and a letter beyond
// ASCII as its UTF-8 bytes. Reading only the first byte of such a key
// would leave the rest to whatever reads the terminal next.
#pragma once

#include <string_view>

namespace tw {

// True when `bytes`, read one by one since a key was pressed, are the whole
// of that key; false while more of it is due. A lone ESC is never whole by
// its bytes: it is the Escape key only when nothing follows it soon. A
// byte that cannot continue the key it is in ends that key with it.
bool isWholeKey(std::string_view bytes);

}  // namespace tw
