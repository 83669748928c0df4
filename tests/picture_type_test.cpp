// The type table, driven by the first bytes of real files: headers as the
// programs that write these formats put them, some cut short, and near
// misses that must not pass for pictures.
#include "scan/picture_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tw::scan {
namespace {

// The span points into `text` and copies nothing, so the string must outlive it. The calls that
// pass a temporary, such as `bytesOf(bmp(size))`, use the span within the same full expression,
// before the temporary is destroyed; a span kept in a variable would dangle.
std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The length is passed because a string built from a plain `const char*` ends at the first NUL,
// and most headers here hold some. It is counted by hand and may reach at most the literal's own
// terminating NUL; a larger count reads past the array.
std::string bytes(const char* text, std::size_t size) { return std::string(text, size); }

// An ISO base media `ftyp` box: size, "ftyp", major brand, minor version,
// compatible brands.
std::string ftyp(const std::string& major, const std::string& compatible, std::size_t declaredSize = 0) {
  // Without a declared size the box tells the truth: 4 bytes of size, 4 of type, 4 of major brand
  // and 4 of version make 16, then the compatible brands. A declared size changes the number
  // written and not the bytes: `ftyp("mif1", "mif1avif", 20)` builds 24 bytes whose box ends after
  // the first compatible brand.
  const std::size_t size = declaredSize != 0 ? declaredSize : 16 + compatible.size();
  std::string box;
  // The shift binds tighter than the mask, so this takes one byte per round, highest first: a size
  // of 24 becomes 00 00 00 18.
  for (int shift = 24; shift >= 0; shift -= 8) box += static_cast<char>(size >> shift & 0xFF);
  // The four NULs are the minor version. Both brand arguments are appended unpadded, so a short
  // brand needs its spaces written out, as in "qt  " and "M4V ", or what follows moves out of
  // place.
  return box + "ftyp" + major + std::string(4, '\0') + compatible;
}

// Writes the low `bytes` bytes of the value, highest first, and drops whatever lies above them:
// `bigEndian(16, 2)` gives 00 10. The count must stay within 1 to 8, the width of the value.
// Inside this function the parameter hides the helper `bytes()`.
std::string bigEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
  return out;
}
// The mirror of `bigEndian`, lowest byte first, with the same limits: `littleEndian(22, 4)` gives
// 16 00 00 00.
std::string littleEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int shift = 0; shift < 8 * bytes; shift += 8) out += static_cast<char>(value >> shift & 0xFF);
  return out;
}

// JPEG 2000: the signature box, then `ftyp` with its brand.
std::string jp2(const std::string& brand) {
  // The literal is split before "ftyp" because a hex escape takes as many hex digits as follow,
  // and the f would join \x14. Its 20 bytes are the 12-byte signature box and the next box's size
  // and type. That box declares 0x14, which is 20: 8 bytes of header, the brand, 4 bytes of
  // version and the brand again as the compatible one.
  return bytes("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A\x00\x00\x00\x14" "ftyp", 20) + brand + std::string(4, '\0') + brand;
}

// An icon file (`kind` 1) or cursor (2) of one image: header, the entry, and
// the image at `offset` (its first bytes `data`, then filler to `size`).
struct Icon {
  int kind = 1;
  // The number written in the file header. `icon` writes a single entry whatever it says, so a
  // count of 2 needs an offset that leaves room for the second.
  unsigned count = 1;
  // The entry's fourth byte, written as a single char.
  int reserved = 0;
  unsigned planes = 1;
  unsigned bits = 32;
  // The image's length as the entry states it. It also sets the file's length when `fileSize` is
  // 0, so an image of no bytes needs `fileSize` as well.
  std::uint32_t size = 40;
  // 22 is the first byte behind a 6-byte header and one 16-byte entry, the earliest place for the
  // image of a one-image file.
  std::uint32_t offset = 22;
  // A little-endian 40, the size with which a BMP image's DIB header begins.
  std::string data = bytes("\x28\x00\x00\x00", 4);
  std::size_t fileSize = 0;  // 0: offset + size
};
// Builds the file front to back, so that a default `Icon` is a valid file of 62 bytes, with the
// image at 22 and 40 bytes long. The rows then spoil one value at a time.
std::string icon(const Icon& i) {
  std::string file = bytes("\x00\x00", 2) + littleEndian(i.kind, 2) + littleEndian(i.count, 2);
  file += bytes("\x10\x10\x00", 3) + static_cast<char>(i.reserved) + littleEndian(i.planes, 2) + littleEndian(i.bits, 2);
  file += littleEndian(i.size, 4) + littleEndian(i.offset, 4);
  // Pads with NULs up to the image. The `max` keeps the header and the entry whole when the offset
  // points inside them: with offset 20 the data still lands at byte 22, while the entry claims 20.
  file.resize(std::max<std::size_t>(file.size(), i.offset), '\0');
  file += i.data;
  // This may cut as well as fill: a `fileSize` of 50 ends the default image 12 bytes early, and
  // with size 0 and no `fileSize` the file would end at its offset, the data lost.
  file.resize(i.fileSize != 0 ? i.fileSize : std::size_t{i.offset} + i.size, '\x55');
  return file;
}

// A Photoshop header: version, channels, depth, colour mode.
std::string psd(unsigned version, unsigned channels, unsigned depth, unsigned mode, char reserved = '\0') {
  // The caller's reserved byte is the last of six, so a check that looks at just the first of them
  // misses it. Height and width are both 16, and the fields up to the colour mode take 26 bytes.
  // The rows step over both ends of the channel range: 1 and 56 pass, 0 and 57 do not.
  return "8BPS" + bigEndian(version, 2) + std::string(5, '\0') + reserved + bigEndian(channels, 2) +
         bigEndian(16, 4) + bigEndian(16, 4) + bigEndian(depth, 2) + bigEndian(mode, 2) + std::string(8, '\0');
}

// A box: its 32-bit size, its type, what it holds.
std::string box(std::uint32_t size, const std::string& type, const std::string& content = "") {
  // The size is written as given and never compared with the content, which lets a row declare a
  // box longer than its bytes. A size of 1 says that a 64-bit size follows the type; the caller
  // puts it at the start of the content.
  return bigEndian(size, 4) + type + content;
}

// An EBML header as Matroska muxers write it, its size in `sizeBytes`
// bytes, with the DocType `docType`.
std::string ebml(const std::string& docType, int sizeBytes = 1) {
  // Four elements of 4 bytes stand before the DocType: a two-byte ID, the size 0x81 for one byte,
  // and that byte. A reader has to step over them by their sizes to reach the DocType.
  std::string body = bytes("\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04\x42\xF3\x81\x08", 16);
  // A size in one byte carries its marker in the top bit: "webm" gives 0x84. This holds up to 126
  // characters, since 0xFF stands for an unknown size.
  body += bytes("\x42\x82", 2) + static_cast<char>(0x80 | docType.size()) + docType;
  body += bytes("\x42\x87\x81\x04\x42\x85\x81\x02", 8);
  // For "webm" the body is 16 + 7 + 8 = 31 bytes, so the short form is 0x9F. Any other `sizeBytes`
  // than 1 gives the 8-byte form, a 0x01 marker and seven bytes of value: for "matroska", 35
  // bytes, it ends in 0x23.
  std::string size = sizeBytes == 1 ? std::string(1, static_cast<char>(0x80 | body.size()))
                                    : "\x01" + bigEndian(body.size(), 7);
  // The header is followed by the start of the next element and some NULs, so the DocType is not
  // the last thing in the head and a reader has to stop at the header's declared end.
  return "\x1A\x45\xDF\xA3" + size + body + bytes("\x18\x53\x80\x67\x01", 5) + std::string(20, '\0');
}

// It declares the default namespace and so binds no prefix; the prefixed row writes its own
// `xmlns:s`. Near misses such as `<svgx` carry this too, so that the element's name alone makes
// them fail.
const std::string kSvgNamespace = "xmlns=\"http://www.w3.org/2000/svg\"";

// A 1x1 PNG as image tools write it (signature, IHDR).
const std::string kPng = bytes(
    "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1F\x15\xC4\x89", 33);
// A camera's JPEG: SOI, APP1 Exif (no JFIF).
const std::string kExifJpeg = bytes("\xFF\xD8\xFF\xE1\x1C\x45" "Exif\x00\x00MM\x00\x2A\x00\x00\x00\x08", 20);
// The 17th byte is the literal's terminating NUL: 16 are written out, and the count takes in the
// one behind them.
const std::string kJfifJpeg = bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01", 17);
const std::string kRawJpeg = bytes("\xFF\xD8\xFF\xDB\x00\x43\x00", 7);  // quantisation table first
const std::string kGif89 = bytes("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
const std::string kGif87 = bytes("GIF87a\x01\x00\x01\x00\x00\x00\x00", 13);
// The sizes agree with each other: RIFF declares 0x24, 36 bytes after its first 8, which are
// "WEBP", the 8-byte chunk header and the chunk's 0x18, 24 bytes. The head stops after the chunk
// header, as a short read would.
const std::string kWebp = bytes("RIFF\x24\x00\x00\x00WEBPVP8 \x18\x00\x00\x00", 20);
// BMP: file header, then the DIB header whose size says its version.
std::string bmp(unsigned headerSize) {
  // The first 14 bytes stay the same for any header size, so the number at byte 14 is the one
  // thing that varies between the BMP cases.
  std::string file = bytes("BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00", 14);
  // The DIB header's size goes in as four bytes, lowest first, at bytes 14 to 17. The row that
  // cuts the file to 16 bytes therefore splits this number in half.
  for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>(headerSize >> shift & 0xFF);
  return file + std::string(8, '\x01');
}
// "II" announces little-endian numbers and "MM" big-endian ones, so the 42 after it is 2A 00 here
// and 00 2A in the Motorola header. The mixed row has neither mark.
const std::string kTiffIntel = bytes("II\x2A\x00\x08\x00\x00\x00", 8);
const std::string kTiffMotorola = bytes("MM\x00\x2A\x00\x00\x00\x08", 8);
// BigTIFF has 43 where TIFF has 42, and then the width of its offsets, 8.
const std::string kBigTiffIntel = bytes("II\x2B\x00\x08\x00\x00\x00", 8);
const std::string kBigTiffMotorola = bytes("MM\x00\x2B\x00\x08\x00\x00", 8);
// A valid TIFF start with "CR" and 2 at byte 8, so the CR2 rule has to win over the plain TIFF
// rule. With 3 in place of the 2 the row falls back to TIFF. The literal is split because C is a
// hex digit and would join the \x00 before it.
const std::string kCanonCr2 = bytes("II\x2A\x00\x10\x00\x00\x00" "CR\x02\x00", 12);
const std::string kJxlCodestream = bytes("\xFF\x0A\xFA\x1F", 4);
// The 12-byte signature box and the first 12 bytes of an `ftyp` box that declares 20. Cut to 11
// bytes the signature lacks its last byte and the file is unknown.
const std::string kJxlBox = bytes("\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A\x00\x00\x00\x14" "ftypjxl ", 24);

TEST(PictureType, RealHeadersAndNearMisses) {
  static const struct {
    const char* what;
    // A `std::string` rather than a `const char*`, because the heads contain NULs and their length
    // is part of the case.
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
      {"Canon CR2 (TIFF-based raw)", kCanonCr2, PictureType::kCr2},
      {"TIFF with another maker's word at byte 8", bytes("II\x2A\x00\x10\x00\x00\x00" "CR\x03\x00", 12), PictureType::kTiff},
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
      {"mif2 with HEVC brands", ftyp("mif2", "mif2heic"), PictureType::kHeif},
      {"Canon CR3", ftyp("crx ", "crx isom"), PictureType::kCr3},
      {"ftyp cut before the brand", ftyp("heic", "").substr(0, 10), PictureType::kUnknown},
      {"PDF", "%PDF-1.7\n", PictureType::kUnknown},
      {"text", "Einkaufsliste", PictureType::kUnknown},
      {"nothing", "", PictureType::kUnknown},
  };
  // EXPECT rather than ASSERT: a failing row is reported by its name and the rows after it still
  // run.
  for (const auto& c : cases) EXPECT_EQ(pictureTypeOf(bytesOf(c.head)), c.type) << c.what;
}

// The rows of today's web stand-ins, camera raws and videos, each with the
// near misses its rule is tight against.
TEST(PictureType, StandInsRawsAndVideosAndTheirNearMisses) {
  Icon png;
  // Assigned as a plain literal, which works because the PNG signature has no NUL in it.
  png.data = "\x89PNG\r\n\x1A\n";
  Icon cursor;
  cursor.kind = 2;
  // The same two fields with values an icon is refused for: 2 planes or 3 bits make an ICO
  // unknown, while 7 and 9 must pass in a cursor.
  cursor.planes = 7;  // a cursor's hot spot, not planes and bits
  cursor.bits = 9;
  // Each of these starts as the valid default and departs from it in one respect, so a failing row
  // points to one rule.
  Icon noImage, reserved, planes, bits, emptyImage, insideEntries, pastTheEnd, otherData, twoImages, dataBeyond;
  noImage.count = 0;
  reserved.reserved = 1;
  planes.planes = 2;
  bits.bits = 3;
  emptyImage.size = 0;
  // Without this the file would end at byte 22, right at the offset. With 60 bytes there is data
  // where the entry points, and the size of 0 is the fault under test.
  emptyImage.fileSize = 60;
  insideEntries.offset = 20;
  // The image would run from 22 to 62, 12 bytes past this end.
  pastTheEnd.fileSize = 50;
  otherData.data = "JUNK";
  // 38 is 6 + 2 * 16. The default offset of 22 now falls into the second entry's room.
  twoImages.count = 2;  // its images start at 38 at the earliest
  Icon twoImagesRight = twoImages;
  // The copy is taken after the count is set, so it differs from `twoImages` by its offset alone.
  // Its second entry consists of the NULs that `icon` pads with, and the file still counts as an
  // icon.
  twoImagesRight.offset = 38;
  dataBeyond.offset = 5000;  // not read: only where it points is checked
  // The same word makes `otherData` unknown at byte 22; at byte 5000 it must not matter.
  dataBeyond.data = "JUNK";
  // The inline svg element has its namespace and would pass as a root element, so this row fails
  // if the search goes beyond the first element.
  const std::string html = "<!DOCTYPE html>\n<html><body><svg " + kSvgNamespace + "></svg></body></html>";
  // The header of a movie header box of 0x6C, 108 bytes. The first QuickTime row declares 8 + 108
  // for its `moov` and supplies that many bytes: 8 of header, these 8 and 100 NULs.
  static const std::string kQtHead = bytes("\x00\x00\x00\x6Cmvhd", 8);
  // The table is static but built from locals such as `html` and the icons; that holds because
  // `head` owns a copy of its bytes. The `ftyp` rows of 4,096 and 4,100 bytes contain the same 16
  // bytes and differ in the declared size alone, which puts the limit between them.
  static const struct {
    const char* what;
    // Some rows patch a valid head in place. Byte 16 of a JPEG 2000 head is the type of its second
    // box. Byte 4 of an EBML head is its one-byte size: 0x90 declares 16 bytes, which end just
    // before the DocType, and 0xFF declares an unknown size.
    std::string head;
    PictureType type;
  } cases[] = {
      {"JP2", jp2("jp2 "), PictureType::kJp2},
      {"JPX", jp2("jpx "), PictureType::kJp2},
      {"JPH", jp2("jph "), PictureType::kJp2},
      {"JPM", jp2("jpm "), PictureType::kJpm},
      {"Motion JPEG 2000", jp2("mjp2"), PictureType::kMj2},
      {"JPEG 2000 codestream", bytes("\xFF\x4F\xFF\x51\x00\x2F\x00\x00", 8), PictureType::kJ2k},
      {"JPEG 2000 signature, other brand", jp2("abcd"), PictureType::kUnknown},
      {"JPEG 2000 signature, no ftyp", jp2("jp2 ").replace(16, 4, "free"), PictureType::kUnknown},
      {"codestream without its SIZ marker", bytes("\xFF\x4F\xFF\x52", 4), PictureType::kUnknown},
      {"ICO of a BMP image", icon(Icon{}), PictureType::kIco},
      {"ICO of a PNG image", icon(png), PictureType::kIco},
      {"CUR", icon(cursor), PictureType::kCur},
      {"ICO of two images", icon(twoImagesRight), PictureType::kIco},
      {"ICO, its image beyond 4 KiB", icon(dataBeyond), PictureType::kIco},
      {"ICO without an image", icon(noImage), PictureType::kUnknown},
      {"ICO, reserved byte set", icon(reserved), PictureType::kUnknown},
      {"ICO of two planes", icon(planes), PictureType::kUnknown},
      {"ICO of 3 bits", icon(bits), PictureType::kUnknown},
      {"ICO, an image of no bytes", icon(emptyImage), PictureType::kUnknown},
      {"ICO, image within the entries", icon(insideEntries), PictureType::kUnknown},
      {"ICO, image past the end", icon(pastTheEnd), PictureType::kUnknown},
      {"ICO, image of no known start", icon(otherData), PictureType::kUnknown},
      {"ICO of two images, one entry's room", icon(twoImages), PictureType::kUnknown},
      {"PSD", psd(1, 3, 8, 3), PictureType::kPsd},
      {"PSB", psd(2, 4, 16, 4), PictureType::kPsb},
      {"PSD, bitmap", psd(1, 1, 1, 0), PictureType::kPsd},
      {"PSD, Lab of 56 channels", psd(1, 56, 32, 9), PictureType::kPsd},
      {"PSD version 3", psd(3, 3, 8, 3), PictureType::kUnknown},
      {"PSD, reserved byte set", psd(1, 3, 8, 3, '\x01'), PictureType::kUnknown},
      {"PSD of no channel", psd(1, 0, 8, 3), PictureType::kUnknown},
      {"PSD of 57 channels", psd(1, 57, 8, 3), PictureType::kUnknown},
      {"PSD of depth 7", psd(1, 3, 7, 3), PictureType::kUnknown},
      {"PSD, colour mode 5", psd(1, 3, 8, 5), PictureType::kUnknown},
      {"SVG", "<svg " + kSvgNamespace + " width=\"1\"/>", PictureType::kSvg},
      {"SVG after a BOM, a declaration, a comment and a DOCTYPE",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- Illustrator -->\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
       "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg version=\"1.1\"\n " + kSvgNamespace + ">",
       PictureType::kSvg},
      {"SVG, DOCTYPE with an internal subset",
       "<!DOCTYPE svg [ <!ENTITY ns \"a>b\"> ]>\t<svg " + kSvgNamespace + ">", PictureType::kSvg},
      {"SVG, prefixed", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\">", PictureType::kSvg},
      {"SVG, its tag cut where the read ended", "<svg " + kSvgNamespace + " viewBox=\"0 0", PictureType::kSvg},
      {"SVG without its namespace", "<svg width=\"1\"><g/></svg>", PictureType::kUnknown},
      {"SVG namespace only inside", "<svg><g " + kSvgNamespace + "/></svg>", PictureType::kUnknown},
      {"an element svgx", "<svgx " + kSvgNamespace + ">", PictureType::kUnknown},
      {"two prefixes", "<a:b:svg " + kSvgNamespace + ">", PictureType::kUnknown},
      {"HTML page with an inline SVG", html, PictureType::kUnknown},
      {"DOCTYPE html, then svg", "<!DOCTYPE html><svg " + kSvgNamespace + ">", PictureType::kUnknown},
      {"text before the element", "Logo: <svg " + kSvgNamespace + ">", PictureType::kUnknown},
      {"comment never closed", "<!-- <svg " + kSvgNamespace + ">", PictureType::kUnknown},
      {"a control byte in the text", "<svg " + kSvgNamespace + ">\x01", PictureType::kUnknown},
      {"MP4 isom", ftyp("isom", "isomiso2avc1mp41"), PictureType::kMp4},
      {"MP4 mp42", ftyp("mp42", "isom"), PictureType::kMp4},
      {"MP4 iso5 (DASH)", ftyp("iso5", "iso6mp41"), PictureType::kMp4},
      {"M4V", ftyp("M4V ", "M4V M4A mp42isom"), PictureType::kMp4},
      {"3GP", ftyp("3gp5", "3gp5isom"), PictureType::kMp4},
      {"3G2", ftyp("3g2c", ""), PictureType::kMp4},
      {"XAVC", ftyp("XAVC", ""), PictureType::kMp4},
      {"another brand, MP4 by its compatible ones", ftyp("abcd", "abcdmp42"), PictureType::kMp4},
      {"iso1, no compatible brand", ftyp("iso1", ""), PictureType::kUnknown},
      {"3gp3", ftyp("3gp3", ""), PictureType::kUnknown},
      {"3g2d", ftyp("3g2d", ""), PictureType::kUnknown},
      {"M4A audio with isom", ftyp("M4A ", "M4A mp42isom"), PictureType::kUnknown},
      {"F4B audio with isom", ftyp("F4B ", "isom"), PictureType::kUnknown},
      {"QuickTime", ftyp("qt  ", "qt  "), PictureType::kMov},
      {"ftyp of 12 bytes", ftyp("isom", "", 12), PictureType::kUnknown},
      {"ftyp of 18 bytes", ftyp("isom", "isom", 18), PictureType::kUnknown},
      {"ftyp of 4,100 bytes", ftyp("isom", "", 4100), PictureType::kUnknown},
      {"ftyp of 4,096 bytes", ftyp("isom", "", 4096), PictureType::kMp4},
      {"old QuickTime: moov, mvhd", box(8 + 108, "moov", kQtHead) + std::string(100, '\0'), PictureType::kMov},
      {"old QuickTime: moov of a 64-bit size",
       box(1, "moov", bigEndian(16 + 16, 8) + kQtHead) + std::string(8, '\0'), PictureType::kMov},
      {"old QuickTime: wide, mdat", box(8, "wide") + box(16, "mdat") + std::string(8, '\0'), PictureType::kMov},
      {"old QuickTime: free, moov", box(12, "free", "1234") + box(16, "moov") + std::string(8, '\0'),
       PictureType::kMov},
      {"old QuickTime: pnot, ftyp", box(20, "pnot", std::string(12, '\0')) + box(8, "ftyp"), PictureType::kMov},
      {"moov of another first child", box(24, "moov", bigEndian(16, 4) + "abcd" + std::string(8, '\0')),
       PictureType::kUnknown},
      {"moov larger than the file", box(1000, "moov", kQtHead), PictureType::kUnknown},
      {"wide of 16 bytes", box(16, "wide", std::string(8, '\0')) + box(8, "mdat"), PictureType::kUnknown},
      {"skip, then no box of a movie", box(8, "skip") + box(8, "abcd"), PictureType::kUnknown},
      {"free, its end not read", box(5000, "free") + std::string(56, '\0'), PictureType::kUnknown},
      {"mdat first", box(0, "mdat", std::string(20, '\0')), PictureType::kUnknown},
      {"a text beginning \"For free\"", "For free: Kuchen im Pausenraum\n", PictureType::kUnknown},
      {"a text \"100%free\"", "100%free parking\n", PictureType::kUnknown},
      {"WebM", ebml("webm"), PictureType::kWebm},
      {"Matroska", ebml("matroska"), PictureType::kMkv},
      {"Matroska, header size of 8 bytes", ebml("matroska", 8), PictureType::kMkv},
      {"WebM, DocType padded with NUL", ebml(bytes("webm\0\0", 6)), PictureType::kWebm},
      {"EBML of another DocType", ebml("mkv"), PictureType::kUnknown},
      {"EBML header cut before its DocType", ebml("webm").substr(0, 20), PictureType::kUnknown},
      {"EBML header too small for its DocType", ebml("webm").replace(4, 1, "\x90"), PictureType::kUnknown},
      {"EBML header of unknown size", ebml("webm").replace(4, 1, "\xFF"), PictureType::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(pictureTypeOf(bytesOf(c.head)), c.type) << c.what;
}

// The second read: only where the first 64 bytes of a longer file begin a
// case whose rule needs more.
TEST(PictureType, ASecondReadOnlyWhereARuleNeedsMore) {
  static const struct {
    const char* what;
    std::string head;
    // Whether more bytes could change the answer, not whether the head is a picture: a PNG is
    // settled by its signature, and an `ftyp` box of 24 bytes lies wholly within the first read.
    bool wanted;
  } cases[] = {
      {"ftyp longer than 64 bytes", ftyp("mif1", std::string(100, 'm')), true},
      {"ftyp within them", ftyp("heic", "mif1heic"), false},
      {"EBML", ebml("webm"), true},
      {"ICO", icon(Icon{}), true},
      {"CUR", bytes("\x00\x00\x02\x00\x01\x00", 6), true},
      {"QuickTime wide", box(8, "wide") + box(16, "mdat"), true},
      {"QuickTime moov", box(200, "moov"), true},
      {"text beginning with <", "\xEF\xBB\xBF \r\n<?xml version=\"1.0\"?>", true},
      {"text", "Einkaufsliste", false},
      {"JPEG", kExifJpeg, false},
      {"PNG", kPng, false},
  };
  for (const auto& c : cases) {
    std::string head = c.head;
    // Brings each head to the 64 bytes of a first read: the `ftyp` of 116 bytes is cut, the
    // shorter heads are filled. Spaces are used because NULs would turn the text rows into binary
    // ones.
    head.resize(64, ' ');
    EXPECT_EQ(wantsLongerHead(bytesOf(head), 10'000), c.wanted) << c.what;
    // The same head as a file of exactly 64 bytes: it has been read to its end, so the answer is
    // no even for the types that want more.
    EXPECT_FALSE(wantsLongerHead(bytesOf(head), 64)) << c.what << ": nothing more to read";
  }
}

TEST(PictureType, BmpOnlyWithAKnownHeaderSize) {
  // Runs through the sizes between the known ones too, so that a rule accepting a range, say 40 to
  // 64, fails at 41. The values stay below 256 and so vary the lowest byte of the field alone.
  for (unsigned size = 0; size < 200; ++size) {
    const bool known = size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 ||
                       size == 108 || size == 124;
    EXPECT_EQ(pictureTypeOf(bytesOf(bmp(size))), known ? PictureType::kBmp : PictureType::kUnknown) << size;
  }
}

// Only the first 64 bytes are looked at: a brand beyond them is not seen.
TEST(PictureType, CompatibleBrandsAreReadAsFarAsTheHeadGoes) {
  // 80 bytes of brands that decide nothing, which push "avif" to byte 96 of the box.
  std::string filler;
  for (int i = 0; i < 20; ++i) filler += "miaf";
  // The test makes the cut itself. The box still declares its full 100 bytes, so the reader must
  // stop at the end of the head and not at the declared end.
  const std::string head = ftyp("mif1", filler + "avif").substr(0, 64);
  // With "avif" out of sight the major brand `mif1` decides, and the answer is HEIF rather than
  // unknown.
  EXPECT_EQ(pictureTypeOf(bytesOf(head)), PictureType::kHeif);
  // The counterpart: 40 bytes of filler put "avif" at bytes 56 to 59, within 64, and the same rule
  // now finds it.
  EXPECT_EQ(pictureTypeOf(bytesOf(ftyp("mif1", filler.substr(0, 40) + "avif"))), PictureType::kAvif);
}

TEST(PictureType, RightExtensionsAndWhatAFileIsGiven) {
  static const struct {
    PictureType type;
    const char* word;
    const char* extension;
    // Spellings in capitals stand beside small ones because letter case must not count. An
    // extension may be right for two types: "heif" is listed for HEIF and for AVIF.
    std::vector<const char*> right;
    // Wrong for this type, though often right for another, as "jpg" is under GIF; so these are not
    // tested against `isPictureExtension`.
    std::vector<const char*> wrong;
  } cases[] = {
      {PictureType::kJpeg, "jpeg", "jpg", {"jpg", "JPG", "jpeg", "Jpeg", "jpe", "jfif", "JFIF"}, {"gif", "jpgx", "jp"}},
      {PictureType::kGif, "gif", "gif", {"gif", "GIF"}, {"jpg", "giff"}},
      {PictureType::kPng, "png", "png", {"png", "PNG"}, {"jpg"}},
      {PictureType::kWebp, "webp", "webp", {"webp", "WEBP"}, {"web"}},
      {PictureType::kBmp, "bmp", "bmp", {"bmp"}, {"dib"}},
      {PictureType::kTiff, "tiff", "tif", {"tif", "tiff", "TIF"}, {"jpg", "cr3"}},
      {PictureType::kHeif, "heif", "heic", {"heic", "HEIC", "heif", "hif"}, {"avif"}},
      {PictureType::kAvif, "avif", "avif", {"avif", "heif", "HEIF"}, {"heic"}},
      {PictureType::kJxl, "jxl", "jxl", {"jxl"}, {"jpg"}},
      {PictureType::kJp2, "jp2", "jp2", {"jp2", "JPX", "jpf", "jph"}, {"jpm", "j2k"}},
      {PictureType::kJpm, "jpm", "jpm", {"jpm"}, {"jp2"}},
      {PictureType::kMj2, "mj2", "mj2", {"mj2"}, {"jp2"}},
      {PictureType::kJ2k, "j2k", "j2k", {"j2k", "j2c", "jpc"}, {"jp2"}},
      {PictureType::kIco, "ico", "ico", {"ico", "ICO"}, {"cur"}},
      {PictureType::kCur, "cur", "cur", {"cur"}, {"ico"}},
      {PictureType::kPsd, "psd", "psd", {"psd"}, {"psb"}},
      {PictureType::kPsb, "psb", "psb", {"psb"}, {"psd"}},
      {PictureType::kSvg, "svg", "svg", {"svg", "SVG"}, {"svgz", "xml"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typeWord(c.type), c.word);
    EXPECT_EQ(newExtension(c.type), c.extension) << c.word;
    // The extension a file is given must itself be a right one, or a renamed file would count as
    // wrongly named again.
    EXPECT_TRUE(isRightExtension(c.type, newExtension(c.type))) << c.word;
    for (const char* e : c.right) {
      EXPECT_TRUE(isRightExtension(c.type, e)) << c.word << " " << e;
      EXPECT_TRUE(isPictureExtension(e)) << e;
    }
    for (const char* e : c.wrong) EXPECT_FALSE(isRightExtension(c.type, e)) << c.word << " " << e;
  }
  // An empty extension, kinds of file that are no pictures, and words a letter longer or shorter
  // than a known one: the match has to be on the whole word, not on its beginning.
  for (const char* e : {"", "xmp", "json", "txt", "pdf", "jpgx", "jp", "tiff2", "svgz"}) {
    EXPECT_FALSE(isPictureExtension(e)) << e;
    EXPECT_FALSE(isCheckedExtension(e)) << e;
  }
  // Unknown content has no right extension, not even a common one, so callers cannot read a false
  // here as proof of a wrong name.
  EXPECT_FALSE(isRightExtension(PictureType::kUnknown, "jpg"));
}

// Raw photos and videos: checked, in order under their own extensions, and
// never picture extensions, so that nothing under them is renamed.
TEST(PictureType, KeptExtensionsOfRawsAndVideos) {
  static const struct {
    PictureType type;
    const char* word;
    const char* extension;
    std::vector<const char*> right;
  } cases[] = {
      {PictureType::kTiff, "tiff", "tif",
       {"dng", "DNG", "nef", "nrw", "cr2", "arw", "srf", "sr2", "pef", "srw", "3fr", "erf", "kdc", "dcr", "mos", "iiq",
        "mef"}},
      {PictureType::kCr2, "cr2", "cr2", {"cr2", "CR2", "dng", "nef"}},
      {PictureType::kCr3, "cr3", "cr3", {"cr3", "CR3"}},
      {PictureType::kMp4, "mp4", "mp4", {"mp4", "MP4", "m4v", "3gp", "3g2", "f4v"}},
      {PictureType::kMov, "mov", "mov", {"mov", "MOV", "qt", "QT"}},
      {PictureType::kWebm, "webm", "webm", {"webm"}},
      {PictureType::kMkv, "mkv", "mkv", {"mkv"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typeWord(c.type), c.word);
    // For TIFF this is "tif", which is not among the raw extensions listed beside it: they are
    // right for TIFF content, but never what it is given.
    EXPECT_EQ(newExtension(c.type), c.extension) << c.word;
    for (const char* e : c.right) {
      EXPECT_TRUE(isRightExtension(c.type, e)) << c.word << " " << e;
      EXPECT_TRUE(isCheckedExtension(e)) << e;
      // With the line above this sets the two predicates apart: these extensions are checked, yet
      // are no picture extensions. Adding one of them to the picture extensions would break this.
      EXPECT_FALSE(isPictureExtension(e)) << e;
    }
  }
  // A CR2 behind a picture extension is renamed to what it is.
  EXPECT_FALSE(isRightExtension(PictureType::kCr2, "tif"));
  // Both are video containers, yet each keeps to its own extensions: "mov" is right for QuickTime
  // and wrong for MP4.
  EXPECT_FALSE(isRightExtension(PictureType::kMp4, "mov"));
  EXPECT_FALSE(isRightExtension(PictureType::kMp4, "gif"));
}

TEST(PlainKind, WhatUnknownContentPlainlyIs) {
  static const struct {
    // A head may end anywhere, so a lone \xC3 at the very end, the first half of a character,
    // still passes as text. In the Latin-1 row \xE9 is followed by a t, which cannot continue a
    // UTF-8 character, and the result is none. Two literals are split so that the e and the E
    // after a hex escape stay letters.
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
  // These rows have no name, so the head itself is printed when one fails.
  for (const auto& c : cases) EXPECT_EQ(plainKindOf(bytesOf(c.head)), c.kind) << c.head;
}

}  // namespace
}  // namespace tw::scan
