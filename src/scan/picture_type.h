// The type table of the extended check: what the first bytes of a file say
// it is, and which extensions are right for that. Pure code, no file access.
//
// Two kinds of extension are right for a type. A picture extension (jpg,
// png, svg ...) gets every rule of the check: a file under one that holds
// another type of the table is renamed. A kept extension (the raw photos'
// dng and nef, cr3, the videos' mp4 and mov) is only looked at: a file
// under one is in order when its content fits, and otherwise skipped,
// never renamed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tw::scan {

enum class PictureType {
  kJpeg,
  kGif,
  kPng,
  kWebp,
  kBmp,
  kTiff,
  kHeif,
  kAvif,
  kJxl,
  kJp2,
  kJpm,
  kMj2,
  kJ2k,
  kIco,
  kCur,
  kPsd,
  kPsb,
  kSvg,
  kCr2,
  kCr3,
  kMp4,
  kMov,
  kWebm,
  kMkv,
  kUnknown,
};

// The most of a file's start any rule looks at: the probe reads 64 bytes,
// and up to this many when wantsLongerHead says so.
inline constexpr std::size_t kLongestHead = 4096;

// The type a file's first bytes show. `head`: the bytes read from the
// file's start; `fileSize`: the size of the whole file, which some rules
// hold a length against (an ICO's image, a QuickTime box).
PictureType pictureTypeOf(std::span<const unsigned char> head, std::uint64_t fileSize);
// The same of a file that is `head` and nothing more.
inline PictureType pictureTypeOf(std::span<const unsigned char> head) { return pictureTypeOf(head, head.size()); }

// True when the first bytes of a file (64 of a longer file) begin a case
// whose rule needs more of it: an `ftyp` box longer than they are, an EBML
// header, an ICO or CUR header, a QuickTime box without `ftyp`, or text
// that begins with '<' (after white space and a byte order mark). The
// probe then reads up to kLongestHead bytes in all, on the same open file.
bool wantsLongerHead(std::span<const unsigned char> head, std::uint64_t fileSize);

// The word for the type in JSON ("jpeg" ... "mkv", "unknown").
std::string_view typeWord(PictureType type);
// The name of the type for people ("JPEG", "WebP", "MP4 video" ...), as
// the catalogues' msgid: tr() gives it in the user's language.
std::string_view typeLabel(PictureType type);
// The extension a file of the type is given, in small letters ("jpg").
std::string_view newExtension(PictureType type);
// True when `extension` (without its dot, letters A-Z without regard to
// case) is right for a file of the type, a picture or a kept extension.
bool isRightExtension(PictureType type, std::string_view extension);
// True when `extension` is a picture extension of the table: a file under
// it is renamed when it holds another type.
bool isPictureExtension(std::string_view extension);
// True when `extension` is right for one of the table's types, a picture
// or a kept one: the files a folder walk checks.
bool isCheckedExtension(std::string_view extension);

// What a file of unknown content plainly is, when that is plain.
enum class PlainKind { kNone, kText, kPdf, kZip, kHtml };
PlainKind plainKindOf(std::span<const unsigned char> head);
std::string_view plainKindWord(PlainKind kind);   // "text", "pdf", "zip", "html"; empty for kNone
std::string_view plainKindLabel(PlainKind kind);  // "text", "PDF", "ZIP", "HTML" (msgids); empty for kNone

}  // namespace tw::scan
