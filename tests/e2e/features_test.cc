// Runs `rer_udarod-tool features` and compares the exact rows: the tagger's twelve columns,
// the gold tag with --gold, a blank line after each sentence, and the lines it refuses.

#include <gtest/gtest.h>

#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::RunCommand;

const std::string kTool = RER_UDAROD_TOOL_BIN;
const std::string kUsage = "usage: rer_udarod-tool features [--gold]\n";

// Rows of "The", "caf\xc3\xa9s" (UTF-8 characters, not bytes) and "4.5".
const std::string kThe = "The\tN\tY\tN\tT\tTh\tThe\t__nil__\te\the\t__nil__\t__nil__";
const std::string kCafes =
    "caf\xc3\xa9s\tN\tN\tY\tc\tca\tcaf\tcaf\xc3\xa9\ts\t\xc3\xa9s\tf\xc3\xa9s\taf\xc3\xa9s";
const std::string kNumber = "4.5\tY\tN\tY\t4\t4.\t4.5\t__nil__\t5\t.5\t__nil__\t__nil__";

TEST(Features, PlainAndGoldSentences) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {"plain, spaces only separate", {}, "  The caf\xc3\xa9s  \n\n4.5\n",
       kThe + "\n" + kCafes + "\n\n" + kNumber + "\n\n"},
      {"plain, last line without newline", {}, "4.5", kNumber + "\n\n"},
      {"gold tags as a 13th column", {"--gold"}, "The/DET caf\xc3\xa9s/NOUN\n\n4.5/NUM\n",
       kThe + "\tDET\n" + kCafes + "\tNOUN\n\n" + kNumber + "\tNUM\n\n"},
      {"gold splits at the last slash", {"--gold"}, "4.5/1/NUM\n",
       "4.5/1\tY\tN\tY\t4\t4.\t4.5\t4.5/\t1\t/1\t5/1\t.5/1\tNUM\n\n"},
      {"nothing in, nothing out", {}, "", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool, "features"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandResult r = RunCommand(argv, c.input);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

TEST(Features, MalformedLinesAndUsage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"gold token without a tag", {"--gold"}, "a/DET\nb/X c\n",
       "ERROR: malformed line 2 in \"standard input\": token \"c\" has no \"/\" before its tag\n",
       1},
      {"tab inside a plain token", {}, "a b\n\nc\td\n",
       "ERROR: line 3 of standard input: token 1 holds a tab or a carriage return, which CRF++ "
       "would read as a column break\n",
       1},
      {"tab inside a gold tag", {"--gold"}, "a/D\tT\n",
       "ERROR: line 1 of standard input: token 1 holds a tab or a carriage return, which CRF++ "
       "would read as a column break\n",
       1},
      {"an argument", {"file.txt"}, "", kUsage, 2},
      {"gold twice", {"--gold", "--gold"}, "", kUsage, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool, "features"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandResult r = RunCommand(argv, c.input);
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
  CommandResult help = RunCommand({kTool, "features", "--help"});
  EXPECT_EQ(help.out, kUsage +
                          "Writes the 12 feature columns of each token on standard input, as "
                          "CRF++ data.\n");
  EXPECT_EQ(help.status, 0);
}

}  // namespace
