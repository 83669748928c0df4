#include "check/report.h"

#include <string_view>

namespace tw {
namespace {

constexpr std::string_view kUnknownMessage = "*** was ist das denn??? ***";
constexpr std::string_view kMislabelledMessage = "Dateityp falsch ausgezeichnet!";

bool isMislabelled(std::string_view extension, DetectedType type) {
  const std::string detected = lowerCaseAtoZ(std::string(typeText(type)));
  if (detected == "jpg" && extension == "jpeg") return false;
  return detected != extension;
}

}  // namespace

std::string lowerCaseAtoZ(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

ReportLine buildReportLine(const ListingEntry& entry, DetectedType type) {
  ReportLine line;
  line.text = entry.longName.substr(0, kNameColumnWidth);
  line.text.resize(kNameColumnWidth, ' ');
  line.text += typeText(type);
  line.text += "   ";
  if (type == DetectedType::kUnknown) line.text += kUnknownMessage;
  line.mislabelled = isMislabelled(entry.extension, type);
  if (line.mislabelled) line.text += kMislabelledMessage;
  return line;
}

std::string buildRenameCommand(const ListingEntry& entry, DetectedType type) {
  std::string command = "ren ";
  command += entry.longName;
  command += ' ';
  command += entry.baseName;
  command += '.';
  command += typeText(type);
  command += " >nul";
  return lowerCaseAtoZ(std::move(command));
}

}  // namespace tw
