// The type table of the extended check: what the first bytes of a file say
// it is, and which extensions are right for that. Pure code, no file access.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tw::scan {

enum class PictureType { kJpeg, kGif, kPng, kWebp, kBmp, kTiff, kHeif, kAvif, kJxl, kUnknown };

// The type the first bytes of a file show (up to the first 64 are looked
// at; fewer, when the file is shorter).
PictureType pictureTypeOf(std::span<const unsigned char> head);

// The word for the type in JSON ("jpeg" ... "jxl", "unknown").
std::string_view typeWord(PictureType type);
// The name of the type for people ("JPEG", "WebP", "JPEG XL" ...).
std::string_view typeLabel(PictureType type);
// The extension a file of the type is given, in small letters ("jpg").
std::string_view newExtension(PictureType type);
// True when `extension` (without its dot, letters A-Z without regard to
// case) is right for a file of the type.
bool isRightExtension(PictureType type, std::string_view extension);
// True when `extension` is right for one of the table's types: the files a
// folder walk checks.
bool isPictureExtension(std::string_view extension);

// What a file of unknown content plainly is, when that is plain.
enum class PlainKind { kNone, kText, kPdf, kZip, kHtml };
PlainKind plainKindOf(std::span<const unsigned char> head);
std::string_view plainKindWord(PlainKind kind);   // "text", "pdf", "zip", "html"; empty for kNone
std::string_view plainKindLabel(PlainKind kind);  // "Text", "PDF", "ZIP", "HTML"; empty for kNone

}  // namespace tw::scan
