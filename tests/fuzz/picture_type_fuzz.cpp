// The extended check's type table on arbitrary bytes: every file's first
// bytes give one type, the same each time; a known type has its words, and
// the name a file of it is given has an extension right for it, in either
// letter case; extensions are compared without regard to case A-Z; what a
// file of unknown content plainly is has its words, or none.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "core/ascii_case.h"
#include "scan/names.h"
#include "scan/picture_type.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: '%.*s'\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tw::scan;
  const std::span<const unsigned char> bytes(data, size);
  const PictureType type = pictureTypeOf(bytes);
  if (pictureTypeOf(bytes) != type) fail("a second look gives another type", typeWord(type));
  // Every shorter start of the file is looked at safely too.
  for (std::size_t length = 0; length < size && length < 80; length += 7) (void)pictureTypeOf(bytes.first(length));

  const std::string_view asText(reinterpret_cast<const char*>(data), size);
  if (type != PictureType::kUnknown) {
    if (typeWord(type).empty() || typeWord(type) == "unknown" || typeLabel(type).empty())
      fail("a known type without its words", typeWord(type));
    const std::string_view extension = newExtension(type);
    if (extension.empty() || !isRightExtension(type, extension) || !isRightExtension(type, tw::upperAscii(extension)))
      fail("the new extension is not right for its type", extension);
    // A name of the input's bytes, renamed for the type.
    const std::string name = std::string(asText.substr(0, 40)) + "x.Jpg";
    const std::string renamed = renamedName(name, type);
    const auto renamedExtension = extensionOf(renamed);
    if (!renamedExtension || !isRightExtension(type, *renamedExtension)) fail("a renamed name's extension", renamed);
    if (renamed.substr(0, renamed.size() - renamedExtension->size()) != name.substr(0, name.size() - 3))
      fail("the rest of a renamed name changed", renamed);
  } else if (typeWord(type) != "unknown") {
    fail("the unknown type's word", typeWord(type));
  }

  // The input's first bytes as an extension: right or not in any case.
  const std::string_view extension = asText.substr(0, 12);
  const bool right = isRightExtension(type, extension);
  if (isRightExtension(type, tw::upperAscii(extension)) != right || isRightExtension(type, tw::lowerAscii(extension)) != right)
    fail("an extension's letter case decides", extension);
  if (right && !isPictureExtension(extension)) fail("a right extension that no walk checks", extension);

  const PlainKind plain = plainKindOf(bytes);
  if (plainKindWord(plain).empty() != (plain == PlainKind::kNone) ||
      plainKindLabel(plain).empty() != (plain == PlainKind::kNone))
    fail("plain content without its words", plainKindWord(plain));
  return 0;
}
