// The corpus readers: both corpus forms, their awkward lines, the messages that stop a run,
// and the line numbers each sentence comes with, by which eval and lexicon name lines.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "corpus/corpus_file.h"
#include "corpus/corpus_reader.h"
#include "support/run_command.h"

namespace tarsel::corpus {
namespace {

struct Read {
  std::vector<std::string> sentences;  // "word/tag word/tag", one per sentence read
  std::string error;                   // "" when the whole corpus read
};

Read ReadAll(const std::string& text, CorpusFormat format, TagColumn column = TagColumn::kUpos) {
  std::istringstream in(text);
  CorpusReader reader(in, "c.txt", format, column);
  TaggedSentence sentence;
  Read read;
  while (true) {
    CorpusReader::Result result = reader.Next(sentence);
    if (result == CorpusReader::Result::kEnd) break;
    if (result == CorpusReader::Result::kError) {
      read.error = reader.Error();
      break;
    }
    std::string line;
    for (size_t i = 0; i < sentence.words.size(); ++i) {
      line += (i > 0 ? " " : "") + sentence.words[i] + "/" + sentence.tags[i];
    }
    read.sentences.push_back(line);
  }
  return read;
}

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> sentences;
  std::string error;
};

void ExpectCases(const std::vector<Case>& cases, CorpusFormat format,
                 TagColumn column = TagColumn::kUpos) {
  for (const Case& c : cases) {
    Read read = ReadAll(c.text, format, column);
    EXPECT_EQ(read.sentences, c.sentences) << c.name;
    EXPECT_EQ(read.error, c.error) << c.name;
  }
}

TEST(CorpusReader, WordTagLines) {
  ExpectCases(
      {
          {"two sentences", "The/DET dog/NOUN\nbarks/VERB\n", {"The/DET dog/NOUN", "barks/VERB"}, ""},
          {"split at the last slash", "1/2/NUM and/or/CONJ //.\n", {"1/2/NUM and/or/CONJ //."}, ""},
          {"blank lines and runs of spaces", "\n  a/X   b/Y  \n\n", {"a/X b/Y"}, ""},
          {"carriage return before the newline", "a/X b/Y\r\n", {"a/X b/Y"}, ""},
          {"a last line without newline", "a/X\nb/Y", {"a/X", "b/Y"}, ""},
          {"a tab is part of its token", "a\tb/X\n", {"a\tb/X"}, ""},
          {"no slash", "a/X\nthe dog/NOUN\n", {"a/X"},
           "malformed line 2 in \"c.txt\": token \"the\" has no \"/\" before its tag"},
          {"empty word", "/X\n", {}, "malformed line 1 in \"c.txt\": token \"/X\" has an empty word"},
          {"empty tag", "a/X b/\n", {}, "malformed line 1 in \"c.txt\": token \"b/\" has an empty tag"},
      },
      CorpusFormat::kWordTag);
}

TEST(CorpusReader, ConlluLines) {
  const std::string two =
      "# sent_id = 1\n# text = Don't go\n"
      "1-2\tDon't\t_\t_\t_\t_\t_\t_\t_\t_\n"
      "1\tDo\tdo\tAUX\tVBP\t_\t3\taux\t_\t_\n"
      "2\tn't\tnot\tPART\tRB\t_\t3\tadvmod\t_\t_\n"
      "3\tgo\tgo\tVERB\tVB\t_\t0\troot\t_\t_\n"
      "\n"
      "1\tHi\thi\tINTJ\tUH\t_\t0\troot\t_\t_\n"
      "1.1\tthere\t_\t_\t_\t_\t_\t_\t_\t_\n"
      "2\t!\t!\tPUNCT\t.\t_\t1\tpunct\t_\t_\n";
  ExpectCases(
      {
          {"ranges, empty nodes and comments are skipped; no blank line at the end", two,
           {"Do/AUX n't/PART go/VERB", "Hi/INTJ !/PUNCT"}, ""},
          {"a form with a space, an underscore form, CRLF",
           "1\t100 000\t_\tNUM\tCD\t_\t0\troot\t_\t_\r\n2\t_\t_\tSYM\t_\t_\t1\tdep\t_\t_\r\n\r\n",
           {"100 000/NUM _/SYM"}, ""},
          {"an empty node before the first word", "0.1\tx\t_\t_\t_\t_\t_\t_\t_\t_\n1\ta\t_\tX\t_\t_\t0\tr\t_\t_\n",
           {"a/X"}, ""},
          {"a comment inside a sentence, blank lines between",
           "\n\n1\ta\t_\tX\t_\t_\t0\tr\t_\t_\n# note\n2\tb\t_\tY\t_\t_\t1\tr\t_\t_\n\n\n",
           {"a/X b/Y"}, ""},
          {"nine fields", "1\ta\t_\tX\t_\t_\t0\tr\t_\n", {},
           "malformed line 1 in \"c.txt\": 10 tab-separated fields expected, found 9"},
          {"spaces instead of tabs", "1 a _ X _ _ 0 r _ _\n", {},
           "malformed line 1 in \"c.txt\": 10 tab-separated fields expected, found 1"},
          {"an ID that is not a number", "x\ta\t_\tX\t_\t_\t0\tr\t_\t_\n", {},
           "malformed line 1 in \"c.txt\": ID \"x\" is neither a word number, a range nor an empty node"},
          {"a backwards range", "2-1\ta\t_\t_\t_\t_\t_\t_\t_\t_\n", {},
           "malformed line 1 in \"c.txt\": ID \"2-1\" is neither a word number, a range nor an empty node"},
          {"a missing blank line between sentences",
           "1\ta\t_\tX\t_\t_\t0\tr\t_\t_\n1\tb\t_\tY\t_\t_\t0\tr\t_\t_\n", {},
           "malformed line 2 in \"c.txt\": word 1 where word 2 was expected (is a blank line "
           "missing before a new sentence?)"},
          {"no UPOS", "1\ta\t_\t_\tNN\t_\t0\tr\t_\t_\n", {},
           "malformed line 1 in \"c.txt\": no UPOS tag"},
          {"empty FORM", "1\t\t_\tX\t_\t_\t0\tr\t_\t_\n", {},
           "malformed line 1 in \"c.txt\": empty FORM"},
      },
      CorpusFormat::kConllu);
  ExpectCases({{"XPOS", two, {"Do/VBP n't/RB go/VB", "Hi/UH !/."}, ""},
               {"no XPOS", "1\ta\t_\tX\t_\t_\t0\tr\t_\t_\n", {},
                "malformed line 1 in \"c.txt\": no XPOS tag"}},
              CorpusFormat::kConllu, TagColumn::kXpos);
}

TEST(CorpusReader, FormatFollowsTheName) {
  EXPECT_EQ(FormatForPath("en_ewt-ud-train.conllu"), CorpusFormat::kConllu);
  EXPECT_EQ(FormatForPath("dir.conllu/train.txt"), CorpusFormat::kWordTag);
  EXPECT_EQ(FormatForPath("conllu"), CorpusFormat::kWordTag);
}

// The line after each sentence and at the end: empty lines, a last line without its newline,
// carriage returns and CoNLL-U blocks all count.
TEST(CorpusFile, GivesTheLineEachSentenceEndsOn) {
  struct LineCase {
    const char* name;
    CorpusFormat format;
    std::string text;
    std::vector<size_t> lines;  // the line after each sentence read
    size_t endLine;             // the line at the end
  };
  const LineCase cases[] = {
      {"word/tag with empty lines", CorpusFormat::kWordTag, "a/X\n\n\nb/Y c/Z\n\n", {1, 4}, 5},
      {"no newline at the end", CorpusFormat::kWordTag, "a/X\nb/Y", {1, 2}, 2},
      {"carriage returns", CorpusFormat::kWordTag, "a/X\r\n\r\nb/Y\r\n", {1, 3}, 3},
      {"empty file", CorpusFormat::kWordTag, "", {}, 0},
      {"CoNLL-U blocks", CorpusFormat::kConllu,
       "# c\n1\ta\ta\tX\t_\t_\t_\t_\t_\t_\n\n1\tb\tb\tY\t_\t_\t_\t_\t_\t_", {3, 4}, 4},
      {"CoNLL-U blank lines before and after", CorpusFormat::kConllu,
       "\n\n1\ta\ta\tX\t_\t_\t_\t_\t_\t_\n\n\n", {4}, 5},
  };
  for (const LineCase& c : cases) {
    testing_support::TempDir dir;
    CorpusFile corpus;
    ASSERT_TRUE(corpus.Open(dir.Write("c", c.text), c.format)) << c.name;
    TaggedSentence sentence;
    std::vector<size_t> lines;
    CorpusReader::Result result;
    while ((result = corpus.Next(sentence)) == CorpusReader::Result::kSentence) {
      lines.push_back(corpus.Line());
    }
    EXPECT_EQ(result, CorpusReader::Result::kEnd) << c.name << ": " << corpus.Error();
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(corpus.Line(), c.endLine) << c.name;
  }
}

// A malformed line is the line the reader stops on, and the one its message names.
TEST(CorpusReader, StopsOnTheMalformedLine) {
  std::istringstream in("a/X\n\nb/Y\nc\n");
  CorpusReader reader(in, "c.txt", CorpusFormat::kWordTag, TagColumn::kUpos);
  TaggedSentence sentence;
  ASSERT_EQ(reader.Next(sentence), CorpusReader::Result::kSentence);
  ASSERT_EQ(reader.Next(sentence), CorpusReader::Result::kSentence);
  EXPECT_EQ(reader.Line(), 3u);
  EXPECT_EQ(reader.Next(sentence), CorpusReader::Result::kError);
  EXPECT_EQ(reader.Line(), 4u);
  EXPECT_EQ(reader.Error(),
            "malformed line 4 in \"c.txt\": token \"c\" has no \"/\" before its tag");
}

}  // namespace
}  // namespace tarsel::corpus
