// The line numbers a CountedCorpus gives with each sentence: eval names misaligned lines by
// them, so empty lines, a last line without its newline and CoNLL-U blocks must all count.

#include <gtest/gtest.h>

#include "eval_reading.h"
#include "support/run_command.h"

namespace tarsel::tools {
namespace {

using train::CorpusFormat;
using train::CorpusReader;

struct Case {
  const char* name;
  CorpusFormat format;
  std::string text;
  std::vector<size_t> lines;  // the line after each sentence read
  size_t endLine;             // the line at the end
};

TEST(CountedCorpus, GivesTheLineEachSentenceEndsOn) {
  const Case cases[] = {
      {"word/tag with empty lines", CorpusFormat::kWordTag, "a/X\n\n\nb/Y c/Z\n\n", {1, 4}, 5},
      {"no newline at the end", CorpusFormat::kWordTag, "a/X\nb/Y", {1, 2}, 2},
      {"carriage returns", CorpusFormat::kWordTag, "a/X\r\n\r\nb/Y\r\n", {1, 3}, 3},
      {"empty file", CorpusFormat::kWordTag, "", {}, 0},
      {"CoNLL-U blocks", CorpusFormat::kConllu,
       "# c\n1\ta\ta\tX\t_\t_\t_\t_\t_\t_\n\n1\tb\tb\tY\t_\t_\t_\t_\t_\t_", {3, 4}, 4},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    CountedCorpus corpus;
    ASSERT_TRUE(corpus.open(dir.Write("c", c.text), c.format)) << c.name;
    train::TaggedSentence sentence;
    std::vector<size_t> lines;
    CorpusReader::Result result;
    while ((result = corpus.next(sentence)) == CorpusReader::Result::kSentence) {
      lines.push_back(corpus.line());
    }
    EXPECT_EQ(result, CorpusReader::Result::kEnd) << c.name << ": " << corpus.error();
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(corpus.line(), c.endLine) << c.name;
  }
}

}  // namespace
}  // namespace tarsel::tools
