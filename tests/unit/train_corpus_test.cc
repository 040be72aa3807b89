// Template reading of the trainer: the lines it takes, the ones it leaves out with a warning,
// and the messages that stop a run.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "train/template_set.h"

namespace tarsel::train {
namespace {

TEST(TrainTemplates, ReadsAndChecks) {
  struct TemplateCase {
    const char* name;
    std::string text;
    std::string error;
    std::vector<std::string> warnings;
    size_t unigram;
    bool transitions;
    int cliqueOffset, cliqueSize;
  } cases[] = {
      {"comments, blank lines and CRLF", "# window\r\nU00:%x[-2,0]\r\n\r\nU01:%x[1,11]\nB\n", "", {},
       2, true, 2, 4},
      {"unigram only", "U00:%x[0,0]\n", "", {}, 1, false, 0, 1},
      {"a bigram template with references is left out, with a warning", "U00:%x[0,0]\nB01:%x[0,0]\n",
       "",
       {"bigram template \"B01:%x[0,0]\" on line 2 of \"t\" is left out: the tagger scores only the "
        "bare \"B\""},
       1, false, 1, 2},
      {"a line of another type", "U00:%x[0,0]\nu01:%x[0,0]\n",
       "line 2 of \"t\": \"u01:%x[0,0]\" is not a template: templates begin with \"U\" or \"B\"", {}, 0,
       false, 0, 1},
      {"a column the rows lack", "U00:%x[0,12]\n",
       "line 1 of \"t\": template \"U00:%x[0,12]\" refers to column 12, but feature rows have columns 0 "
       "to 11",
       {}, 0, false, 0, 1},
      {"nothing but comments", "# none\n\n", "\"t\" holds no template that yields features", {}, 0,
       false, 0, 1},
  };
  for (const TemplateCase& c : cases) {
    std::istringstream in(c.text);
    TemplateSet set;
    const Status status = ReadTemplates(in, "t", set);
    const bool ok = status.Ok();
    EXPECT_EQ(ok, c.error.empty()) << c.name;
    // The warnings in order, then the error that stopped the reading.
    std::vector<std::string> lines;
    for (const std::string& warning : c.warnings) lines.push_back("WARNING: " + warning);
    if (!c.error.empty()) lines.push_back("ERROR: " + c.error);
    EXPECT_EQ(status.Lines(), lines) << c.name;
    if (!ok) continue;
    EXPECT_EQ(set.unigram.size(), c.unigram) << c.name;
    EXPECT_EQ(set.transitions, c.transitions) << c.name;
    EXPECT_EQ(set.cliqueOffset, c.cliqueOffset) << c.name;
    EXPECT_EQ(set.cliqueSize, c.cliqueSize) << c.name;
  }
}

}  // namespace
}  // namespace tarsel::train
