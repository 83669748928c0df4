/*
 * Turns a listing entry and its detected type into a report line or a rename command. One
 * comparison of type and extension decides both whether a line carries a message and which text is
 * appended. Nothing is kept between calls.
 */
#include "check/report.h"

#include <string_view>

#include "core/ascii_case.h"
#include "platform/screen_text.h"

namespace tw {
namespace {

constexpr std::string_view kUnknownMessage = "*** was ist das denn??? ***";
constexpr std::string_view kMislabelledMessage = "Dateityp falsch ausgezeichnet!";

// The extension is compared as given, so it must already be in lower case: "JPG" would count as
// mislabelled for a JPG picture.
bool isMislabelled(std::string_view extension, DetectedType type) {
  const std::string detected = lowerAscii(typeText(type));
  if (detected == "jpg" && extension == "jpeg") return false;
  return detected != extension;
}

}  // namespace

// Answers without building the line, so its conditions must stay those under which buildReportLine
// appends a message.
bool carriesMessage(const ListingEntry& entry, DetectedType type) {
  return type == DetectedType::kUnknown || isMislabelled(entry.extension, type);
}

ReportLine buildReportLine(const ListingEntry& entry, DetectedType type) {
  ReportLine line;
  line.text = entry.longName.substr(0, bytesOfCharacters(entry.longName, kNameColumnWidth));
  // The cut above leaves at most 20 characters, so this unsigned subtraction cannot wrap.
  line.text.append(kNameColumnWidth - screenLength(line.text), ' ');
  line.text += typeText(type);
  line.text += "   ";
  if (type == DetectedType::kUnknown) line.text += kUnknownMessage;
  line.mislabelled = isMislabelled(entry.extension, type);
  if (line.mislabelled) line.text += kMislabelledMessage;
  line.length = screenLength(line.text);
  return line;
}

// Lower-casing comes last and so covers the names too: "Foto.GIF" with base "Foto" found to be JPG
// gives "ren foto.gif foto.jpg >nul".
std::string buildRenameCommand(const ListingEntry& entry, DetectedType type) {
  std::string command = "ren ";
  command += entry.longName;
  command += ' ';
  command += entry.baseName;
  command += '.';
  command += typeText(type);
  command += " >nul";
  return lowerAscii(command);
}

}  // namespace tw
