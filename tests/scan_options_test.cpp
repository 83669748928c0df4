// The command line of the extended check, read the GNU way.
#include "scan/options.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "scan/names.h"
#include "texts.h"

namespace tw::scan {
namespace {

// Feeds argument lists, without a program name in front, to readCommandLine and checks what comes
// back: what is asked for, the options set, the operands and the error text. One table writes the
// options in their forms and is then held against kOptionTable, so the two must change together.
// Other tables cover the number given with -j and the lines that are refused. The tests share no
// state; read is their way into the parser, and setIn turns an Options, operands aside, into one
// string to compare.
CommandLine read(std::vector<const char*> arguments) { return readCommandLine(arguments); }

TEST(ScanOptions, ShortOptionsBundleAndStandAnywhere) {
  const CommandLine line = read({"Bilder", "-nr", "Downloads", "-v", "--json", "--hidden", "--delete-empty"});
  ASSERT_EQ(line.ask, CommandLine::Ask::kCheck) << line.error;
  const Options& o = line.options;
  EXPECT_TRUE(o.dryRun && o.recursive && o.verbose && o.json && o.hidden && o.deleteEmpty);
  EXPECT_EQ(o.operands, (std::vector<std::string>{"Bilder", "Downloads"}));
  // 0 stands for "no -j given"; jobsFor turns it into a real number.
  EXPECT_EQ(o.jobs, 0u);

  const CommandLine longForms = read({"--dry-run", "--recursive", "--verbose", "x"});
  EXPECT_TRUE(longForms.options.dryRun && longForms.options.recursive && longForms.options.verbose);
  EXPECT_FALSE(longForms.options.json || longForms.options.hidden || longForms.options.deleteEmpty);
}

// What a command line set, field by field, as "dryRun jobs=4".
std::string setIn(const Options& o) {
  std::string set;
  // Words come out in the order of the calls below, not of the command line: "-vn -r" gives
  // "dryRun recursive verbose". The blank goes in front of a word only when one is there already.
  const auto add = [&](bool on, const char* what) { set += on ? std::string(set.empty() ? "" : " ") + what : ""; };
  add(o.dryRun, "dryRun");
  add(o.recursive, "recursive");
  add(o.verbose, "verbose");
  add(o.json, "json");
  add(o.hidden, "hidden");
  add(o.deleteEmpty, "deleteEmpty");
  // The temporary string lives until the call returns, so its c_str() is valid inside add.
  add(o.jobs != 0, ("jobs=" + std::to_string(o.jobs)).c_str());
  add(o.help, "help");
  add(o.version, "version");
  return set;
}

// Every option of the table, in each form it can be written: alone, long,
// in a bundle, and with its value joined by "=" (refused for a switch).
TEST(ScanOptions, EveryOptionInEveryForm) {
  static const struct {
    std::vector<const char*> arguments;
    const char* set;
  } cases[] = {
      {{"-n"}, "dryRun"},
      {{"--dry-run"}, "dryRun"},
      {{"-r"}, "recursive"},
      {{"--recursive"}, "recursive"},
      {{"-v"}, "verbose"},
      {{"--verbose"}, "verbose"},
      {{"--json"}, "json"},
      {{"--hidden"}, "hidden"},
      {{"--delete-empty"}, "deleteEmpty"},
      {{"-j", "5"}, "jobs=5"},
      {{"-j5"}, "jobs=5"},
      {{"--jobs", "5"}, "jobs=5"},
      {{"--jobs=5"}, "jobs=5"},
      {{"-h"}, "help"},
      {{"--help"}, "help"},
      {{"--version"}, "version"},
      {{"-nrv"}, "dryRun recursive verbose"},
      {{"-vn", "-r"}, "dryRun recursive verbose"},
      {{"-rj7"}, "recursive jobs=7"},
      {{"-vj", "7", "-n"}, "dryRun verbose jobs=7"},
      {{"-nh"}, "dryRun help"},
      {{"--json", "--hidden", "--delete-empty", "--jobs=2", "--version"}, "json hidden deleteEmpty jobs=2 version"},
  };
  for (const auto& c : cases) {
    std::string given;
    for (const char* a : c.arguments) given += std::string(" ") + a;
    const CommandLine line = read(c.arguments);
    ASSERT_NE(line.ask, CommandLine::Ask::kUsageError) << given << ": " << line.error;
    EXPECT_EQ(setIn(line.options), c.set) << given;
    // Shows that the 5 of "-j 5" was consumed as a value and not also kept as an operand.
    EXPECT_TRUE(line.options.operands.empty()) << given;
  }
  // A switch takes no value, whichever it is.
  for (const char* given : {"--dry-run=1", "--recursive=ja", "--verbose=", "--json=1", "--hidden=0",
                            "--delete-empty=ja", "--help=1", "--version=2"}) {
    const CommandLine line = read({given});
    EXPECT_EQ(line.ask, CommandLine::Ask::kUsageError) << given;
    // The wording matters: the option must be refused for its value, not as unknown. An empty
    // value, as in "--verbose=", counts as one.
    EXPECT_NE(line.error.find("nimmt keinen Wert an"), std::string::npos) << given << ": " << line.error;
  }
  // No option of the table goes without its cases: each of its forms is
  // written alone above.
  for (const OptionRow& row : kOptionTable) {
    const std::string longForm = "--" + std::string(row.name);
    // The braces make a string of two characters, as "-n". A row without a letter has no short
    // form and so starts as seen.
    const std::string shortForm = row.letter != '\0' ? std::string{'-', row.letter} : "";
    bool longSeen = false;
    bool shortSeen = shortForm.empty();
    for (const auto& c : cases) {
      // Only a first argument that is exactly the form counts, so "-j5" or "-nrv" does not cover
      // "-j" or "-n". A new row in kOptionTable fails here until its forms stand in cases.
      longSeen |= c.arguments[0] == longForm;
      shortSeen |= c.arguments[0] == shortForm;
    }
    EXPECT_TRUE(longSeen && shortSeen) << row.name;
  }
}

// The first "--" is dropped and does not show up among the operands; a lone "-" is kept and does
// not end the options.
TEST(ScanOptions, DoubleDashEndsTheOptionsAndALoneDashIsAnOperand) {
  const CommandLine line = read({"-n", "--", "-r", "--json", "-"});
  ASSERT_EQ(line.ask, CommandLine::Ask::kCheck);
  EXPECT_FALSE(line.options.recursive);
  EXPECT_FALSE(line.options.json);
  EXPECT_EQ(line.options.operands, (std::vector<std::string>{"-r", "--json", "-"}));
  EXPECT_EQ(read({"-", "x"}).options.operands, (std::vector<std::string>{"-", "x"}));
}

TEST(ScanOptions, JobsInEveryForm) {
  // The value is the rest of the bundle ("-nj4") or, when j comes last, the next argument ("-rj
  // 2"). Given twice, the last one counts: "-j2 -j3" is 3.
  static const struct {
    std::vector<const char*> arguments;
    unsigned jobs;
    std::vector<std::string> operands;
  } cases[] = {
      {{"-j", "4"}, 4, {}},
      {{"-j4"}, 4, {}},
      {{"-nj4", "x"}, 4, {"x"}},
      {{"-rj", "2", "x"}, 2, {"x"}},
      {{"--jobs", "3"}, 3, {}},
      {{"--jobs=16", "x"}, 16, {"x"}},
      {{"-j1"}, 1, {}},
      {{"-j64"}, 64, {}},
      {{"-j2", "-j3"}, 3, {}},
  };
  for (const auto& c : cases) {
    const CommandLine line = read(c.arguments);
    ASSERT_EQ(line.ask, CommandLine::Ask::kCheck) << c.arguments[0] << ": " << line.error;
    EXPECT_EQ(line.options.jobs, c.jobs) << c.arguments[0];
    EXPECT_EQ(line.options.operands, c.operands) << c.arguments[0];
    EXPECT_EQ(jobsFor(line.options), c.jobs);
  }
  // By default every core, within the range of -j.
  const unsigned byDefault = jobsFor(Options{});
  EXPECT_GE(byDefault, 1u);
  EXPECT_LE(byDefault, kMostJobs);
  // May be 0 when the number is not known, and may lie above kMostJobs; then only the range
  // checked above holds.
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores >= 1 && cores <= kMostJobs) {
    EXPECT_EQ(byDefault, cores);
  }
}

TEST(ScanOptions, UsageErrorsAreOneGermanLineThatShowsNoControlRaw) {
  // Each text is a part of the message. In "-nrx" only the x is named. "--jobs=" does not reach
  // for the 4 after it, while "-j" takes "-4" as its value, so the complaint is about the range
  // and not about an unknown option. An error ahead of --help still wins.
  static const struct {
    std::vector<const char*> arguments;
    std::string says;
  } cases[] = {
      {{"-x"}, "unbekannte Option \u201E-x\u201C"},
      {{"-nrx"}, "unbekannte Option \u201E-x\u201C"},
      {{"--bunt"}, "unbekannte Option \u201E--bunt\u201C"},
      {{"--dry"}, "unbekannte Option \u201E--dry\u201C"},  // no abbreviations: --del would delete
      {{"--json=1"}, "nimmt keinen Wert an"},
      {{"-j"}, "-j braucht eine Zahl"},
      {{"--jobs"}, "--jobs braucht eine Zahl"},
      {{"-j0"}, "von 1 bis 64"},
      {{"-j", "65"}, "von 1 bis 64"},
      {{"-jx"}, "nicht \u201Ex\u201C"},
      {{"--jobs=", "4"}, "von 1 bis 64"},
      {{"--jobs=4x"}, "von 1 bis 64"},
      {{"-j", "-4"}, "von 1 bis 64"},
      {{"--\x1B[2J"}, "unbekannte Option \u201E" + shownName("--\x1B[2J") + "\u201C"},
      {{"Bilder", "-\n"}, "unbekannte Option \u201E" + shownName("-\n") + "\u201C"},
      {{"-x", "--help"}, "unbekannte Option"},
  };
  for (const auto& c : cases) {
    const CommandLine line = read(c.arguments);
    ASSERT_EQ(line.ask, CommandLine::Ask::kUsageError) << c.says;
    EXPECT_TRUE(line.error.starts_with("typwacht: ")) << line.error;
    EXPECT_NE(line.error.find(c.says), std::string::npos) << line.error;
    EXPECT_NE(line.error.find("typwacht --help"), std::string::npos) << line.error;
    for (const char control : {'\n', '\r', '\x1B'}) EXPECT_EQ(line.error.find(control), std::string::npos) << line.error;
  }
}

// The order of the two does not matter to --help, but after "--" it is only an operand.
TEST(ScanOptions, HelpWinsOverVersionAndBothOverTheCheck) {
  EXPECT_EQ(read({"-h"}).ask, CommandLine::Ask::kHelp);
  EXPECT_EQ(read({"-nh"}).ask, CommandLine::Ask::kHelp);
  EXPECT_EQ(read({"x", "--help", "--version"}).ask, CommandLine::Ask::kHelp);
  EXPECT_EQ(read({"--version", "-r"}).ask, CommandLine::Ask::kVersion);
  EXPECT_EQ(read({"--", "--help"}).ask, CommandLine::Ask::kCheck);
}

}  // namespace
}  // namespace tw::scan
