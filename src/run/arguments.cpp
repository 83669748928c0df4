#include "run/arguments.h"

#include <string>

#include "os/paths.h"
#include "platform/console.h"
#include "run/run_sequence.h"
#include "scan/check.h"
#include "scan/language.h"

namespace tw {

namespace {

using scan::trLater;

// The help's paragraphs, each a msgid of its own: the usage, the two faces
// with their examples, and after the option lines the exit status and the
// manual.
constexpr std::string_view kHelpUsage = trLater(
    "Usage: typwacht\n"
    "   or: typwacht [OPTION]... [FOLDER|FILE]...\n");

constexpr std::string_view kHelpClassicRun = trLater(
    "Without arguments: the classic run, in German as it always was. It checks\n"
    "every *.gif, *.jpg and *.jpeg file in the current folder by its first ten\n"
    "bytes, reports mislabelled pictures and renames them, deletes empty picture\n"
    "files and ends with a summary:\n"
    "  cd ~/Pictures && typwacht\n");

constexpr std::string_view kHelpExtendedCheck = trLater(
    "With folders, files or options: the extended check. It tells JPEG, GIF,\n"
    "PNG, WebP, BMP, TIFF, HEIF/HEIC, AVIF, JPEG XL, JPEG 2000, ICO, PSD, SVG,\n"
    "camera raw photos and videos (MP4, QuickTime, WebM) by their content,\n"
    "renames pictures with a wrong extension (the name stays, only the extension\n"
    "changes; sidecars such as PICTURE.JPG.xmp and those of Google Takeout go\n"
    "along), never replaces an existing name and reports unknown content without\n"
    "touching it. Raw photos and videos under their own extensions stay as they\n"
    "are. Without FOLDER it checks the current folder; a dry run ends with the\n"
    "command that does what it showed.\n"
    "  typwacht -n ~/Pictures       show what would be done, change nothing\n"
    "  typwacht -r ~/Pictures       check all subfolders too\n"
    "  typwacht IMG_0001.JPG        check this file only\n"
    "  typwacht --json -r . | jq .  the result as JSON Lines for scripts\n");

constexpr std::string_view kHelpExitStatus = trLater(
    "Exit status of the extended check: 0 all in order, 1 something was left (or\n"
    "would be changed with -n), 2 a usage or access error.\n");

constexpr std::string_view kHelpManual = trLater("Manual: man typwacht\n");

// An option's line: its short form (or room for one), its long form and
// value, and what it does from the same column on.
std::string optionLine(const scan::OptionRow& row) {
  constexpr std::size_t kFormsWidth = 14;
  std::string forms = "--" + std::string(row.name);
  if (!row.value.empty()) forms += " " + std::string(row.value);
  if (forms.size() < kFormsWidth) forms.append(kFormsWidth - forms.size(), ' ');
  const std::string letter = row.letter != '\0' ? std::string{'-', row.letter, ',', ' '} : "    ";
  return "  " + letter + forms + " " + std::string(scan::tr(row.help)) + "\n";
}

// `text` with each LF as the system's text ends its lines.
std::string withLineEnds(std::string_view text) {
  std::string ended;
  for (const char c : text) {
    if (c == '\n')
      ended += os::kTextLineEnd;
    else
      ended += c;
  }
  return ended;
}

// The banner's version line, so that both say the same; ended as the
// system's text is, not as the classic run's screen.
const std::string kVersionLine = std::string(kBannerVersion) + std::string(os::kTextLineEnd);

}  // namespace

std::string helpText() {
  using scan::tr;
  std::string text = std::string(tr(kHelpUsage)) + "\n" + std::string(tr(kHelpClassicRun)) + "\n" +
                     std::string(tr(kHelpExtendedCheck)) + "\n";
  for (const scan::OptionRow& row : scan::kOptionTable) text += optionLine(row);
  text += "\n" + std::string(tr(kHelpExitStatus)) + "\n" + std::string(tr(kHelpManual));
  return withLineEnds(text);
}

// A view into kVersionLine, which has to be defined above it: objects of one source file are
// initialised in the order of their definitions.
const std::string_view kVersionText = kVersionLine;

CommandLineAnswer answerCommandLine(std::span<const char* const> arguments) {
  CommandLineAnswer answer;
  if (arguments.empty() || (arguments.size() == 1 && std::string_view(arguments[0]) == "--")) {
    answer.run = true;
    return answer;
  }
  scan::CommandLine line = scan::readCommandLine(arguments);
  switch (line.ask) {
    case scan::CommandLine::Ask::kHelp: answer.text = helpText(); break;
    case scan::CommandLine::Ask::kVersion: answer.text = kVersionText; break;
    case scan::CommandLine::Ask::kUsageError:
      answer.exitStatus = kExitRefused;
      answer.stream = 2;
      answer.text = line.error + std::string(scan::kTextLineEnd);
      break;
    case scan::CommandLine::Ask::kCheck:
      answer.check = true;
      answer.options = std::move(line.options);
      break;
  }
  return answer;
}

}  // namespace tw
