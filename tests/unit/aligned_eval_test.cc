// The aligned scoring (tools/aligned_eval.h) on small files whose counts were worked out by
// hand: split and merged tokens, multiword tokens against plain words and against each other,
// sentence boundaries in other places, texts that differ, empty and malformed files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aligned_eval.h"

namespace tarsel::tools {
namespace {

// CoNLL-U from a short notation: sentences separated by " | ", tokens by spaces, each token
// "form/TAG" or a multiword token "surface=form/TAG+form/TAG..."; XPOS is "x" and the UPOS.
std::string Conllu(const std::string& notation) {
  const auto line = [](size_t id, const std::string& item) {
    const size_t slash = item.rfind('/');
    const std::string tag = item.substr(slash + 1);
    return std::to_string(id) + "\t" + item.substr(0, slash) + "\t_\t" + tag + "\tx" + tag +
           "\t_\t_\t_\t_\t_\n";
  };
  std::string out;
  size_t id = 1;
  size_t start = 0;
  while (start <= notation.size()) {
    size_t end = notation.find(' ', start);
    if (end == std::string::npos) end = notation.size();
    const std::string token = notation.substr(start, end - start);
    start = end + 1;
    if (token == "|") {
      out += "\n";
      id = 1;
      continue;
    }
    const size_t equals = token.find('=');
    if (equals == std::string::npos) {
      out += line(id++, token);
      continue;
    }
    std::vector<std::string> words;
    for (size_t from = equals + 1; from <= token.size();) {
      size_t plus = token.find('+', from);
      if (plus == std::string::npos) plus = token.size();
      words.push_back(token.substr(from, plus - from));
      from = plus + 1;
    }
    out += std::to_string(id) + "-" + std::to_string(id + words.size() - 1) + "\t" +
           token.substr(0, equals) + "\t_\t_\t_\t_\t_\t_\t_\t_\n";
    for (const std::string& word : words) out += line(id++, word);
  }
  return out + "\n";
}

struct Read {
  std::string text;
  AlignedText aligned;
};

void ReadOrFail(const std::string& conllu, const std::string& name, Read& read,
                corpus::TagColumn column = corpus::TagColumn::kUpos) {
  read.text = conllu;
  std::string error;
  ASSERT_TRUE(ReadAlignedText(read.text, name, column, read.aligned, error)) << error;
}

std::string Counts(const AlignedCounts& c) {
  return std::to_string(c.gold) + "/" + std::to_string(c.system) + "/" + std::to_string(c.correct);
}

// "tokens gold/system/correct, sentences ..., words ..., tags ...".
std::string Score(const std::string& gold, const std::string& system) {
  Read g, s;
  ReadOrFail(gold, "gold", g);
  ReadOrFail(system, "system", s);
  AlignedScores scores;
  std::string error;
  if (!ScoreAligned(g.aligned, s.aligned, scores, error)) return "error: " + error;
  return Counts(scores.tokens) + " " + Counts(scores.sentences) + " " + Counts(scores.words) +
         " " + Counts(scores.tags);
}

TEST(AlignedEval, CountsWorkedOutByHand) {
  struct Case {
    const char* name;
    std::string gold, system;  // in Conllu()'s notation
    const char* counts;        // tokens, sentences, words, tags: gold/system/correct
  };
  const Case cases[] = {
      {"the same file", "I/PRON don't=do/AUX+n't/PART know/VERB ./PUNCT | Go/VERB !/PUNCT",
       "I/PRON don't=do/AUX+n't/PART know/VERB ./PUNCT | Go/VERB !/PUNCT",
       "6/6/6 2/2/2 7/7/7 7/7/7"},
      {"other tags only", "a/DET dog/NOUN barks/VERB", "a/DET dog/VERB barks/NOUN",
       "3/3/3 1/1/1 3/3/3 3/3/1"},
      {"a token split in three", "send/VERB e-mail/NOUN ./PUNCT",
       "send/VERB e/X -/PUNCT mail/NOUN ./PUNCT", "3/5/2 1/1/1 3/5/2 3/5/2"},
      {"three tokens merged", "send/VERB e/X -/PUNCT mail/NOUN ./PUNCT",
       "send/VERB e-mail/NOUN ./PUNCT", "5/3/2 1/1/1 5/3/2 5/3/2"},
      // The words of the multiword token align with the two plain ones by their forms.
      {"a multiword token against two plain words", "I/PRON don't=do/AUX+n't/PART know/VERB",
       "I/PRON do/AUX n't/ADV know/VERB", "3/4/2 1/1/1 4/4/4 4/4/3"},
      {"two plain words against a multiword token", "I/PRON do/AUX n't/PART know/VERB",
       "I/PRON don't=do/AUX+n't/PART know/VERB", "4/3/2 1/1/1 4/4/4 4/4/4"},
      {"a multiword token split otherwise", "don't=do/AUX+n't/PART",
       "don't=don/AUX+'t/PART", "1/1/1 1/1/1 2/2/0 2/2/0"},
      {"a multiword token left whole", "Google's=Google/PROPN+'s/PART",
       "Google's/PROPN", "1/1/1 1/1/1 2/1/0 2/1/0"},
      // Only the forms' case differs: the words align.
      {"forms compared without case", "Don't=Do/AUX+n't/PART ÉTÉ=É/X+TÉ/X",
       "Don't=DO/AUX+N'T/PART ÉTÉ=é/X+té/Y", "2/2/2 1/1/1 4/4/4 4/4/3"},
      // Gold "xa" + "bc"(b c), system "x" + "ab" + "c": the multiword token overlaps "ab" and
      // "c", and of the words b, c against ab, c only c aligns.
      {"a multiword token across two tokens", "xa/X bc=b/X+c/X", "x/X ab/X c/X",
       "2/3/0 1/1/1 3/3/1 3/3/1"},
      {"a sentence boundary moved", "a/X b/X | c/X d/X | e/X", "a/X | b/X c/X d/X | e/X",
       "5/5/5 3/3/1 5/5/5 5/5/5"},
      {"two sentences joined", "a/X b/X | c/X", "a/X b/X c/X", "3/3/3 2/1/0 3/3/3 3/3/3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Score(Conllu(c.gold), Conllu(c.system)), c.counts) << c.name;
  }
}

TEST(AlignedEval, SpacesAreLeftOutOfTheText) {
  // "New York" as one token (an ASCII space) and "1 000" (a no-break space) against plain
  // tokens: the same text, and "1000" the one token in common.
  const std::string gold =
      "1\tNew York\t_\tPROPN\t_\t_\t_\t_\t_\t_\n"
      "2\t1\xC2\xA0"
      "000\t_\tNUM\t_\t_\t_\t_\t_\t_\n\n";
  EXPECT_EQ(Score(gold, Conllu("New/PROPN York/PROPN 1000/NUM")), "2/3/1 1/1/1 2/3/1 2/3/1");
}

TEST(AlignedEval, TheColumnChosenIsTheTag) {
  Read read;
  ReadOrFail(Conllu("a/DET b/NOUN"), "f", read, corpus::TagColumn::kXpos);
  ASSERT_EQ(read.aligned.words.size(), 2u);
  EXPECT_EQ(read.aligned.words[0].tag, "xDET");
  EXPECT_EQ(read.aligned.words[1].tag, "xNOUN");
}

TEST(AlignedEval, TextsThatDifferNameTheFirstDifference) {
  struct Case {
    const char* name;
    std::string gold, system;
    const char* error;  // after "the texts of "gold" and "system" differ at character "
  };
  const Case cases[] = {
      {"another letter", Conllu("a/X bc/X"), Conllu("a/X bd/X"),
       "3 (whitespace left out): \"c\" in the token \"bc\" at line 2 of \"gold\", \"d\" in the "
       "token \"bd\" at line 2 of \"system\""},
      // é and è share their first byte: the character is named whole.
      {"another accent", Conllu("x/X | café/X"), Conllu("x/X | cafè/X"),
       "5 (whitespace left out): \"é\" in the token \"café\" at line 3 of \"gold\", \"è\" in the "
       "token \"cafè\" at line 3 of \"system\""},
      {"the system's text ends first", Conllu("a/X b/X"), Conllu("a/X"),
       "2 (whitespace left out): \"b\" in the token \"b\" at line 2 of \"gold\", the end of "
       "\"system\""},
      {"an empty gold file", "", Conllu("a/X"),
       "1 (whitespace left out): the end of \"gold\", \"a\" in the token \"a\" at line 1 of "
       "\"system\""},
      {"in a multiword token", Conllu("don't=do/AUX+n't/PART"), Conllu("dont=do/AUX+nt/PART"),
       "4 (whitespace left out): \"'\" in the token \"don't\" at line 1 of \"gold\", \"t\" in the "
       "token \"dont\" at line 1 of \"system\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Score(c.gold, c.system),
              std::string("error: the texts of \"gold\" and \"system\" differ at character ") +
                  c.error)
        << c.name;
  }
}

TEST(AlignedEval, RefusesAStretchTooLargeToAlign) {
  // 4,100 words "a" against one multiword token of as many: a table of 4,101 × 4,101 cells,
  // past the 2^24 allowed.
  std::string plain, multiword = "aaaa";
  for (int i = 0; i < 12; ++i) multiword += multiword;  // 16,384 letters
  multiword.resize(4100);
  std::string words;
  for (size_t i = 0; i < multiword.size(); ++i) {
    plain += i == 0 ? "a/X" : " a/X";
    words += i == 0 ? "a/X" : "+a/X";
  }
  EXPECT_EQ(Score(Conllu(plain), Conllu(multiword + "=" + words)),
            "error: the tokens from line 1 of \"gold\" and from line 1 of \"system\" overlap "
            "over 4100 and 4100 words, too many to align");
}

TEST(AlignedEval, EmptyFilesScoreNothing) {
  for (const std::string empty : {"", "\n\n", "# only a comment\n\n"}) {
    EXPECT_EQ(Score(empty, empty), "0/0/0 0/0/0 0/0/0 0/0/0") << empty;
  }
}

TEST(AlignedEval, MalformedLinesAreNamed) {
  const std::string w = "\t_\t_\t_\t_\t_\t_\t_\t_\n";  // the eight columns after FORM
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // after "malformed line "
  };
  const Case cases[] = {
      {"nine fields", "1\ta\t_\t_\t_\t_\t_\t_\t_\n", "1 in \"f\": 10 tab-separated columns "
                                                     "expected, found 9"},
      {"a bad ID", "1\ta" + w + "x\tb" + w,
       "2 in \"f\": ID \"x\" is not a word number, a range or an empty node"},
      {"a word out of order", "1\ta" + w + "3\tb" + w,
       "2 in \"f\": word 3 where word 2 was expected (is a blank line missing before a new "
       "sentence?)"},
      {"a range that starts elsewhere", "1\ta" + w + "3-4\tbc" + w,
       "2 in \"f\": range 3-4 where one from word 2 was expected"},
      {"a range inside a range", "1-3\tabc" + w + "1\ta" + w + "2-3\tbc" + w,
       "3 in \"f\": range 2-3 inside range 1-3"},
      {"a range left open", "1-2\tab" + w + "1\ta" + w + "\n",
       "3 in \"f\": the sentence ends inside range 1-2"},
      {"a range open at the end", "1-2\tab" + w + "1\ta" + w,
       "2 in \"f\": the sentence ends inside range 1-2"},
      {"an empty FORM", "1\t" + w, "1 in \"f\": word 1 has no FORM"},
      {"a range without FORM", "1-2\t" + w, "1 in \"f\": range 1-2 has no FORM"},
      {"an empty node after the wrong word", "1\ta" + w + "2.1\tx" + w,
       "2 in \"f\": empty node 2.1 where one after word 1 was expected"},
  };
  for (const Case& c : cases) {
    AlignedText aligned;
    std::string error;
    EXPECT_FALSE(ReadAlignedText(c.text, "f", corpus::TagColumn::kUpos, aligned, error))
        << c.name;
    EXPECT_EQ(error, std::string("malformed line ") + c.error) << c.name;
  }
  // Empty nodes, comments and carriage returns are read past.
  Read read;
  ReadOrFail("# c\r\n1\ta" + w + "1.1\tgone" + w + "2\tb\t_\tX\t_\t_\t_\t_\t_\t_\r\n\r\n", "f",
             read);
  EXPECT_EQ(read.aligned.chars, "ab");
  EXPECT_EQ(read.aligned.words.size(), 2u);
  EXPECT_EQ(read.aligned.words[1].tag, "X");
}

}  // namespace
}  // namespace tarsel::tools
