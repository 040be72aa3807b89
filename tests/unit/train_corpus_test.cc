// Corpus and template reading of the trainer: both corpus forms, their awkward lines, and
// the messages that stop a run.

#include <gtest/gtest.h>

#include <sstream>

#include "train/corpus_reader.h"
#include "train/template_set.h"

namespace tarsel::train {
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
    CorpusReader::Result result = reader.next(sentence);
    if (result == CorpusReader::Result::kEnd) break;
    if (result == CorpusReader::Result::kError) {
      read.error = reader.error();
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

TEST(TrainCorpus, WordTagLines) {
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

TEST(TrainCorpus, ConlluLines) {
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

TEST(TrainCorpus, FormatFollowsTheName) {
  EXPECT_EQ(FormatForPath("en_ewt-ud-train.conllu"), CorpusFormat::kConllu);
  EXPECT_EQ(FormatForPath("dir.conllu/train.txt"), CorpusFormat::kWordTag);
  EXPECT_EQ(FormatForPath("conllu"), CorpusFormat::kWordTag);
}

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
    std::string error;
    std::vector<std::string> warnings;
    const bool ok = ReadTemplates(in, "t", set, error, warnings);
    EXPECT_EQ(ok, c.error.empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
    if (!ok) continue;
    EXPECT_EQ(set.unigram.size(), c.unigram) << c.name;
    EXPECT_EQ(set.transitions, c.transitions) << c.name;
    EXPECT_EQ(set.cliqueOffset, c.cliqueOffset) << c.name;
    EXPECT_EQ(set.cliqueSize, c.cliqueSize) << c.name;
  }
}

}  // namespace
}  // namespace tarsel::train
