#include "common/input_sniffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarsel {
namespace {

const std::string kTagged =
    "WARNING: standard input looks tagged already (word/tag): give the words alone\n";
const std::string kConllu =
    "WARNING: standard input looks like CoNLL-U: the tagger reads one tokenized sentence per "
    "line (rer_udarod-tool tag --format conllu reads CoNLL-U)\n";
const std::string kMark =
    "WARNING: standard input begins with a UTF-8 byte-order mark, which stays in its first "
    "token: remove it with sed '1s/^\\xEF\\xBB\\xBF//'\n";
const std::string kProse =
    "WARNING: standard input looks like untokenized text (punctuation glued to its words, as "
    "in \"so,\" or \"left.\"): rer_udarod-tool tag --raw tokenizes it\n";
std::string CarriageReturn(int line) {
  return "WARNING: line " + std::to_string(line) +
         " of standard input ends in a carriage return, which stays in its last token: "
         "convert the file with dos2unix or tr -d '\\r'\n";
}
std::string Nul(int line) {
  return "WARNING: line " + std::to_string(line) +
         " of standard input holds a NUL byte: it is binary data, not sentences of text (a "
         "model or a lexicon goes on the command line)\n";
}

// `n` words with no punctuation.
std::string Words(int n) {
  std::string words = "word";
  for (int k = 1; k < n; ++k) words += " word";
  return words;
}

// Each line's warnings, returned as a status that never fails, once per finding.
TEST(InputSniffer, ReturnsEachFindingOnceAtItsLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> said;  // per line
  } cases[] = {
      {"plain text", {"the cat", "a dog"}, {"", ""}},
      {"tagged, on the first line", {"the/DT cat/NN", "the/DT"}, {kTagged, ""}},
      {"tagged on a later line only", {"the cat", "the/DT cat/NN"}, {"", ""}},
      {"CoNLL-U after other comments", {"# newdoc", "# sent_id = 1", "# text = a"},
       {"", kConllu, ""}},
      {"a mark and a carriage return on line 1", {"\xEF\xBB\xBFthe\r", "a\r"},
       {kMark + CarriageReturn(1), ""}},
      {"a carriage return far down", {"the", "", "cat\r", "dog\r"},
       {"", "", CarriageReturn(3), ""}},
      {"NUL says it all", {std::string("a\0\r", 3), "1\ta\t_\t_\t_\t_\t_\t_\t_\t_\r"},
       {Nul(1), ""}},
      {"format lines end after five", {"a", "b", "c", "d", "e", "# text = x"},
       {"", "", "", "", "", ""}},
      {"prose: at the line of the third glued token",
       {"He said so, and left.", "I know it, you see.", "More, more, more."},
       {"", kProse, ""}},
      {"quotes and brackets glued to words", {"\"Yes\" (see it) and \"no\""}, {kProse}},
      {"a tokenized line's abbreviations, enumerators and clitics",
       {"Mr. Smith met Mrs. Jones in Sept. at St. Louis , U.S. , etc. .",
        "a) it 's (2) b) c) the cat 's J. F. Kennedy , Inc. and Corp."},
       {"", ""}},
      {"fewer than three glued tokens", {"He said so, and left."}, {""}},
      {"less than a twentieth of the tokens", {"so, and left. I see, " + Words(58)}, {""}},
      {"judged on the first 200 tokens", {Words(200), "so, and left. I see, yes, he did."},
       {"", ""}},
      {"CoNLL-U's text comment: CoNLL-U alone",
       {"# text = He said so, and left, I see, yes.", "# text = so, and, yes, no."},
       {kConllu, ""}},
      {"word/tag lines: tagged alone", {"so,/NN and/CC left./NN yes,/UH no,/UH"}, {kTagged}},
  };
  for (const Case& c : cases) {
    InputSniffer sniffer;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const Status said = sniffer.Look(c.lines[i], i + 1);
      EXPECT_TRUE(said.Ok()) << c.name << ", line " << i + 1;
      EXPECT_EQ(said.Text(), c.said[i]) << c.name << ", line " << i + 1;
    }
  }
}

}  // namespace
}  // namespace tarsel
