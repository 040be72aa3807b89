// Writing binary lexicons: which words can be stored, the table the writer lays out, and the
// reading of text lexicons into entries.

#include "binary_lexicon_writer.h"

#include <gtest/gtest.h>

#include "lexicon/binary_lexicon_file.h"

namespace tarsel::tools {
namespace {

Symbols ThreeTags() {
  Symbols tagset("tagset");
  tagset.Add("<eps>", 0);
  tagset.Add("DT", 1);
  tagset.Add("NN", 2);
  tagset.Add("VB", 3);
  return tagset;
}

// The header and slots are compared with bytes written out by hand, so that the writer is
// checked against the layout rather than against the format's own accessors.
TEST(BinaryLexiconWriter, LaysOutHeaderTableAndEntries) {
  std::string bytes, error;
  ASSERT_TRUE(BuildBinaryLexicon({{"cat", {2, 3}}, {"b", {1}}}, 7, bytes, error)) << error;
  EXPECT_EQ(bytes.substr(0, 16), std::string("\x53\x12\xFE\xBF"  // magic
                                             "\x10\0\0\0"        // table at 16
                                             "\x05\0\0\0"        // 5 slots: at most half full
                                             "\x07\0\0\0",       // 7 tags
                                             16));
  const uint32_t slots = 5;
  const size_t entries = 16 + slots * kWordSlotSize;  // 66
  // The entries, then the trailer: no label check, the magic, version 1, 4 bytes of fields
  // and the CRC-32 of all that (zlib's crc32 of those 20 bytes).
  EXPECT_EQ(bytes.substr(entries), std::string("cat\x02\x03" "b\x01"
                                               "\0\0\0\0"
                                               "\x89rudTRL\n"
                                               "\x01\0\0\0"
                                               "\x04\0\0\0"
                                               "\x95\x81\xC0\xCD",
                                               31));
  // Each word in its home slot (no collision here), with its length, count and offset.
  const size_t cat = 16 + (WordHash("cat") % slots) * kWordSlotSize;
  EXPECT_EQ(bytes.substr(cat, kWordSlotSize),
            std::string("\0\0\0\0" "\x03" "\x02" "\x42\0\0\0", 10));  // 3 bytes, 2 tags, at 66
  const size_t b = 16 + (WordHash("b") % slots) * kWordSlotSize;
  ASSERT_NE(b, cat);
  EXPECT_EQ(bytes.substr(b, kWordSlotSize),
            std::string("\0\0\0\0" "\x01" "\x01" "\x47\0\0\0", 10));  // 1 byte, 1 tag, at 71
  // The other three slots are empty.
  for (uint32_t slot = 0; slot < slots; ++slot) {
    const size_t at = 16 + slot * kWordSlotSize;
    if (at == cat || at == b) continue;
    EXPECT_EQ(bytes.substr(at, kWordSlotSize), std::string(kWordSlotSize, '\0')) << slot;
  }
}

// The check value of the model's labels goes in the trailer's fields, and changes nothing
// but them and the CRC-32; it is the hash of the labels in id order, each ended by a line
// feed.
TEST(BinaryLexiconWriter, LabelCheckInTheTrailer) {
  std::string plain, checked, error;
  ASSERT_TRUE(BuildBinaryLexicon({{"cat", {2, 3}}, {"b", {1}}}, 7, plain, error)) << error;
  ASSERT_TRUE(BuildBinaryLexicon({{"cat", {2, 3}}, {"b", {1}}}, 7, checked, error, std::nullopt,
                                 0x11223344))
      << error;
  ASSERT_EQ(checked.size(), plain.size());
  const size_t trailer = checked.size() - 24;
  EXPECT_EQ(checked.substr(0, trailer), plain.substr(0, trailer));
  EXPECT_EQ(checked.substr(trailer, 4), "\x44\x33\x22\x11");
  EXPECT_EQ(checked.substr(trailer + 4, 16), plain.substr(trailer + 4, 16));
  EXPECT_EQ(checked.substr(trailer + 20), "\xE0\x80\x20\xE8");  // zlib's crc32

  EXPECT_EQ(TagSetCheck(ThreeTags()), WordHash("DT\nNN\nVB\n"));
  Symbols swapped("tagset");
  swapped.Add("<eps>", 0);
  swapped.Add("NN", 1);
  swapped.Add("DT", 2);
  swapped.Add("VB", 3);
  Symbols fewer("tagset");
  fewer.Add("<eps>", 0);
  fewer.Add("DT", 1);
  fewer.Add("NN", 2);
  EXPECT_NE(TagSetCheck(swapped), TagSetCheck(ThreeTags()));
  EXPECT_NE(TagSetCheck(fewer), TagSetCheck(ThreeTags()));
}

std::vector<BinaryLexiconEntry> WordsNamed(int count) {
  std::vector<BinaryLexiconEntry> entries;
  for (int i = 0; i < count; ++i) {
    entries.push_back({std::string("w").append(std::to_string(i)), {1}});
  }
  return entries;
}

TEST(BinaryLexiconWriter, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* name;
    std::vector<BinaryLexiconEntry> entries;
    std::optional<uint32_t> slots;
    std::string error;
  };
  const std::string longWord(256, 'x');
  const Case cases[] = {
      {"word of 256 bytes", {{longWord, {1}}}, {}, "word \"" + longWord + "\": the word has 256 bytes, at most 255 fit"},
      {"NUL in a word", {{std::string("a\0b", 3), {1}}}, {}, std::string("word \"a") + '\0' + "b\": the word holds a NUL byte"},
      {"256 tag ids", {{"a", std::vector<int>(256, 1)}}, {}, "word \"a\": 256 tag ids, at most 255 fit"},
      {"tag id 256", {{"a", {1, 256}}}, {}, "word \"a\": tag id 256 is outside 0 to 255"},
      {"negative tag id", {{"a", {-1}}}, {}, "word \"a\": tag id -1 is outside 0 to 255"},
      {"word given twice", {{"a", {1}}, {"b", {1}}, {"a", {2}}}, {}, "word \"a\" is given twice"},
      {"more words than slots", {{"a", {1}}, {"b", {1}}}, 1,
       "2 words would fill more than 90% of 1 slots: lookups of absent words walk to an empty "
       "slot"},
      {"a full table", {{"a", {1}}, {"b", {1}}}, 2,
       "2 words would fill more than 90% of 2 slots: lookups of absent words walk to an empty "
       "slot"},
      {"10 words in 11 slots", WordsNamed(10), 11,
       "10 words would fill more than 90% of 11 slots: lookups of absent words walk to an empty "
       "slot"},
  };
  for (const Case& c : cases) {
    std::string bytes, error;
    EXPECT_FALSE(BuildBinaryLexicon(c.entries, 3, bytes, error, c.slots)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  std::string bytes, error;
  EXPECT_TRUE(BuildBinaryLexicon({{std::string(255, 'x'), std::vector<int>(255, 255)}}, 3, bytes, error))
      << error;
  // 90% full is the most.
  EXPECT_TRUE(BuildBinaryLexicon(WordsNamed(9), 3, bytes, error, 10)) << error;
}

struct Read {
  bool ok;
  std::vector<BinaryLexiconEntry> entries;
  std::string err;
};

Read FromText(const std::string& text, const Symbols& tagset) {
  Read r;
  const Status status = EntriesFromTextLexicon(text, "lex.txt", tagset, r.entries);
  r.ok = status.Ok();
  r.err = status.Text();
  return r;
}

TEST(EntriesFromTextLexicon, OneEntryPerWordAsTheTextReaderSeesIt) {
  const Symbols tagset = ThreeTags();
  Read r = FromText(
      "cat\tNN\tVB\n"
      "the\tDT\n"
      "none\tFOO\n"
      "<eps>\tNN\n"
      "cat\tVB\t\tVB\n"
      "dog\tNN\n"
      "the\tBAR\n"
      "New York\tNN\r\n"
      "last\tDT",
      tagset);
  ASSERT_TRUE(r.ok) << r.err;
  // Words in the order they first appear, "<eps>" like the others; a repeated one with its
  // last line's list; the words without a tag of the model left out.
  const std::vector<BinaryLexiconEntry> expected = {
      {"cat", {3, 3}}, {"<eps>", {2}}, {"dog", {2}}, {"last", {1}}};
  ASSERT_EQ(r.entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.entries[i].word, expected[i].word) << i;
    EXPECT_EQ(r.entries[i].tags, expected[i].tags) << i;
  }
  // "New York" has the name "NN\r", which the tag set does not hold. The first word left out
  // is named with its line, the others counted with it.
  EXPECT_EQ(r.err,
            "WARNING: lexicon \"lex.txt\" has 1 line ending in a carriage return, which stays in "
            "the last tag name of the line: convert the file with dos2unix or tr -d '\\r'\n"
            "WARNING: word \"the\" of line 7 of \"lex.txt\" has no tag of the model: left out, so it may take every tag\n"
            "WARNING: lexicon \"lex.txt\" has 3 words without a tag of the model, left out, so "
            "given every tag: \"the\" (BAR), \"none\" (FOO), \"New York\" (NN\\x0D)\n");
}

TEST(EntriesFromTextLexicon, StopsAtTheFirstLineThatCannotBeStored) {
  Symbols big("tagset");
  big.Add("<eps>", 0);
  for (int id = 1; id <= 300; ++id) big.Add(std::string("T").append(std::to_string(id)), id);
  const std::string prefix = "ERROR: line 2 of \"lex.txt\" ";
  struct Case {
    const char* name;
    std::string text;
    std::string err;
  };
  const Case cases[] = {
      {"no tab", "a\tT1\nb\nc\tT1\n", prefix + "has no tab\n"},
      {"empty last line", "a\tT1\n\n", prefix + "has no tab\n"},
      {"word of 256 bytes", "a\tT1\n" + std::string(256, 'w') + "\tT1\n",
       prefix + "cannot be stored in a binary lexicon: the word has 256 bytes, at most 255 fit\n"},
      {"NUL in a word", std::string("a\tT1\nb\0c\tT1\n", 10),
       prefix + "cannot be stored in a binary lexicon: the word holds a NUL byte\n"},
      {"256 tag ids", [] {
         std::string t = "a\tT1\nb";
         for (int i = 0; i < 256; ++i) t += "\tT1";
         return t + "\n";
       }(),
       prefix + "cannot be stored in a binary lexicon: 256 tag ids, at most 255 fit\n"},
      {"tag id 256", "a\tT255\nb\tT1\tT256\n",
       prefix + "cannot be stored in a binary lexicon: tag id 256 is outside 0 to 255\n"},
      {"repeated word whose earlier line cannot be stored", "a\tT1\na\tT300\na\tT1\n",
       prefix + "cannot be stored in a binary lexicon: tag id 300 is outside 0 to 255\n"},
  };
  for (const Case& c : cases) {
    Read r = FromText(c.text, big);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  // Tag names beyond 255 that the line does not use are no obstacle.
  Read r = FromText("a\tT255\tT1\n", big);
  EXPECT_TRUE(r.ok) << r.err;
}

}  // namespace
}  // namespace tarsel::tools
