// Runs `rer_udarod-tool eval` on small gold and tagged files and compares exact output,
// messages and status: the figures, both gold forms, files that do not line up, bad lines.

#include <gtest/gtest.h>

#include "support/expect_run.h"
#include "support/lexicon_bytes.h"
#include "support/model_text.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::ExpectRun;
using testing_support::kTagger;
using testing_support::kTool;
using testing_support::RunCase;
using testing_support::RunCommand;
using testing_support::RunTool;
using testing_support::TempDir;

// Compared byte for byte wherever eval refuses its arguments, with exit status 2, and again as the
// start of the --help output. A new option changes this text and the option list expected in
// MalformedLinesAndUnusableFiles together.
const std::string kUsage =
    "usage: rer_udarod-tool eval [--aligned] [--known LEXICON | --train CORPUS] [--format "
    "word-tag|conllu] [--tagged-format word-tag|conllu] [--column upos|xpos] [--json] [--plot "
    "FILE.svg] GOLD TAGGED\n";

// Three sentences, an empty line between the first two; "saw" and "bark" are mistagged.
const std::string kGold =
    "the/DET dog/NOUN saw/VERB a/DET cat/NOUN\n"
    "\n"
    "dogs/NOUN bark/VERB\n"
    "a/DET cat/NOUN sleeps/VERB\n";
// The words and the empty line have to match kGold, because word-tag files are compared line by
// line and token by token. Both changes turn a VERB into a NOUN, so VERB is tagged once against 3
// in the gold, and NOUN 6 times against 4.
const std::string kTagged =
    "the/DET dog/NOUN saw/NOUN a/DET cat/NOUN\n"
    "\n"
    "dogs/NOUN bark/NOUN\n"
    "a/DET cat/NOUN sleeps/VERB\n";

// The figures follow by hand from kGold and kTagged. NOUN: 4 right of 6 tagged is 66.67%
// precision, 4 of 4 in the gold is 100% recall, and F1 is 2*4/(6+4) = 80%. VERB: 1 of 1, 1 of 3,
// and 2*1/(1+3) = 50%. The empty line lines the files up but is not counted as a sentence, which
// leaves 3, and only the last has every tag right.
TEST(Eval, PrintsAccuracyTagTableAndConfusions) {
  TempDir dir;
  const std::string gold = dir.Write("gold.txt", kGold);
  const std::string tagged = dir.Write("tagged.txt", kTagged);
  CommandResult r = RunTool("eval", {gold, tagged});
  // The whole output is compared, so column widths, the alphabetical order of the tags and the
  // empty lines between the blocks are all part of what is checked.
  EXPECT_EQ(r.out,
            "tokens: 10, correct: 8, accuracy: 80.000%\n"
            "sentences: 3, correct: 1, accuracy: 33.333%\n"
            "\n"
            "tag   gold  precision   recall       F1\n"
            "DET      3    100.00%  100.00%  100.00%\n"
            "NOUN     4     66.67%  100.00%   80.00%\n"
            "VERB     3    100.00%   33.33%   50.00%\n"
            "\n"
            "most frequent confusions (gold, tagged, tokens):\n"
            "VERB  NOUN  2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A word is known by its form alone, so one word list in three forms must give the same split. Of
// the 4 unknown words, "dogs" and "sleeps" are tagged right and "saw" and "bark" wrong, hence 2 of
// 4; the 6 known tokens are all right.
TEST(Eval, UnknownWordsFromALexiconOrATrainingCorpus) {
  TempDir dir;
  const std::string gold = dir.Write("gold.txt", kGold);
  const std::string tagged = dir.Write("tagged.txt", kTagged);
  // Both hold "the", "dog", "a", "cat": "saw", "dogs", "bark", "sleeps" are unknown.
  const std::string lexicon = dir.Write("words.lex", "a\tDET\ncat\tNOUN\ndog\tNOUN\nthe\tDET\n");
  // It holds the same four words as the lexicon above. Adding a word to one of them alone would
  // break the shared expectation in the loop below.
  const std::string corpus = dir.Write("train.txt", "the/DET dog/NOUN\na/DET cat/NOUN\n");
  // The binary form, for a model of the two tags.
  const std::string model = dir.Write(
      "m.txt", testing_support::ModelText({"DET", "NOUN"}, {"U00:%x[0,0]"}, {}, {}));
  const std::string binary = dir.Path() + "/words.lex.bin";
  // The binary lexicon is made by the tool itself, and an ASSERT guards it because the loop and
  // the standard input run below both read that file.
  ASSERT_EQ(RunTool("compile-lexicon", {lexicon, model, binary}).status, 0);
  const std::string figures = "tokens: 10, correct: 8, accuracy: 80.000%\n"
                              "sentences: 3, correct: 1, accuracy: 33.333%\n";
  // Only the first pair spells out its type: the element type of the braced list is deduced from
  // it, and the two bare pairs are then converted to that type.
  for (const auto& [option, path] : {std::pair<std::string, std::string>{"--known", lexicon},
                                     {"--known", binary},
                                     {"--train", corpus}}) {
    CommandResult r = RunTool("eval", {option, path, gold, tagged});
    // Keeps the output up to the first empty line, with the newline that ends the last row, so the
    // tag table is not compared here. Were there no empty line, npos + 1 would wrap to 0 and the
    // cut would be empty, which fails the comparison instead of passing it.
    EXPECT_EQ(r.out.substr(0, r.out.find("\n\n") + 1),
              figures + "words not in \"" + path + "\": 4 tokens, correct: 2, accuracy: 50.000%\n" +
                  "words in \"" + path + "\": 6 tokens, correct: 6, accuracy: 100.000%\n")
        << path;
    EXPECT_EQ(r.err, "") << path;
    EXPECT_EQ(r.status, 0) << path;
  }
  // From standard input, and with no model to check its tags against.
  CommandResult r =
      RunTool("eval", {"--known", "-", gold, tagged}, testing_support::ReadFile(binary));
  // The row is labelled with the argument as given, "-", where the messages of --aligned call the
  // same source "standard input".
  EXPECT_NE(r.out.find("words not in \"-\": 4 tokens, correct: 2, accuracy: 50.000%\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 0) << r.err;
}

// The words of a binary lexicon are those of its table: a word whose entry points past the
// end of the file is none, as the tagger takes it, and a damaged file is refused.
TEST(Eval, KnownWordsOfABinaryLexiconAsTheTaggerReadsIt) {
  // The gold has "cat" tagged right and "dog" tagged wrong, so the figures show which words count
  // as known. With the whole lexicon only "dog" is unknown: 1 token, 0 correct. With the entry of
  // "cat" broken both are unknown: 2 tokens, 1 correct.
  TempDir dir;
  const std::string gold = dir.Write("gold.txt", "cat/NOUN dog/NOUN\n");
  const std::string tagged = dir.Write("tagged.txt", "cat/NOUN dog/VERB\n");
  std::string pastTheEnd = testing_support::CatLexicon("\x01", 2);
  // The index depends on the byte layout that CatLexicon builds. If that layout changes, this
  // write lands on another field and the case no longer tests an entry that points past the end.
  pastTheEnd[10 + 16 + 6] = 37;  // "cat"'s offset, one byte on: its tag falls off the end
  const std::string cat = dir.Write("cat.bin", testing_support::CatLexicon("\x01", 2));
  const std::string broken = dir.Write("broken.bin", pastTheEnd);
  // Eight bytes are fewer than the 16 of the header, so the file is refused for its size, whatever
  // those bytes hold.
  const std::string cut = dir.Write("cut.bin", testing_support::CatLexicon("", 2).substr(0, 8));
  // An empty `known` means the row must be missing from the output. The broken entry is no error:
  // eval ends with status 0 and an empty stderr, and the word merely drops out of the list.
  const struct {
    std::string lexicon, known, err;
    int status;
  } cases[] = {
      {cat, "words not in \"" + cat + "\": 1 tokens, correct: 0, accuracy: 0.000%\n", "", 0},
      {broken, "words not in \"" + broken + "\": 2 tokens, correct: 1, accuracy: 50.000%\n", "",
       0},
      {cut, "",
       "ERROR: invalid binary crf lexicon \"" + cut +
           "\": the file has 8 bytes, less than its 16-byte header\n",
       1},
  };
  for (const auto& c : cases) {
    CommandResult r = RunTool("eval", {"--known", c.lexicon, gold, tagged});
    const size_t at = r.out.find("words not in");
    // Cuts out the one row about unknown words, newline included. The test for npos has to come
    // first, since substr throws when its start lies past the end of the string, and the refused
    // file prints no such row.
    EXPECT_EQ(at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) + 1 - at),
              c.known)
        << c.lexicon;
    EXPECT_EQ(r.err, c.err) << c.lexicon;
    EXPECT_EQ(r.status, c.status) << c.lexicon;
  }
}

// The second gold tag is a quote, Q and a backslash, so both characters that JSON must escape pass
// through the tag list and the confusions. That tag is never given by the tagged file: its
// precision would be 0/0 and is written as null, while recall is 0 of 1 and F1 is 0. For X,
// precision is 1/2, recall 1/1 and F1 2*1/(2+1) = 66.67.
TEST(Eval, JsonHoldsTheSameFigures) {
  TempDir dir;
  const std::string gold = dir.Write("gold.txt", "a/X b/\"Q\\\n");
  const std::string tagged = dir.Write("tagged.txt", "a/X b/X\n");
  const std::string lexicon = dir.Write("l.lex", "a\tX\n");
  CommandResult r = RunTool("eval", {"--json", "--known", lexicon, gold, tagged});
  // The object is compared as text, so key order and decimals count too: three for accuracies, two
  // for precision, recall and F1. The lexicon path is pasted in as it stands, which holds as long
  // as the temporary path needs no JSON escapes.
  EXPECT_EQ(r.out,
            "{\"tokens\":2,\"correct\":1,\"accuracy\":50.000,\"sentences\":1,"
            "\"correct_sentences\":0,\"sentence_accuracy\":0.000,\"known_from\":\"" +
                lexicon +
                "\",\"unknown_words\":{\"tokens\":1,\"correct\":0,\"accuracy\":0.000},"
                "\"known_words\":{\"tokens\":1,\"correct\":1,\"accuracy\":100.000},"
                "\"tags\":[{\"tag\":\"\\\"Q\\\\\",\"gold\":1,\"tagged\":0,\"correct\":0,"
                "\"precision\":null,\"recall\":0.00,\"f1\":0.00},"
                "{\"tag\":\"X\",\"gold\":1,\"tagged\":2,\"correct\":1,\"precision\":50.00,"
                "\"recall\":100.00,\"f1\":66.67}],"
                "\"confusions\":[{\"gold\":\"\\\"Q\\\\\",\"tagged\":\"X\",\"count\":1}]}\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Eval, TenConfusionsMostFrequentFirstTiesBytewise) {
  // Eleven kinds of error: K -> Z twice, then A..J -> Z once each; the tenth kind shown is I,
  // so J -> Z is left out.
  TempDir dir;
  // The pair that occurs twice has the last letter of the eleven, so it comes first only if the
  // count is compared before the tags.
  std::string gold = "k/K k/K", tagged = "k/Z k/Z";
  // The single errors are written from J down to A, the reverse of the expected order, so output
  // that merely kept the order of the input would fail.
  for (char tag = 'J'; tag >= 'A'; --tag) {
    gold += std::string(" w/") + tag;
    tagged += " w/Z";
  }
  CommandResult r =
      RunTool("eval", {dir.Write("g.txt", gold + "\n"), dir.Write("t.txt", tagged + "\n")});
  // The cut runs to the end of the output, so an eleventh row, or anything printed after the
  // tenth, would make the comparison fail.
  EXPECT_EQ(r.out.substr(r.out.find("most frequent")),
            "most frequent confusions (gold, tagged, tokens):\n"
            "K    Z    2\nA    Z    1\nB    Z    1\nC    Z    1\nD    Z    1\nE    Z    1\n"
            "F    Z    1\nG    Z    1\nH    Z    1\nI    Z    1\n");
  EXPECT_EQ(r.status, 0);
}

// With no --format given, the .conllu name makes the gold CoNLL-U and the .txt name makes the
// tagged file word-tag. One tagged line then stands for one gold sentence, so messages name a
// sentence on the gold side and a line on the tagged side.
TEST(Eval, ConlluGoldLinesUpSentenceBySentence) {
  TempDir dir;
  const std::string gold = dir.Write("gold.conllu",
                                     "# sent_id = 1\n"
                                     "1\tthe\tthe\tDET\t_\t_\t_\t_\t_\t_\n"
                                     "2-3\tdogs'\t_\t_\t_\t_\t_\t_\t_\t_\n"
                                     "2\tdogs\tdog\tNOUN\t_\t_\t_\t_\t_\t_\n"
                                     "3\t'\t'\tPART\t_\t_\t_\t_\t_\t_\n"
                                     "\n"
                                     "1\tbark\tbark\tVERB\t_\t_\t_\t_\t_\t_\n"
                                     "\n");
  // "the" and "dogs" are right, "'" and "bark" are wrong. Each sentence has one mistake, so no
  // sentence is correct.
  const std::string tagged = dir.Write("tagged.txt", "the/DET dogs/NOUN '/PUNCT\nbark/NOUN\n");
  CommandResult r = RunTool("eval", {gold, tagged});
  // Finds the second newline by starting the search one past the first, and so keeps exactly the
  // first two lines.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "tokens: 4, correct: 2, accuracy: 50.000%\n"
            "sentences: 2, correct: 0, accuracy: 0.000%\n");
  EXPECT_EQ(r.status, 0);

  // A tagged file with one line more, and one whose second line has another word.
  const std::string longer = dir.Write("longer.txt", "the/DET dogs/NOUN '/PART\nbark/VERB\nx/X\n");
  // Its tags agree with the gold and only the word "bite" differs, so the refusal comes from
  // comparing the words, not the tags.
  const std::string other = dir.Write("other.txt", "the/DET dogs/NOUN '/PART\nbite/VERB\n");
  // The first two lines of the longer file match the gold in full, so the only thing to refuse is
  // the line left over once the gold has ended.
  r = RunTool("eval", {gold, longer});
  EXPECT_EQ(r.err, "ERROR: \"" + gold + "\" and \"" + longer + "\" do not line up at line 3 of \"" +
                       longer + "\": \"" + gold + "\" ends after sentence 2\n");
  EXPECT_EQ(r.status, 1);
  r = RunTool("eval", {gold, other});
  EXPECT_EQ(r.err, "ERROR: \"" + gold + "\" and \"" + other + "\" do not line up at line 2 of \"" +
                       other + "\": token 1 is \"bark\" in sentence 2 of \"" + gold +
                       "\", \"bite\" in \"" + other + "\"\n");
  EXPECT_EQ(r.status, 1);
}

// The tagger's CoNLL-U output against CoNLL-U gold, either column, sentence by sentence.
TEST(Eval, ConlluTaggedAgainstConlluGold) {
  // When both files are CoNLL-U they are matched sentence by sentence and messages count
  // sentences, not lines. Each case runs eval once and checks the first line of output, the exact
  // stderr and the status.
  TempDir dir;
  const auto line = [](const std::string& id, const std::string& form, const std::string& upos,
                       const std::string& xpos) {
    // Fills ID, FORM, UPOS and XPOS, columns 1, 2, 4 and 5, and puts "_" in the other six, since a
    // CoNLL-U line needs ten columns.
    return id + "\t" + form + "\t_\t" + upos + "\t" + xpos + "\t_\t_\t_\t_\t_\n";
  };
  const std::string gold = dir.Write(
      "gold.conllu", "# s\n" + line("1", "the", "DET", "DT") + line("2-3", "dogs'", "_", "_") +
                         line("2", "dogs", "NOUN", "NNS") + line("3", "'", "PART", "POS") + "\n" +
                         line("1", "bark", "VERB", "VB") + "\n");
  // UPOS: 3 of 4 right; XPOS: 2 of 4; written without a last blank line, as tag may.
  const std::string tagged = dir.Write(
      "tagged.conllu", "# s\n" + line("1", "the", "DET", "DT") + line("2-3", "dogs'", "_", "_") +
                           line("2", "dogs", "NOUN", "NN") + line("3", "'", "PUNCT", "POS") +
                           "\n" + line("1", "bark", "VERB", "VBP"));
  // Its single sentence also has one word where the gold has three, so the comparison stops at the
  // token count of sentence 1, before the missing second sentence plays a part.
  const std::string fewer = dir.Write("fewer.conllu", "# s\n" + line("1", "the", "DET", "DT"));
  // It has no 2-3 range line although the gold does, and its first sentence still lines up: ranges
  // are not compared, only the words. The tags that differ there do not stop it either, so "bite"
  // in sentence 2 is the first thing refused.
  const std::string other = dir.Write(
      "other.conllu", "# s\n" + line("1", "the", "DET", "DT") + line("2", "dogs", "NOUN", "NN") +
                          line("3", "'", "PUNCT", "POS") + "\n" + line("1", "bite", "VERB", "VB"));
  const std::string text = dir.Write("text.conllu.txt", "the/DET dogs/NOUN '/PART\nbark/VERB\n");
  // The same text as the file above, but used as GOLD. Its .txt name makes it word-tag, which a
  // CoNLL-U TAGGED cannot be compared with.
  const std::string textGold = dir.Write("gold.txt", "the/DET dogs/NOUN '/PART\nbark/VERB\n");
  const std::string lines = "do not line up at sentence ";
  const std::string g = "\"" + gold + "\"";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string first;  // the first line of standard output
    std::string err;
    int status;
  };
  // The first two cases expect the same figures, which pins upos as the default column. Only "'"
  // is wrong in UPOS, 3 of 4; in XPOS "dogs" and "bark" are wrong, 2 of 4.
  const Case cases[] = {
      {"upos", {gold, tagged}, "tokens: 4, correct: 3, accuracy: 75.000%", "", 0},
      {"--column upos", {"--column", "upos", gold, tagged},
       "tokens: 4, correct: 3, accuracy: 75.000%", "", 0},
      {"--column xpos", {"--column", "xpos", gold, tagged},
       "tokens: 4, correct: 2, accuracy: 50.000%", "", 0},
      {"--tagged-format word-tag", {"--tagged-format", "word-tag", gold, text},
       "tokens: 4, correct: 4, accuracy: 100.000%", "", 0},
      {"--tagged-format conllu", {"--tagged-format", "conllu", textGold, tagged}, "",
       "ERROR: a CoNLL-U TAGGED (\"" + tagged + "\") is compared with a CoNLL-U GOLD only\n", 1},
      {"a sentence too few", {gold, fewer}, "",
       "ERROR: " + g + " and \"" + fewer + "\" " + lines + "1 of \"" + fewer +
           "\": 3 tokens in sentence 1 of " + g + ", 1 in \"" + fewer + "\"\n",
       1},
      {"another word", {gold, other}, "",
       "ERROR: " + g + " and \"" + other + "\" " + lines + "2 of \"" + other +
           "\": token 1 is \"bark\" in sentence 2 of " + g + ", \"bite\" in \"" + other +
           "\"\n",
       1},
  };
  for (const Case& c : cases) {
    const CommandResult r = RunTool("eval", c.args);
    // Without a newline in the output find gives npos and substr keeps all of it, so for the
    // refused cases, where `first` is empty, an error line printed to stdout would show up here.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// Between two word-tag files an empty line counts as a line with 0 tokens. One missing or added
// therefore shows up as a token count that differs at that line, although empty lines are left out
// of the sentence figures.
TEST(Eval, StopsAtTheFirstLineThatDoesNotLineUp) {
  struct Case {
    const char* name;
    std::string tagged;
    std::string reason;  // after "do not line up at line "; {G} and {T} stand for the quoted paths
  };
  const Case cases[] = {
      {"a word differs", "the/DET dog/NOUN saw/VERB a/DET cat/NOUN\n\ndogs/NOUN barks/VERB\n",
       "3 of {T}: token 2 is \"bark\" in line 3 of {G}, \"barks\" in {T}"},
      {"a token is missing", "the/DET dog/NOUN saw/VERB a/DET\n",
       "1 of {T}: 5 tokens in line 1 of {G}, 4 in {T}"},
      {"the empty line is missing",
       "the/DET dog/NOUN saw/VERB a/DET cat/NOUN\ndogs/NOUN bark/VERB\n",
       "2 of {T}: 0 tokens in line 2 of {G}, 2 in {T}"},
      {"an empty line too many",
       "the/DET dog/NOUN saw/VERB a/DET cat/NOUN\n\n\ndogs/NOUN bark/VERB\n",
       "3 of {T}: 2 tokens in line 3 of {G}, 0 in {T}"},
      {"a line too few", "the/DET dog/NOUN saw/VERB a/DET cat/NOUN\n\ndogs/NOUN bark/VERB\n",
       "4 of {T}: {T} ends after line 3"},
      {"a line too many", kGold + "x/X\n", "5 of {T}: {G} ends after line 4"},
      {"an empty line too many at the end", kGold + "\n", "5 of {T}: {G} ends after line 4"},
      {"the last line lacks its newline only",
       "the/DET dog/NOUN saw/VERB a/DET cat/NOUN\n\ndogs/NOUN bark/VERB\na/DET cat/NOUN sleeps/VERB",
       ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string gold = dir.Write("g.txt", kGold);
    const std::string tagged = dir.Write("t.txt", c.tagged);
    CommandResult r = RunTool("eval", {gold, tagged});
    // A copy, because the case is const and the marks are replaced in place by paths that are
    // known only once this case's folder exists.
    std::string reason = c.reason;
    for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{G}", gold}, {"{T}", tagged}}) {
      // Repeats until no mark is left, because a reason may name a file twice. It ends because the
      // quoted path put in does not itself contain the mark.
      for (size_t at; (at = reason.find(mark)) != std::string::npos;) {
        reason.replace(at, mark.size(), "\"" + path + "\"");
      }
    }
    // For files that line up only the silence on stderr and the status are checked; the `continue`
    // skips the checks below, which expect a refusal.
    if (c.reason.empty()) {
      EXPECT_EQ(r.err, "") << c.name;
      EXPECT_EQ(r.status, 0) << c.name;
      continue;
    }
    // Stdout has to stay empty even when the mismatch comes in the last line, so no figures may be
    // printed before both files have been compared to their end.
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "ERROR: \"" + gold + "\" and \"" + tagged + "\" do not line up at line " +
                         reason + "\n")
        << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

// The status tells two kinds of failure apart. Arguments that make no valid command give 2 and the
// usage text after the message; files that cannot be read, written or evaluated give 1 and the
// message alone.
TEST(Eval, MalformedLinesAndUnusableFiles) {
  TempDir dir;
  const std::string gold = dir.Write("g.txt", "a/DET b/NOUN\n");
  const std::string tagged = dir.Write("t.txt", "a/DET b/NOUN\n");
  const std::string badTagged = dir.Write("bad.txt", "a/DET b\n");
  // The first line is well formed and agrees with the tagged file made for this case, so the error
  // has to carry line number 2.
  const std::string badGold = dir.Write("badgold.txt", "a/DET b/NOUN\n/X\n");
  // Only its second line is bad. The case with both word lists names this file too and expects
  // just the usage error, so the options are checked before the lexicon's lines are.
  const std::string badLexicon = dir.Write("bad.lex", "a\tDET\nb NOUN\n");
  // Two empty lines line up with themselves, so comparing the file with itself gets past the line
  // checks and ends at the message that there are no tokens.
  const std::string empty = dir.Write("empty.txt", "\n\n");
  const std::string missing = dir.Path() + "/missing.txt";
  // The designated members have to follow the order in which RunCase declares them, as C++
  // requires. Paths are spelled into the messages, so the files above must exist before this table
  // is built.
  const RunCase cases[] = {
      {.name = "tagged token without a tag", .args = {gold, badTagged},
       .err = "ERROR: malformed line 1 in \"" + badTagged +
              "\": token \"b\" has no \"/\" before its tag\n",
       .status = 1},
      {.name = "gold token with an empty word",
       .args = {badGold, dir.Write("t2.txt", "a/DET b/NOUN\nx/X\n")},
       .err = "ERROR: malformed line 2 in \"" + badGold + "\": token \"/X\" has an empty word\n",
       .status = 1},
      {.name = "lexicon line without a tab", .args = {"--known", badLexicon, gold, tagged},
       .err = "ERROR: line 2 of \"" + badLexicon + "\" has no tab\n", .status = 1},
      {.name = "missing gold", .args = {missing, tagged},
       .err = "ERROR: could not open \"" + missing + "\": No such file or directory\n",
       .status = 1},
      {.name = "a folder", .args = {gold, dir.Path()},
       .err = "ERROR: could not read \"" + dir.Path() + "\": Is a directory\n", .status = 1},
      {.name = "no tokens at all", .args = {empty, empty},
       .err = "ERROR: \"" + empty + "\" holds no tokens to evaluate\n", .status = 1},
      {.name = "one path", .args = {gold}, .err = kUsage, .status = 2},
      {.name = "three paths", .args = {gold, tagged, tagged}, .err = kUsage, .status = 2},
      {.name = "unknown option", .args = {"--fast", gold, tagged},
       .err = "ERROR: unknown option \"--fast\"\n" + kUsage, .status = 2},
      {.name = "both word lists", .args = {"--known", badLexicon, "--train", gold, gold, tagged},
       .err = "ERROR: give one of --known and --train, once\n" + kUsage, .status = 2},
      {.name = "option without its value", .args = {gold, tagged, "--known"},
       .err = "ERROR: --known wants a value\n" + kUsage, .status = 2},
      {.name = "bad format", .args = {"--format", "csv", gold, tagged},
       .err = "ERROR: --format wants word-tag or conllu, not \"csv\"\n" + kUsage, .status = 2},
      // A picture that cannot be written stops eval before it prints anything.
      {.name = "plot into a missing folder", .args = {"--plot", missing + "/x.svg", gold, tagged},
       .err = "ERROR: cannot write \"" + missing + "/x.svg\" into \"" + missing +
              "/\": No such file or directory\n",
       .status = 1},
      {.name = "plot onto a folder", .args = {"--plot", dir.Path(), gold, tagged},
       .err = "ERROR: cannot write \"" + dir.Path() +
              "\": it is a folder; give the path of a file to write\n",
       .status = 1},
      {.name = "plot onto an input", .args = {"--plot", tagged, gold, tagged},
       .err = "ERROR: the output \"" + tagged + "\" is the same file as the input \"" + tagged +
              "\": writing it would destroy what is read; give another output path\n",
       .status = 1},
      {.name = "plot to standard output", .args = {"--plot", "-", gold, tagged},
       .err = "ERROR: --plot wants a file to write the SVG picture to, not \"-\"\n",
       .status = 1},
      {.name = "plot without a name", .args = {"--plot", "", gold, tagged},
       .err = "ERROR: --plot wants an SVG file to write, not \"\"\n" + kUsage, .status = 2},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "eval"}, c);
  // Help that is asked for goes to stdout with status 0, while the same usage text after a mistake
  // goes to stderr with status 2.
  CommandResult help = RunTool("eval", {"--help"});
  EXPECT_EQ(help.out,
            kUsage +
                "Compares the tagger's output TAGGED with GOLD: accuracy, per-tag figures, "
                "confusions.\n\noptions:\n"
                "  --aligned        GOLD and TAGGED are CoNLL-U of the same text, each cut into "
                "tokens,\n"
                "                   words and sentences its own way (TAGGED tagged from raw "
                "text): the\n"
                "                   F1 of tokens, sentences, words and tags over words aligned "
                "on their\n"
                "                   characters, as the CoNLL 2018 shared task scores; with "
                "--column and\n"
                "                   --json only (default: GOLD and TAGGED hold the same "
                "tokens)\n"
                "  --known LEXICON  also the accuracy on the words the LEXICON (text or binary) "
                "does not\n"
                "                   hold and on those it does (default: neither figure)\n"
                "  --train CORPUS   the same figures for the words of the tagged CORPUS "
                "(default: none)\n"
                "  --format F       the form of GOLD (default: conllu for a .conllu file, else "
                "word-tag)\n"
                "  --tagged-format F\n"
                "                   the form of TAGGED; conllu with a CoNLL-U GOLD only, lined "
                "up\n"
                "                   sentence by sentence (default: conllu for a .conllu file, "
                "else\n"
                "                   word-tag)\n"
                "  --column C       upos or xpos, the tag of CoNLL-U files (default: upos)\n"
                "  --json           the figures as one JSON object (default: tables)\n"
                "  --plot FILE.svg  also draws the confusion matrix as an SVG heat map "
                "(default: none)\n");
  EXPECT_EQ(help.status, 0);
}

// eval --aligned: GOLD and a system's output of the same text, segmented apart.
std::string ConlluLine(const std::string& id, const std::string& form, const std::string& upos,
                       const std::string& xpos) {
  // A range line is made by passing "_" for both tags, since the tags belong to the words inside
  // the range.
  return id + "\t" + form + "\t_\t" + upos + "\t" + xpos + "\t_\t_\t_\t_\t_\n";
}

const std::string kAlignedGold = "# sent_id = 1\n# text = I don't know.\n" +
                                 ConlluLine("1", "I", "PRON", "PRP") +
                                 ConlluLine("2-3", "don't", "_", "_") +
                                 ConlluLine("2", "do", "AUX", "VBP") +
                                 ConlluLine("3", "n't", "PART", "RB") +
                                 ConlluLine("4", "know", "VERB", "VB") +
                                 ConlluLine("5", ".", "PUNCT", ".") + "\n# sent_id = 2\n" +
                                 ConlluLine("1", "Go", "VERB", "VB") +
                                 ConlluLine("2", "!", "PUNCT", ".") + "\n";

// "don't" as two plain tokens, the first sentence cut in two, n't and Go mistagged in UPOS and
// know in XPOS.
const std::string kAlignedSystem =
    ConlluLine("1", "I", "PRON", "PRP") + ConlluLine("2", "do", "AUX", "VBP") +
    ConlluLine("3", "n't", "ADV", "RB") + "\n" + ConlluLine("1", "know", "VERB", "VBP") +
    ConlluLine("2", ".", "PUNCT", ".") + "\n" + ConlluLine("1", "Go", "NOUN", "VB") +
    ConlluLine("2", "!", "PUNCT", ".") + "\n";

// Tokens: "don't" has no equal in the system's output, whose "do" and "n't" are tokens of their
// own, so 5 are right of 7 and of 6, and F1 is 2*5/(7+6) = 76.92%. Sentences: only "Go!" has the
// same bounds in both, 1 of 3 and of 2, F1 2*1/(3+2) = 40%. The words all align, so the tag rows
// count 7 on both sides: 5 right in UPOS, 6 in XPOS.
TEST(EvalAligned, PrintsTheFiguresOfEachUnit) {
  TempDir dir;
  const std::string gold = dir.Write("gold.conllu", kAlignedGold);
  // A .txt name on CoNLL-U content: with --aligned both files are read as CoNLL-U whatever they
  // are called.
  const std::string system = dir.Write("system.txt", kAlignedSystem);
  // These four rows do not depend on the column chosen, so the cases share them and add only the
  // last row, UPOS or XPOS.
  const std::string header =
      "metric        gold   system  correct  precision   recall       F1\n"
      "tokens           6        7        5     71.43%   83.33%   76.92%\n"
      "sentences        2        3        1     33.33%   50.00%   40.00%\n"
      "words            7        7        7    100.00%  100.00%  100.00%\n";
  // The start that the JSON shares whatever the column. It ends in a comma because the chosen
  // column's object, under its lower-case name, closes the text.
  const std::string json =
      "{\"tokens\":{\"gold\":6,\"system\":7,\"correct\":5,\"precision\":71.43,\"recall\":83.33,"
      "\"f1\":76.92},\"sentences\":{\"gold\":2,\"system\":3,\"correct\":1,\"precision\":33.33,"
      "\"recall\":50.00,\"f1\":40.00},\"words\":{\"gold\":7,\"system\":7,\"correct\":7,"
      "\"precision\":100.00,\"recall\":100.00,\"f1\":100.00},";
  // In the second case --aligned comes after the paths, so options are accepted anywhere among the
  // arguments. The last case gives one file as both inputs, which is fine for a named file, while
  // "-" given twice is refused.
  const RunCase cases[] = {
      {.name = "upos", .args = {"--aligned", gold, system},
       .out = header + "UPOS             7        7        5     71.43%   71.43%   71.43%\n"},
      {.name = "xpos", .args = {"--column", "xpos", gold, system, "--aligned"},
       .out = header + "XPOS             7        7        6     85.71%   85.71%   85.71%\n"},
      {.name = "json", .args = {"--aligned", "--json", "--column", "xpos", gold, system},
       .out = json + "\"xpos\":{\"gold\":7,\"system\":7,\"correct\":6,\"precision\":85.71,"
                     "\"recall\":85.71,\"f1\":85.71}}\n"},
      {.name = "the system on standard input", .args = {"--aligned", gold, "-"},
       .input = kAlignedSystem,
       .out = header + "UPOS             7        7        5     71.43%   71.43%   71.43%\n"},
      {.name = "gold against itself", .args = {"--aligned", "--json", gold, gold},
       .out = "{\"tokens\":{\"gold\":6,\"system\":6,\"correct\":6,\"precision\":100.00,"
              "\"recall\":100.00,\"f1\":100.00},\"sentences\":{\"gold\":2,\"system\":2,"
              "\"correct\":2,\"precision\":100.00,\"recall\":100.00,\"f1\":100.00},"
              "\"words\":{\"gold\":7,\"system\":7,\"correct\":7,\"precision\":100.00,"
              "\"recall\":100.00,\"f1\":100.00},\"upos\":{\"gold\":7,\"system\":7,"
              "\"correct\":7,\"precision\":100.00,\"recall\":100.00,\"f1\":100.00}}\n"},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "eval"}, c);
}

// Each run must print one ERROR line, followed by the usage text only where the options do not go
// together. The wording for a missing file is "could not read" here and "could not open" without
// --aligned, and both are compared exactly.
TEST(EvalAligned, OneLineForEachError) {
  TempDir dir;
  const std::string gold = dir.Write("gold.conllu", kAlignedGold);
  const std::string system = dir.Write("system.conllu", kAlignedSystem);
  std::string knew = kAlignedSystem;
  knew.replace(knew.find("know"), 4, "knew");
  const std::string other = dir.Write("other.conllu", knew);
  const std::string bad = dir.Write("bad.conllu", "1\tI\t_\tPRON\n");
  // Valid CoNLL-U without a word. As GOLD it leaves nothing to evaluate; as the system's output
  // against a real gold it is a text that ends too early, so the difference is reported at
  // character 1.
  const std::string empty = dir.Write("empty.conllu", "# nothing\n\n");
  const std::string missing = dir.Path() + "/missing.conllu";
  const RunCase cases[] = {
      {.name = "another text", .args = {"--aligned", gold, other},
       .err = "ERROR: the texts of \"" + gold + "\" and \"" + other +
              "\" differ at character 9 (whitespace left out): \"o\" in the token \"know\" at "
              "line 7 of \"" + gold + "\", \"e\" in the token \"knew\" at line 5 of \"" + other +
              "\"\n",
       .status = 1},
      {.name = "a malformed line", .args = {"--aligned", gold, bad},
       .err = "ERROR: malformed line 1 in \"" + bad + "\": 10 tab-separated columns expected, "
              "found 4\n",
       .status = 1},
      {.name = "a malformed line on standard input", .args = {"--aligned", "-", system},
       .input = "1\tI\n",
       .err = "ERROR: malformed line 1 in \"standard input\": 10 tab-separated columns expected, "
              "found 2\n",
       .status = 1},
      {.name = "a missing file", .args = {"--aligned", gold, missing},
       .err = "ERROR: could not read \"" + missing + "\": No such file or directory\n",
       .status = 1},
      {.name = "a folder", .args = {"--aligned", dir.Path(), system},
       .err = "ERROR: could not read \"" + dir.Path() + "\": Is a directory\n", .status = 1},
      {.name = "an empty gold file", .args = {"--aligned", empty, empty},
       .err = "ERROR: \"" + empty + "\" holds no tokens to evaluate\n", .status = 1},
      {.name = "an empty system file", .args = {"--aligned", gold, empty},
       .err = "ERROR: the texts of \"" + gold + "\" and \"" + empty +
              "\" differ at character 1 (whitespace left out): \"I\" in the token \"I\" at line "
              "3 of \"" + gold + "\", the end of \"" + empty + "\"\n",
       .status = 1},
      {.name = "with --known", .args = {"--aligned", "--known", system, gold, system},
       .err = "ERROR: --aligned reads two CoNLL-U files and takes only --column and --json\n" +
              kUsage,
       .status = 2},
      {.name = "with --tagged-format", .args = {"--aligned", "--tagged-format", "conllu", gold,
                                                system},
       .err = "ERROR: --aligned reads two CoNLL-U files and takes only --column and --json\n" +
              kUsage,
       .status = 2},
      {.name = "standard input twice", .args = {"--aligned", "-", "-"},
       .err = "ERROR: \"-\" (standard input) is given as 2 inputs, and it can be read only "
              "once; give the others as files\n",
       .status = 1},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "eval"}, c);
}

}  // namespace

namespace {

// The models are found relative to the test data folder, two levels up, so moving either folder
// means changing this path.
const std::string kModels = std::string(TEST_DATA_DIR) + "/../../models/";

// The shipped model, with and without its lexicon: the README's sentence, a verb the corpus
// holds once as a noun (which a lexicon of every word would lock to NOUN), and eval of the
// first 20 held-out Brown sentences, whose figures change whenever the model or the lexicon
// does.
TEST(ShippedModel, TagsTheReadmeSentenceAndItsHeldOutSample) {
  // Figures of the shipped files themselves: 450 of 452 tokens is 99.558%, and the lexicon costs
  // one token and one sentence, 449 and 17 of 20. After a new model or lexicon is put in, these
  // numbers have to be measured again.
  const struct {
    std::vector<std::string> tagger;
    std::string figures;
  } cases[] = {
      {{kTagger, kModels + "en-brown-universal.bin"},
       "tokens: 452, correct: 450, accuracy: 99.558%\n"
       "sentences: 20, correct: 18, accuracy: 90.000%\n"},
      // "Purchasing", seen once, as a VERB, is left to the model, which makes it a NOUN.
      {{kTagger, kModels + "en-brown-universal.bin", kModels + "en-brown-universal.lex.bin"},
       "tokens: 452, correct: 449, accuracy: 99.336%\n"
       "sentences: 20, correct: 17, accuracy: 85.000%\n"},
  };
  const std::string gold = testing_support::DataPath("brown-heldout-20.txt");
  const std::string goldText = testing_support::ReadFile(gold);
  // The gold tokens without their tags (cut at the last "/"), as the tagger reads them.
  std::string words;
  size_t start = 0;
  // Walks the gold token by token, each closed by one space or newline. The text has to end with
  // such a separator, since the character at `end` is copied after every token.
  while (start < goldText.size()) {
    const size_t end = goldText.find_first_of(" \n", start);
    const std::string token = goldText.substr(start, end - start);
    // Cutting at the last "/" keeps a slash inside the word: "./." gives "." and a token such as
    // "1/2/NUM" would give "1/2". Copying the separator keeps one sentence on each line, so the
    // tagged output lines up with the gold.
    words += token.substr(0, token.rfind('/')) + goldText[end];
    start = end + 1;
  }
  for (const auto& c : cases) {
    // The last argument names the case in failure messages: the model's path in the first, the
    // lexicon's in the second.
    const std::string name = c.tagger.back();
    CommandResult r =
        RunCommand(c.tagger, "The cat sat on the mat .\nIt is time to prune the roses .\n");
    // Both cases must give the same tags. "prune" is the word to watch: it has to come out as VERB
    // with the lexicon loaded as well.
    EXPECT_EQ(r.out,
              "The/DET cat/NOUN sat/VERB on/ADP the/DET mat/NOUN ./.\n"
              "It/PRON is/VERB time/NOUN to/PRT prune/VERB the/DET roses/NOUN ./.\n")
        << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.status, 0) << name;

    testing_support::TempDir dir;
    r = RunCommand(c.tagger, words);
    // An ASSERT, because eval on the output of a failed tagger would only report files that do not
    // line up and hide the real error.
    ASSERT_EQ(r.status, 0) << name << r.err;
    const std::string tagged = dir.Write("tagged.txt", r.out);
    r = RunTool("eval", {gold, tagged});
    // No word list is given, so the part before the first empty line is just the token and
    // sentence rows that `figures` holds.
    EXPECT_EQ(r.out.substr(0, r.out.find("\n\n") + 1), c.figures) << name;
    EXPECT_EQ(r.status, 0) << name;
  }
}

}  // namespace
