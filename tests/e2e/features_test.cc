// Runs `rer_udarod-tool features` and compares the exact rows: the tagger's twelve columns,
// the gold tag with --gold, a blank line after each sentence, and the lines it refuses.

#include <gtest/gtest.h>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::ExpectRun;
using testing_support::kTool;
using testing_support::RunCase;
using testing_support::RunTool;

// In the rejected command lines this is the whole of standard error; for --help it opens the text
// on standard output.
const std::string kUsage = "usage: rer_udarod-tool features [--gold]\n";

// Rows of "The", "caf\xc3\xa9s" (UTF-8 characters, not bytes) and "4.5".
const std::string kThe = "The\tN\tY\tN\tT\tTh\tThe\t__nil__\te\the\t__nil__\t__nil__";
// The four-character prefix takes five bytes here, since \xc3\xa9 is one character. A hex escape
// takes in every hex digit that follows, so a letter from a to f right after \xa9 would need a
// split literal.
const std::string kCafes =
    "caf\xc3\xa9s\tN\tN\tY\tc\tca\tcaf\tcaf\xc3\xa9\ts\t\xc3\xa9s\tf\xc3\xa9s\taf\xc3\xa9s";
// A prefix may be the whole word but a suffix must be shorter: three-character 4.5 has itself as
// third prefix, yet __nil__ after the suffix .5.
const std::string kNumber = "4.5\tY\tN\tY\t4\t4.\t4.5\t__nil__\t5\t.5\t__nil__\t__nil__";

TEST(Features, PlainAndGoldSentences) {
  // The last sentence gets its blank line even when the input ends without one, while empty input
  // holds no sentence and writes nothing. In 4.5/1/NUM the first slash stays in the word, so it
  // turns up in affixes such as 4.5/ and /1.
  const RunCase cases[] = {
      {.name = "plain, spaces only separate", .input = "  The caf\xc3\xa9s  \n\n4.5\n",
       .out = kThe + "\n" + kCafes + "\n\n" + kNumber + "\n\n"},
      {.name = "plain, last line without newline", .input = "4.5", .out = kNumber + "\n\n"},
      {.name = "gold tags as a 13th column", .args = {"--gold"},
       .input = "The/DET caf\xc3\xa9s/NOUN\n\n4.5/NUM\n",
       .out = kThe + "\tDET\n" + kCafes + "\tNOUN\n\n" + kNumber + "\tNUM\n\n"},
      {.name = "gold splits at the last slash", .args = {"--gold"}, .input = "4.5/1/NUM\n",
       .out = "4.5/1\tY\tN\tY\t4\t4.\t4.5\t4.5/\t1\t/1\t5/1\t.5/1\tNUM\n\n"},
      {.name = "nothing in, nothing out"},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "features"}, c);
}

TEST(Features, MalformedLinesAndUsage) {
  // Rows are written in blocks, so that none of a small input's reach standard output before
  // the line that stops it.
  const RunCase cases[] = {
      {.name = "gold token without a tag", .args = {"--gold"}, .input = "a/DET\nb/X c\n",
       .err = "ERROR: malformed line 2 in \"standard input\": token \"c\" has no \"/\" before "
              "its tag\n",
       .status = 1},
      {.name = "tab inside a plain token", .input = "a b\n\nc\td\n",
       .err = "ERROR: line 3 of standard input: token 1 holds a tab or a carriage return, which "
              "CRF++ would read as a column break\n",
       .status = 1},
      {.name = "tab inside a gold tag", .args = {"--gold"}, .input = "a/D\tT\n",
       .err = "ERROR: line 1 of standard input: token 1 holds a tab or a carriage return, which "
              "CRF++ would read as a column break\n",
       .status = 1},
      {.name = "an argument", .args = {"file.txt"}, .err = kUsage, .status = 2},
      {.name = "gold twice", .args = {"--gold", "--gold"}, .err = kUsage, .status = 2},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "features"}, c);
  CommandResult help = RunTool("features", {"--help"});
  // The whole text is compared, so rewrapping an option's description changes this expectation
  // too.
  EXPECT_EQ(help.out, kUsage +
                          "Writes the 12 feature columns of each token on standard input, as "
                          "CRF++ data.\n\noptions:\n"
                          "  --gold           reads word/tag lines and adds the tag as a 13th "
                          "column (default: off,\n"
                          "                   plain sentences)\n");
  EXPECT_EQ(help.status, 0);
}

}  // namespace
