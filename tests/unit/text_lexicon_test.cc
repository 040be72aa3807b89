// The text lexicon: its reader, its lookups and their messages.

#include "lexicon/text_lexicon.h"

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/three_tags.h"

namespace tarsel {
namespace {

using testing_support::TempDir;

using testing_support::kEveryTag;
using testing_support::ThreeTags;

// A text lexicon loaded from `content`, with the lines of its load's status: the load
// itself writes nothing, and gives a lexicon exactly when it succeeds.
struct Loaded {
  // The load runs in the constructor, and its EXPECT checks only record a failure. A test that
  // goes on to use lexicon must assert ok first, since the pointer is null after a failed load.
  Loaded(const std::string& content) : tagset(ThreeTags()) {
    path = dir.Write("lexicon.txt", content);
    testing::internal::CaptureStderr();
    const Status status = TextLexicon::Load(path, tagset, lexicon);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
    ok = status.Ok();
    EXPECT_EQ(ok, lexicon != nullptr) << path;
    err = status.Text();
  }
  // The list `word` gets, starting from a list that already holds something, and the
  // messages of the lookup.
  std::pair<std::vector<int>, std::string> Lookup(const std::string& word) const {
    // Ids that no row expects: a lookup that appended to the list instead of replacing it would
    // leave them in the result.
    std::vector<int> tags = {99, 98};
    testing::internal::CaptureStderr();
    lexicon->GetTagsForWord(word, tags);
    return {tags, testing::internal::GetCapturedStderr()};
  }

  TempDir dir;
  std::string path;
  // Declared before lexicon and so destroyed after it: the tag set given to the load outlives the
  // lexicon made from it.
  Symbols tagset;
  std::unique_ptr<TextLexicon> lexicon;
  bool ok = false;
  std::string err;
};

// One file, one word looked up in it and the exact list expected, order and repeats included. In
// the rows DT is 1, NN is 2 and VB is 3.
struct LookupCase {
  const char* name;
  const char* content;
  const char* word;
  std::vector<int> tags;
  std::string err;  // the load's messages; "%s" stands for the path
};

std::string WithPath(std::string text, const std::string& path) {
  // The search starts again from the front after each replacement, so the path must not hold "%s"
  // itself, or the loop would not end.
  for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, path);
  return text;
}

// The number is the word's id, not its line: <eps> has 0 and the words of the file count from 1 as
// they first appear. The text is compared whole, so its spelling has to match the load's message
// letter for letter.
std::string NoTagsWarning(int id) {
  return "WARNING: inconsistancy between word/tag lexicon and model, word no " +
         std::to_string(id) + " has no tags => treat as unknown word\n";
}

const std::string kOneWord = "WARNING: lexicon \"%s\" has 1 word without a tag of the model, given every tag: ";

TEST(TextLexicon, LookupsOfLoadedFiles) {
  const LookupCase cases[] = {
      {"empty file, unknown word", "", "cat", kEveryTag, ""},
      {"empty file, <eps> takes every tag", "", "<eps>", kEveryTag, ""},
      {"known word", "the\tDT\ncat\tNN\tVB\n", "cat", {2, 3}, ""},
      {"word not in the file", "the\tDT\n", "dog", kEveryTag, ""},
      {"tag names kept in line order", "cat\tVB\tDT\n", "cat", {3, 1}, ""},
      {"repeated tab skipped, repeated name kept", "cat\tDT\t\tDT\n", "cat", {1, 1}, ""},
      {"leading and trailing tabs", "cat\t\tNN\t\n", "cat", {2}, ""},
      {"unknown names dropped", "cat\tFOO\tNN\tBAR\n", "cat", {2}, ""},
      {"word with blanks", "New York\tNN\n", "New York", {2}, ""},
      {"empty word", "\tVB\n", "", {3}, ""},
      {"no tag names: warning, every tag", "the\tDT\ncat\t\n", "cat", kEveryTag,
       NoTagsWarning(2) + kOneWord + "\"cat\" (no tag names)\n"},
      {"only unknown names: warning, every tag", "cat\tFOO\tBAR\n", "cat", kEveryTag,
       NoTagsWarning(1) + kOneWord + "\"cat\" (FOO BAR)\n"},
      {"<eps> is a word of the file", "the\tDT\n<eps>\tNN\n", "<eps>", {2}, ""},
      {"<eps> not in the file takes every tag", "the\tDT\n", "<eps>", kEveryTag, ""},
      {"<eps> repeated takes its last line", "<eps>\tNN\n<eps>\tVB\tDT\n", "<eps>", {3, 1}, ""},
      {"last line without newline is read", "the\tDT\ncat\tNN", "cat", {2}, ""},
      {"repeated word takes its last line", "cat\tDT\ndog\tNN\ncat\tVB\n", "cat", {3}, ""},
      {"repeated word leaves the others alone", "cat\tDT\ndog\tNN\ncat\tVB\nfox\tDT\tVB\n", "dog",
       {2}, ""},
      {"word after a repeated one keeps its own list",
       "cat\tDT\ndog\tNN\ncat\tVB\nfox\tDT\tVB\n", "fox", {1, 3}, ""},
      {"repeated word whose last line is empty warns under its first id",
       "cat\tDT\ndog\tNN\ncat\tFOO\n", "cat", kEveryTag,
       NoTagsWarning(1) + kOneWord + "\"cat\" (FOO)\n"},
      {"CRLF: carriage return spoils the last name", "cat\tNN\tDT\r\n", "cat", {2},
       "WARNING: lexicon \"%s\" has 1 line ending in a carriage return, which stays in the "
       "last tag name of the line: convert the file with dos2unix or tr -d '\\r'\n"},
  };
  for (const LookupCase& c : cases) {
    Loaded l(c.content);
    // Stops the whole test at the first file that does not load, because Lookup goes through the
    // lexicon pointer.
    ASSERT_TRUE(l.ok) << c.name << ": " << l.err;
    EXPECT_EQ(l.err, WithPath(c.err, l.path)) << c.name;
    // Lookups are silent: what is wrong with the file was told at load.
    for (int i = 0; i < 2; ++i) {
      // Asked twice, so that a first lookup that changed what the second one gives, or a warning
      // on either call, would show.
      auto [tags, err] = l.Lookup(c.word);
      EXPECT_EQ(tags, c.tags) << c.name;
      EXPECT_EQ(err, "") << c.name;
    }
  }
}

// However many words lack a tag of the model, and however many lines end in a carriage
// return, the load says so in a few lines: the first word by its id, then the count with
// the first few words, control bytes escaped.
TEST(TextLexicon, ProblemsAreToldInAFewLinesAtLoad) {
  std::string many;
  // The word w0 gets id 1, since 0 belongs to <eps>. Three words are quoted, which leaves 100000 -
  // 3 = 99997 for "and more".
  for (int i = 0; i < 100000; ++i) many.append("w").append(std::to_string(i)).append("\tFOO\tBAR\n");
  std::string crlf;
  for (int i = 0; i < 1000; ++i) crlf.append("w").append(std::to_string(i)).append("\tNN\r\n");
  const std::string words = "WARNING: lexicon \"%s\" has ";
  const std::string given = " without a tag of the model, given every tag: ";
  const std::string cr =
      " ending in a carriage return, which stays in the last tag name of the line: convert the "
      "file with dos2unix or tr -d '\\r'\n";
  // The words are quoted in id order, so <eps> comes before "a" even when its line is second. A
  // repeated word shows the names of its last line: "a" is listed with Y, not X. With one tag a
  // line, CRLF spoils every tag, and the carriage return warning comes before the two about words.
  // In the last row "a" keeps NN and "c" keeps VB, so the carriage returns are all there is to
  // tell.
  const struct {
    const char* name;
    std::string content;
    std::string err;
  } cases[] = {
      {"100,000 words", many,
       NoTagsWarning(1) + words + "100000 words" + given +
           "\"w0\" (FOO BAR), \"w1\" (FOO BAR), \"w2\" (FOO BAR) and 99997 more\n"},
      {"three, among words with tags", "a\tDT\nb\tX\nc\tNN\nd\t\ne\tY\tZ\n", 
       NoTagsWarning(2) + words + "3 words" + given + "\"b\" (X), \"d\" (no tag names), \"e\" (Y Z)\n"},
      {"a repeated word counts once, by its first id", "a\tX\nb\tDT\na\tY\nc\tZ\n",
       NoTagsWarning(1) + words + "2 words" + given + "\"a\" (Y), \"c\" (Z)\n"},
      {"a word that gets a tag on its last line is no problem", "a\tX\nb\tY\na\tNN\n",
       NoTagsWarning(2) + kOneWord + "\"b\" (Y)\n"},
      {"<eps> is word no 0", "a\tX\n<eps>\tY\n",
       NoTagsWarning(0) + words + "2 words" + given + "\"<eps>\" (Y), \"a\" (X)\n"},
      {"control bytes escaped", std::string("a\x01\x7f\tX\x1b\n"),
       NoTagsWarning(1) + kOneWord + "\"a\\x01\\x7F\" (X\\x1B)\n"},
      {"CRLF, one tag a line", crlf,
       words + "1000 lines" + cr + NoTagsWarning(1) + words + "1000 words" + given +
           "\"w0\" (NN\\x0D), \"w1\" (NN\\x0D), \"w2\" (NN\\x0D) and 997 more\n"},
      {"CRLF on some lines, the others keep their first tags", "a\tNN\tDT\r\nb\tDT\nc\tVB\tNN\r\n",
       words + "2 lines" + cr},
  };
  for (const auto& c : cases) {
    Loaded l(c.content);
    ASSERT_TRUE(l.ok) << c.name;
    EXPECT_EQ(l.err, WithPath(c.err, l.path)) << c.name;
  }
}

TEST(TextLexicon, WordIdsFollowFirstAppearanceAndRepeatsKeepTheirs) {
  Loaded l("cat\tDT\ndog\tNN\ncat\tVB\nfox\tDT\n");
  ASSERT_TRUE(l.ok);
  // Three different words and <eps>, which is in the table without being in the file.
  EXPECT_EQ(l.lexicon->Words().size(), 4u);
  EXPECT_EQ(l.lexicon->Words().GetId("cat"), 1);
  EXPECT_EQ(l.lexicon->Words().GetId("dog"), 2);
  // 3 although "fox" is on the fourth line: the second "cat" used up no id.
  EXPECT_EQ(l.lexicon->Words().GetId("fox"), 3);
  EXPECT_EQ(l.lexicon->Words().GetString(3), "fox");
  std::vector<int> tags;
  l.lexicon->GetTagsForWord(3, tags);
  EXPECT_EQ(tags, std::vector<int>({1}));
}

// A word's entry is an index into the tag lists. Lists 0 and 1 are there before those of the file,
// so "a" makes list 2, "b" finds it again, and "c", with the same tags in the other order, makes
// list 3.
TEST(TextLexicon, EqualTagPartsShareOneListAndReorderedOnesDoNot) {
  Loaded l("a\tDT\tNN\nb\tDT\tNN\nc\tNN\tDT\n");
  ASSERT_TRUE(l.ok);
  // An assertion, because lists 2 and 3 are indexed below.
  ASSERT_EQ(l.lexicon->TagLists().size(), 4u);
  EXPECT_EQ(l.lexicon->WordTagList().at(1), 2);
  EXPECT_EQ(l.lexicon->WordTagList().at(2), 2);
  EXPECT_EQ(l.lexicon->WordTagList().at(3), 3);
  EXPECT_EQ(l.lexicon->TagLists()[2], std::vector<int>({1, 2}));
  EXPECT_EQ(l.lexicon->TagLists()[3], std::vector<int>({2, 1}));
  EXPECT_EQ(l.lexicon->TagLists()[0], std::vector<int>({0}));
  EXPECT_EQ(l.lexicon->TagLists()[1], kEveryTag);
  // <eps> is not in this file and has no entry of its own, yet looking it up by id still gives
  // every tag.
  EXPECT_EQ(l.lexicon->WordTagList().count(0), 0u);
}

TEST(TextLexicon, ByIdLookups) {
  Loaded l("cat\tNN\n");
  ASSERT_TRUE(l.ok);
  // Only id 1 is a word of the file. A negative id, <eps> and an id past the end get every tag,
  // and the call returns true for them as well.
  const std::pair<int, std::vector<int>> cases[] = {
      {-1, kEveryTag}, {0, kEveryTag}, {1, {2}}, {7, kEveryTag}};
  for (const auto& [id, expected] : cases) {
    std::vector<int> tags = {5};
    EXPECT_TRUE(l.lexicon->GetTagsForWord(id, tags)) << id;
    EXPECT_EQ(tags, expected) << id;
  }
}

struct FailedLoadCase {
  const char* name;
  const char* content;
  // Counted from 1.
  int line;
};

TEST(TextLexicon, LineWithoutTabFailsTheLoadAndNamesTheLine) {
  const FailedLoadCase cases[] = {
      {"no tab", "the\tDT\ncat\n", 2},
      {"empty line at the end", "the\tDT\n\n", 2},
      {"empty line first", "\nthe\tDT\n", 1},
      {"last line without newline or tab", "the\tDT\ncat\tNN\ndog", 3},
      {"carriage return alone", "the\tDT\r\n\r\n", 2},
  };
  for (const FailedLoadCase& c : cases) {
    Loaded l(c.content);
    EXPECT_FALSE(l.ok) << c.name;
    EXPECT_EQ(l.err, "ERROR: line " + std::to_string(c.line) + " of \"" + l.path + "\" has no tab\n")
        << c.name;
  }
}

TEST(TextLexicon, MissingFile) {
  const Symbols tagset = ThreeTags();
  std::unique_ptr<TextLexicon> lexicon;
  testing::internal::CaptureStderr();
  const Status status = TextLexicon::Load("/nonexistent/lexicon.txt", tagset, lexicon);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(status.Ok());
  // The reason comes back in the status alone; nothing was printed above.
  EXPECT_EQ(status.Text(), "ERROR: could not open /nonexistent/lexicon.txt in Lexicon::Load()\n");
  EXPECT_EQ(lexicon, nullptr);
}

TEST(TextLexicon, UnknownWordListIsAscendingWhateverTheTagSetOrder) {
  Symbols tagset("tagset");
  // Id 0 is left out of the list for unknown words, so 41 symbols give 40 tags.
  tagset.Add("<eps>", 0);
  // Entered from the highest id down, so that no map order gives ascending ids by chance.
  for (int id = 40; id >= 1; --id) tagset.Add(std::string("T").append(std::to_string(id)), id);
  TempDir dir;
  std::unique_ptr<TextLexicon> lexicon;
  // With an empty file every word but <eps> is unknown, so "x" gets the list under test.
  ASSERT_TRUE(TextLexicon::Load(dir.Write("l.txt", ""), tagset, lexicon).Ok());
  std::vector<int> tags;
  lexicon->GetTagsForWord("x", tags);
  // Must hold before the loop reads tags[0] to tags[39], which should be 1 to 40.
  ASSERT_EQ(tags.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(tags[i], i + 1);
}

}  // namespace
}  // namespace tarsel
