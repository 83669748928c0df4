// The type table, driven by the first bytes of real files: headers as the
// programs that write these formats put them, some cut short, and near
// misses that must not pass for pictures.
#include "scan/picture_type.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::scan {
namespace {

// The result points into the string and does not own it. A temporary argument is fine as long as
// the view is used within the same expression.
std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The size is given because these headers contain NUL bytes, at which a string built from the bare
// pointer would end.
std::string bytes(const char* text, std::size_t size) { return std::string(text, size); }

// An ISO base media `ftyp` box: size, "ftyp", major brand, minor version,
// compatible brands.
std::string ftyp(const std::string& major, const std::string& compatible, std::size_t declaredSize = 0) {
  // 16 is the size of the fixed part: four bytes each for size, "ftyp", major brand and minor
  // version. A declaredSize other than 0 is written instead and can end the box before the brands
  // do.
  const std::size_t size = declaredSize != 0 ? declaredSize : 16 + compatible.size();
  std::string box;
  // The size is stored with its highest byte first, so a box of 24 bytes starts with 00 00 00 18.
  for (int shift = 24; shift >= 0; shift -= 8) box += static_cast<char>(size >> shift & 0xFF);
  return box + "ftyp" + major + std::string(4, '\0') + compatible;
}

// A 1x1 PNG as image tools write it (signature, IHDR).
const std::string kPng = bytes(
    "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1F\x15\xC4\x89", 33);
// A camera's JPEG: SOI, APP1 Exif (no JFIF).
const std::string kExifJpeg = bytes("\xFF\xD8\xFF\xE1\x1C\x45" "Exif\x00\x00MM\x00\x2A\x00\x00\x00\x08", 20);
// Differs from the Exif header in the fourth byte, so a check for JPEG can rest on no more than
// the first three.
const std::string kJfifJpeg = bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01", 17);
const std::string kRawJpeg = bytes("\xFF\xD8\xFF\xDB\x00\x43\x00", 7);  // quantisation table first
const std::string kGif89 = bytes("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
const std::string kGif87 = bytes("GIF87a\x01\x00\x01\x00\x00\x00\x00", 13);
// The four bytes after "RIFF" are a length; the format's name follows at offset 8, which is what
// sets this apart from a WAVE file.
const std::string kWebp = bytes("RIFF\x24\x00\x00\x00WEBPVP8 \x18\x00\x00\x00", 20);
// BMP: file header, then the DIB header whose size says its version.
std::string bmp(unsigned headerSize) {
  // These 14 bytes are the file header, so the size of the DIB header starts at offset 14.
  std::string file = bytes("BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00", 14);
  // The lowest byte goes first, the other way round from the ftyp box: 40 becomes 28 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>(headerSize >> shift & 0xFF);
  return file + std::string(8, '\x01');
}
const std::string kTiffIntel = bytes("II\x2A\x00\x08\x00\x00\x00", 8);
const std::string kTiffMotorola = bytes("MM\x00\x2A\x00\x00\x00\x08", 8);
// BigTIFF has 43 where TIFF has 42, stored in the byte order that "II" or "MM" announces.
const std::string kBigTiffIntel = bytes("II\x2B\x00\x08\x00\x00\x00", 8);
const std::string kBigTiffMotorola = bytes("MM\x00\x2B\x00\x08\x00\x00", 8);
// The first four bytes are those of an Intel TIFF, so this raw file counts as kTiff by content.
// Its extension is refused for that type further down.
const std::string kCanonCr2 = bytes("II\x2A\x00\x10\x00\x00\x00" "CR\x02\x00", 12);
const std::string kJxlCodestream = bytes("\xFF\x0A\xFA\x1F", 4);
// The first 12 bytes are the signature box; cut to 11, the head must no longer be recognised.
const std::string kJxlBox = bytes("\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A\x00\x00\x00\x14" "ftypjxl ", 24);

// Pairs each accepted header with inputs that differ by little: one byte changed, cut just before
// the deciding part, or the same container with other content. For ftyp boxes the major brand
// decides first; with mif1 or msf1, a compatible brand avif or avis inside the box makes it AVIF,
// otherwise mif1 means HEIF.
TEST(PictureType, RealHeadersAndNearMisses) {
  static const struct {
    const char* what;
    std::string head;
    PictureType type;
  } cases[] = {
      {"Exif JPEG", kExifJpeg, PictureType::kJpeg},
      {"JFIF JPEG", kJfifJpeg, PictureType::kJpeg},
      {"JPEG, DQT first", kRawJpeg, PictureType::kJpeg},
      {"JPEG, 3 bytes", bytes("\xFF\xD8\xFF", 3), PictureType::kJpeg},
      {"JPEG cut to 2 bytes", bytes("\xFF\xD8", 2), PictureType::kUnknown},
      {"GIF89a", kGif89, PictureType::kGif},
      {"GIF87a", kGif87, PictureType::kGif},
      {"GIF88a", bytes("GIF88a\x01\x00", 8), PictureType::kUnknown},
      {"PNG", kPng, PictureType::kPng},
      {"PNG cut to 7 bytes", kPng.substr(0, 7), PictureType::kUnknown},
      {"PNG with a wrong line end", bytes("\x89PNG\n\n\x1A\n", 8), PictureType::kUnknown},
      {"WebP", kWebp, PictureType::kWebp},
      {"RIFF WAVE", bytes("RIFF\x24\x00\x00\x00WAVEfmt ", 16), PictureType::kUnknown},
      {"BMP cut before the header size", bmp(40).substr(0, 16), PictureType::kUnknown},
      {"TIFF Intel", kTiffIntel, PictureType::kTiff},
      {"TIFF Motorola", kTiffMotorola, PictureType::kTiff},
      {"BigTIFF Intel", kBigTiffIntel, PictureType::kTiff},
      {"BigTIFF Motorola", kBigTiffMotorola, PictureType::kTiff},
      {"TIFF of mixed byte order", bytes("IM\x2A\x00", 4), PictureType::kUnknown},
      {"Canon CR2 (TIFF-based raw)", kCanonCr2, PictureType::kTiff},
      {"JPEG XL codestream", kJxlCodestream, PictureType::kJxl},
      {"JPEG XL container", kJxlBox, PictureType::kJxl},
      {"JPEG XL box cut short", kJxlBox.substr(0, 11), PictureType::kUnknown},
      {"iPhone HEIC", ftyp("heic", "mif1heic"), PictureType::kHeif},
      {"HEIF heix", ftyp("heix", "mif1heix"), PictureType::kHeif},
      {"HEIF sequence hevc", ftyp("hevc", "msf1hevc"), PictureType::kHeif},
      {"HEIF heim", ftyp("heim", ""), PictureType::kHeif},
      {"HEIF heis", ftyp("heis", ""), PictureType::kHeif},
      {"HEIF hevx", ftyp("hevx", ""), PictureType::kHeif},
      {"mif1 with HEVC brands", ftyp("mif1", "mif1heic"), PictureType::kHeif},
      {"mif1 with no compatible brand", ftyp("mif1", ""), PictureType::kHeif},
      {"AVIF", ftyp("avif", "mif1miafMA1B"), PictureType::kAvif},
      {"AVIF sequence", ftyp("avis", "msf1avis"), PictureType::kAvif},
      {"mif1 naming avif", ftyp("mif1", "mif1avifmiaf"), PictureType::kAvif},
      {"msf1 naming avis", ftyp("msf1", "msf1miafavis"), PictureType::kAvif},
      // The box ends before "avif": the brand after it is no compatible one.
      {"mif1, avif behind the box", ftyp("mif1", "mif1avif", 20), PictureType::kHeif},
      {"MP4 video", ftyp("isom", "isomiso2avc1mp41"), PictureType::kUnknown},
      {"Canon CR3", ftyp("crx ", "crx isom"), PictureType::kUnknown},
      {"ftyp cut before the brand", ftyp("heic", "").substr(0, 10), PictureType::kUnknown},
      {"PDF", "%PDF-1.7\n", PictureType::kUnknown},
      {"text", "Einkaufsliste", PictureType::kUnknown},
      {"nothing", "", PictureType::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(pictureTypeOf(bytesOf(c.head)), c.type) << c.what;
}

TEST(PictureType, BmpOnlyWithAKnownHeaderSize) {
  // Sizes below 200 fit in the lowest of the four bytes. Trying them all shows that neighbours
  // such as 39 and 41 are refused, so two letters "BM" at the start of some other file are not
  // enough.
  for (unsigned size = 0; size < 200; ++size) {
    const bool known = size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 ||
                       size == 108 || size == 124;
    EXPECT_EQ(pictureTypeOf(bytesOf(bmp(size))), known ? PictureType::kBmp : PictureType::kUnknown) << size;
  }
}

// Only the first 64 bytes are looked at: a brand beyond them is not seen.
TEST(PictureType, CompatibleBrandsAreReadAsFarAsTheHeadGoes) {
  std::string filler;
  // 20 brands of four bytes put "avif" at offset 16 + 80 = 96, behind the cut at 64. The box still
  // declares 100 bytes, so the search has to stop at the end of the head, not at the declared end.
  for (int i = 0; i < 20; ++i) filler += "miaf";
  const std::string head = ftyp("mif1", filler + "avif").substr(0, 64);
  EXPECT_EQ(pictureTypeOf(bytesOf(head)), PictureType::kHeif);
  // With 40 bytes of filler "avif" stands at offset 56 and ends at 60, inside the 64 bytes, so the
  // same kind of box is now AVIF.
  EXPECT_EQ(pictureTypeOf(bytesOf(ftyp("mif1", filler.substr(0, 40) + "avif"))), PictureType::kAvif);
}

// For each type there is one extension a file is given and a set that is accepted as right,
// compared without regard to letter case. The sets may overlap: "heif" is right for both HEIF and
// AVIF, but "heic" is not right for AVIF.
TEST(PictureType, RightExtensionsAndWhatAFileIsGiven) {
  static const struct {
    PictureType type;
    const char* word;
    const char* extension;
    std::vector<const char*> right;
    std::vector<const char*> wrong;
  } cases[] = {
      {PictureType::kJpeg, "jpeg", "jpg", {"jpg", "JPG", "jpeg", "Jpeg", "jpe", "jfif", "JFIF"}, {"gif", "jpgx", "jp"}},
      {PictureType::kGif, "gif", "gif", {"gif", "GIF"}, {"jpg", "giff"}},
      {PictureType::kPng, "png", "png", {"png", "PNG"}, {"jpg"}},
      {PictureType::kWebp, "webp", "webp", {"webp", "WEBP"}, {"web"}},
      {PictureType::kBmp, "bmp", "bmp", {"bmp"}, {"dib"}},
      {PictureType::kTiff, "tiff", "tif", {"tif", "tiff", "TIF"}, {"cr2", "nef", "dng"}},
      {PictureType::kHeif, "heif", "heic", {"heic", "HEIC", "heif", "hif"}, {"avif"}},
      {PictureType::kAvif, "avif", "avif", {"avif", "heif", "HEIF"}, {"heic"}},
      {PictureType::kJxl, "jxl", "jxl", {"jxl"}, {"jpg"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typeWord(c.type), c.word);
    EXPECT_EQ(newExtension(c.type), c.extension) << c.word;
    // The extension given must itself count as right, or a file just renamed would be found wrong
    // again.
    EXPECT_TRUE(isRightExtension(c.type, newExtension(c.type))) << c.word;
    for (const char* e : c.right) {
      EXPECT_TRUE(isRightExtension(c.type, e)) << c.word << " " << e;
      EXPECT_TRUE(isPictureExtension(e)) << e;
    }
    // Some of these belong to another picture type and some to none, so isPictureExtension() is
    // not asked about them here.
    for (const char* e : c.wrong) EXPECT_FALSE(isRightExtension(c.type, e)) << c.word << " " << e;
  }
  // Words are compared whole: "jp" and "jpgx" do not pass for "jpg". The raw extension "cr2" is no
  // picture extension either, although such content is recognised as TIFF.
  for (const char* e : {"", "cr2", "CR2", "xmp", "json", "txt", "pdf", "jpgx", "jp", "tiff2"})
    EXPECT_FALSE(isPictureExtension(e)) << e;
  // Content of unknown type has no right extension.
  EXPECT_FALSE(isRightExtension(PictureType::kUnknown, "jpg"));
}

// HTML is found behind a byte order mark and white space, in either letter case, and takes
// precedence over text, which it also is. Text has to be valid UTF-8 without binary bytes; a
// character cut off by the end of the head is forgiven, but a Latin-1 byte in the middle is not.
// Empty content is kNone, not text.
TEST(PlainKind, WhatUnknownContentPlainlyIs) {
  static const struct {
    std::string head;
    PlainKind kind;
  } cases[] = {
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3", PlainKind::kPdf},
      {bytes("PK\x03\x04\x14\x00\x00\x00", 8), PlainKind::kZip},
      {bytes("PK\x05\x06\x00\x00", 6), PlainKind::kZip},
      {"<!DOCTYPE html>\n<html lang=\"de\">", PlainKind::kHtml},
      {"\xEF\xBB\xBF  \r\n<HTML><head>", PlainKind::kHtml},
      {"<head><title>x", PlainKind::kHtml},
      {"Einkaufsliste\r\nMilch\tBrot", PlainKind::kText},
      {"Gr\xC3\xBC\xC3\x9F" "e", PlainKind::kText},
      {"cut in a character \xC3", PlainKind::kText},
      {bytes("binary\x00\x01", 8), PlainKind::kNone},
      {"Latin-1 \xE9t\xE9", PlainKind::kNone},
      {bytes("\x7F" "ELF\x02\x01", 6), PlainKind::kNone},
      {"", PlainKind::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(plainKindOf(bytesOf(c.head)), c.kind) << c.head;
}

}  // namespace
}  // namespace tw::scan
