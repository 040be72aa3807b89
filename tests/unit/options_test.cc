// The subcommands' option parser: paths among options, values as the next argument or
// attached, "--", and the one message each usage error gets.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"

namespace tarsel::tools {
namespace {

struct Parsed {
  bool ok = false;
  bool help = false;
  std::string taken;  // what the options set, and the paths
  std::string err;
};

// A parser with a flag, a number, a free value that may be given once, and --format; its
// messages to standard error, or with `said` to it.
Parsed Parse(std::vector<std::string> args, bool longForms, Status* said = nullptr) {
  bool json = false;
  unsigned number = 0;
  std::string name;
  std::optional<corpus::CorpusFormat> format;
  Options options(longForms, said);
  options.Flag({"-j", "--json"}, json);
  options.Value({"-n", "--number"}, [&](std::string_view value) {
    return (ParseNumber(value, number) && number >= 1) ||
           options.Wants("a whole number of at least 1");
  });
  options.Value({"--name"}, [&](std::string_view value) {
    if (!name.empty()) return options.Fail("give --name once");
    name = value;
    return true;
  });
  options.Format(format);

  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  std::vector<std::string> paths;
  std::ostringstream err;
  std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
  Parsed parsed;
  parsed.ok = options.Parse(argv, paths);
  parsed.help = options.HelpAsked();
  std::cerr.rdbuf(saved);
  parsed.err = err.str();
  parsed.taken = std::string(json ? "json " : "") + "number=" + std::to_string(number) +
                 " name=" + name + " format=" +
                 (!format                                   ? "none"
                  : *format == corpus::CorpusFormat::kConllu ? "conllu"
                                                             : "word-tag") +
                 " paths=";
  for (const std::string& path : paths) parsed.taken += "[" + path + "]";
  return parsed;
}

TEST(Options, ReadsFlagsValuesAndPaths) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool longForms;
    std::string taken;
  };
  const Case cases[] = {
      {"options among paths", {"a", "--json", "-n", "3", "b", "--format", "conllu"}, false,
       "json number=3 name= format=conllu paths=[a][b]"},
      {"long and brief forms alike, the last value kept", {"--number", "2", "-n", "5"}, false,
       "number=5 name= format=none paths="},
      {"a value may begin with a dash", {"--name", "-x", "--format", "word-tag"}, false,
       "number=0 name=-x format=word-tag paths="},
      {"a flag given twice", {"--json", "--json"}, false, "json number=0 name= format=none paths="},
      {"a lone dash is a path", {"-", "x"}, false, "number=0 name= format=none paths=[-][x]"},
      {"an attached value", {"--number=7", "--name=a=b"}, true,
       "number=7 name=a=b format=none paths="},
      {"-- before paths that begin with a dash", {"-n", "1", "--", "-n", "--json"}, true,
       "number=1 name= format=none paths=[-n][--json]"},
      {"a brief form's value attached, as crf_test takes -v1", {"-n3", "a"}, false,
       "number=3 name= format=none paths=[a]"},
      {"attached with long forms too", {"-n12", "--json"}, true,
       "json number=12 name= format=none paths="},
      {"text, the other name of word-tag", {"--format", "text"}, false,
       "number=0 name= format=word-tag paths="},
  };
  for (const Case& c : cases) {
    const Parsed parsed = Parse(c.args, c.longForms);
    EXPECT_TRUE(parsed.ok) << c.name;
    EXPECT_EQ(parsed.taken, c.taken) << c.name;
    EXPECT_EQ(parsed.err, "") << c.name;
  }
}

TEST(Options, StopsAtTheFirstUsageErrorWithItsMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool longForms;
    std::string err;
  };
  const Case cases[] = {
      {"an unknown option", {"a", "-x", "--number", "0"}, false, "ERROR: unknown option \"-x\"\n"},
      {"a value refused, named as typed", {"--number", "0", "-x"}, false,
       "ERROR: --number wants a whole number of at least 1, not \"0\"\n"},
      {"trailing text", {"-n", "3x"}, false,
       "ERROR: -n wants a whole number of at least 1, not \"3x\"\n"},
      {"a format", {"--format", "csv"}, false,
       "ERROR: --format wants word-tag or conllu, not \"csv\"\n"},
      {"a missing value", {"a", "-n"}, false, "ERROR: -n wants a value\n"},
      {"a handler's own message", {"--name", "a", "--name", "b"}, false,
       "ERROR: give --name once\n"},
      {"-- without long forms", {"--", "a"}, false, "ERROR: unknown option \"--\"\n"},
      {"an attached value without long forms", {"--number=3"}, false,
       "ERROR: unknown option \"--number=3\"\n"},
      {"an empty attached value", {"--number="}, true,
       "ERROR: --number wants a whole number of at least 1, not \"\"\n"},
      {"a brief form does not attach", {"-n=3"}, true, "ERROR: unknown option \"-n=3\"\n"},
      {"an attached value checked as a separate one", {"-n0"}, false,
       "ERROR: -n wants a whole number of at least 1, not \"0\"\n"},
      {"a long form's name does not attach", {"--number3"}, true,
       "ERROR: unknown option \"--number3\"\n"},
      {"a flag's name does not take a value", {"-j1"}, false, "ERROR: unknown option \"-j1\"\n"},
      {"a flag takes no value", {"--json=1"}, true, "ERROR: unknown option \"--json=1\"\n"},
      {"an unknown option with a value", {"--bogus=1"}, true,
       "ERROR: unknown option \"--bogus=1\"\n"},
      {"a missing long value", {"--number"}, true, "ERROR: --number wants a value\n"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = Parse(c.args, c.longForms);
    EXPECT_FALSE(parsed.ok) << c.name;
    EXPECT_EQ(parsed.err, c.err) << c.name;
    // The same message as a value, and none on standard error.
    Status said;
    const Parsed quiet = Parse(c.args, c.longForms, &said);
    EXPECT_FALSE(quiet.ok) << c.name;
    EXPECT_EQ(quiet.err, "") << c.name;
    EXPECT_FALSE(said.Ok()) << c.name;
    EXPECT_EQ(said.Text(), c.err) << c.name;
  }
}

// Help is asked where an option can stand, before any value is checked; never by an option's
// value, nor after "--".
TEST(Options, HelpWhereAnOptionCanStand) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool longForms;
    bool help;
    std::string err;  // when help is not asked
  };
  const Case cases[] = {
      {"alone", {"--help"}, false, true, ""},
      {"brief, among paths", {"a", "-h", "b"}, false, true, ""},
      {"after a value refused", {"-n", "0", "--help"}, false, true, ""},
      {"after an unknown option", {"--bogus", "-h"}, true, true, ""},
      {"after an attached value", {"--name=-n", "--help"}, true, true, ""},
      {"the value of an option", {"-n", "--help", "x"}, false, false,
       "ERROR: -n wants a whole number of at least 1, not \"--help\"\n"},
      {"the value of a free option", {"--name", "-h", "--format", "x"}, false, false,
       "ERROR: --format wants word-tag or conllu, not \"x\"\n"},
      {"after --", {"--", "--help"}, true, false, ""},
      {"attached", {"--name=--help"}, true, false, ""},
  };
  for (const Case& c : cases) {
    const Parsed parsed = Parse(c.args, c.longForms);
    EXPECT_EQ(parsed.help, c.help) << c.name;
    EXPECT_EQ(parsed.ok, !c.help && c.err.empty()) << c.name;
    EXPECT_EQ(parsed.err, c.err) << c.name;
  }
}

TEST(Options, ParseNumberTakesTheWholeText) {
  unsigned whole = 0;
  double real = 0;
  EXPECT_TRUE(ParseNumber("12", whole));
  EXPECT_EQ(whole, 12u);
  EXPECT_TRUE(ParseNumber("0.25", real));
  EXPECT_EQ(real, 0.25);
  for (const char* text : {"", " 1", "1 ", "+1", "-1", "1e3", "0x10"}) {
    EXPECT_FALSE(ParseNumber(text, whole)) << text;
  }
  EXPECT_FALSE(ParseNumber("1.5x", real));
}

}  // namespace
}  // namespace tarsel::tools
