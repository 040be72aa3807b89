// The binary lexicon: its word hash, lookups from the mapping, the text fallback, checks of
// damaged files, and the round trip from a text lexicon.

#include "lexicon/binary_lexicon.h"

#include "lexicon/text_lexicon.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "binary_lexicon_writer.h"
#include "support/run_command.h"
#include "support/three_tags.h"

namespace tarsel {
namespace {

using testing_support::TempDir;
using tools::BinaryLexiconEntry;

using testing_support::kEveryTag;
using testing_support::ThreeTags;

// Checks that a compiled lexicon gives a stored word its tags, and an absent word every tag of the
// model. Build makes the bytes in memory, some tests then change them at known positions, and
// Opened writes them to a temporary file, loads it and keeps what the load printed. Damage falls
// into two groups: a bad header or slot table fails the whole load, while an entry that runs
// outside the file passes the load and only its own word counts as absent. The last test looks up
// the same words in a text lexicon and in its compiled form and compares the lists.
std::string Build(const std::vector<BinaryLexiconEntry>& entries, int32_t tagCount = 3,
                  std::optional<uint32_t> slotCount = std::nullopt) {
  std::string bytes, error;
  EXPECT_TRUE(tools::BuildBinaryLexicon(entries, tagCount, bytes, error, slotCount)) << error;
  return bytes;
}

// The writer's trailer: the label check and the footer.
constexpr size_t kTrailerBytes = kLexiconTrailerFieldsSize + kTrailerFooterSize;

const unsigned char* Data(const std::string& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

uint32_t SlotCount(const std::string& bytes) {
  return BinaryLexiconHeader::Read(Data(bytes)).slotCount;
}

// Byte position of the slot whose entry holds `word`.
size_t SlotOf(const std::string& bytes, const std::string& word) {
  // Goes through the slots in file order without using the hash, so the position found does not
  // depend on the probing under test.
  for (uint32_t s = 0; s < SlotCount(bytes); ++s) {
    size_t at = kBinaryLexiconHeaderSize + s * kWordSlotSize;
    const WordSlot slot = WordSlot::Read(Data(bytes) + at);
    // Offset 0 marks an empty slot. The length has to match too, since the comparison covers only
    // the bytes of `word`: "cat" would also match an entry "cats".
    if (slot.wordOffset != 0 && bytes.compare(slot.wordOffset, word.size(), word) == 0 &&
        slot.wordLength == word.size()) {
      return at;
    }
  }
  ADD_FAILURE() << word << " is in no slot";
  return 0;
}

// Words of four bytes whose probe sequence in a table of `slots` slots starts at `home`.
std::vector<std::string> WordsAtHome(uint32_t slots, uint32_t home, size_t count) {
  std::vector<std::string> words;
  // Tries w1000, w1001 and so on, and keeps those whose hash modulo `slots` is `home`. `home` must
  // be below `slots`, or the loop never ends.
  for (int i = 1000; words.size() < count; ++i) {
    std::string word = std::string("w").append(std::to_string(i));
    if (WordHash(word) % slots == home) words.push_back(word);
  }
  return words;
}

// The lexicon that Lexicon::Load makes of a file of `bytes` (of the path `bytes` when not
// `write`), with the lines of its status in `err`: the load itself writes nothing, and gives
// a lexicon exactly when it succeeds.
struct Opened {
  explicit Opened(const std::string& bytes, bool write = true) : tagset(ThreeTags()) {
    path = write ? dir.Write("lexicon.bin", bytes) : bytes;
    testing::internal::CaptureStderr();
    status = Lexicon::Load(path, tagset, lexicon);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
    EXPECT_EQ(status.Ok(), lexicon != nullptr) << path;
    err = status.Text();
  }
  // The lexicon in its binary form, or null.
  const BinaryLexicon* Binary() const { return dynamic_cast<const BinaryLexicon*>(lexicon.get()); }
  struct Result {
    std::vector<int> tags;
    bool found;
    std::string err;
  };
  Result Lookup(const std::string& word) const {
    Result r;
    r.tags = {99, 98};
    testing::internal::CaptureStderr();
    r.found = lexicon->GetTagsForWord(word, r.tags);
    r.err = testing::internal::GetCapturedStderr();
    return r;
  }

  TempDir dir;
  std::string path;
  Symbols tagset;
  std::unique_ptr<Lexicon> lexicon;
  Status status;
  std::string err;
};

TEST(WordHash, IsMurmurHash3X86With32BitsAndUnsignedTail) {
  struct Case {
    std::string_view bytes;
    uint32_t seed;
    uint32_t hash;
  };
  // The hash takes four bytes at a time and then a tail of up to three. "aaaa" is one block
  // without a tail, "\x21\x43\x65" a tail alone, and "Hello, world!" three blocks and a tail of
  // one byte.
  const Case cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7},
      {"", 0xFFFFFFFF, 0x81F16F39},
      {std::string_view("\0\0\0\0", 4), 0, 0x2362F9DE},
      {"a", 0x9747B28C, 0x7FA09EA6},
      {"aaaa", 0x9747B28C, 0x5A97808A},
      {"\x21\x43\x65", 0, 0x7E4A8634},
      {"Hello, world!", 0x9747B28C, 0x24884CBA},
      {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
      // Bytes above 0x7F in the tail: a signed tail would give other values.
      {"\xff", 0, 0xFD6CF10D},
      {"\xff\xfe\xfd", kWordHashSeed, 0x7D422A0B},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WordHash(c.bytes, c.seed), c.hash) << "\"" << c.bytes << "\" seed " << c.seed;
  }
  // The hash with its default seed decides each word's home slot. If this value changed, lexicons
  // compiled earlier would have their words in the wrong slots.
  EXPECT_EQ(WordHash("the"), 0x5C6C8655u);
}

TEST(BinaryLexicon, LooksWordsUpInTheMapping) {
  const std::string longWord(256, 'x');
  Opened o(Build({{"cat", {2, 3}},
                  {"the", {1}},
                  {"dup", {3, 3, 1}},
                  {"none", {}},
                  {"<eps>", {2}},
                  {std::string(255, 'x'), {3}}}));
  ASSERT_EQ(o.err, "");
  ASSERT_NE(o.Binary(), nullptr);
  struct Case {
    std::string word;
    std::vector<int> tags;
    bool found;
  };
  const Case cases[] = {
      {"cat", {2, 3}, true},
      {"the", {1}, true},
      {"dup", {3, 3, 1}, true},
      {"none", {}, true},
      {"<eps>", {2}, true},
      {std::string(255, 'x'), {3}, true},
      {longWord, kEveryTag, false},
      {"dog", kEveryTag, false},
      {"ca", kEveryTag, false},
      {"cats", kEveryTag, false},
      {"", kEveryTag, false},
  };
  for (const Case& c : cases) {
    Opened::Result r = o.Lookup(c.word);
    EXPECT_EQ(r.tags, c.tags) << c.word;
    EXPECT_EQ(r.found, c.found) << c.word;
    EXPECT_EQ(r.err, "") << c.word;
  }
}

TEST(BinaryLexicon, EmptyTableOrZeroTagCount) {
  Opened none(Build({}, 3, 0));
  ASSERT_NE(none.Binary(), nullptr);
  Opened::Result r = none.Lookup("cat");
  EXPECT_EQ(r.tags, kEveryTag);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(none.Lookup("<eps>").tags, kEveryTag);

  Opened noTags(Build({{"cat", {2}}}, 0));
  ASSERT_NE(noTags.Binary(), nullptr);
  EXPECT_EQ(noTags.Lookup("dog").tags, std::vector<int>());
  EXPECT_EQ(noTags.Lookup("cat").tags, std::vector<int>({2}));
}

TEST(BinaryLexicon, ProbingPassesOtherWordsWrapsAndStopsAtAnEmptySlot) {
  const uint32_t slots = 5;
  // Three words with the last slot as home: slots 4, 0 and 1.
  std::vector<std::string> words = WordsAtHome(slots, slots - 1, 3);
  // All three words have home slot 4. The first takes it, the second finds it used and wraps to
  // slot 0, and the third passes 4 and 0 and lands in 1.
  std::string bytes = Build({{words[0], {1}}, {words[1], {2}}, {words[2], {3}}}, 3, slots);
  EXPECT_EQ(SlotOf(bytes, words[0]), kBinaryLexiconHeaderSize + 4 * kWordSlotSize);
  EXPECT_EQ(SlotOf(bytes, words[1]), kBinaryLexiconHeaderSize + 0 * kWordSlotSize);
  EXPECT_EQ(SlotOf(bytes, words[2]), kBinaryLexiconHeaderSize + 1 * kWordSlotSize);
  {
    Opened o(bytes);
    EXPECT_EQ(o.Lookup(words[1]).tags, std::vector<int>({2}));
    EXPECT_EQ(o.Lookup(words[2]).tags, std::vector<int>({3}));
  }
  // Emptying slot 0 hides the word behind it, though its slot is intact.
  SetLE32(bytes, kBinaryLexiconHeaderSize + kWordSlotWordOffsetAt, 0);
  Opened o(bytes);
  EXPECT_EQ(o.Lookup(words[0]).tags, std::vector<int>({1}));
  Opened::Result hidden = o.Lookup(words[2]);
  EXPECT_EQ(hidden.tags, kEveryTag);
  EXPECT_FALSE(hidden.found);
}

// A table without an empty slot, or with a long run of full slots, loads after one warning
// that says what its lookups cost; every word is still found, and an absent one gets every
// tag after the whole probe sequence. The empty slots are given copies of the slot of "a".
TEST(BinaryLexicon, CostlyTablesLoadAfterOneWarning) {
  struct Case {
    const char* name;
    uint32_t slots;
    uint32_t copies;  // of the slot of "a", into the first empty slots
    std::string warning;
  } cases[] = {
      {"a full table", 4, 1,
       "its slot table of 4 slots has no empty slot, so each lookup of a word it does not hold "
       "reads all 4 slots: compile the lexicon again"},
      {"a run of 4097", 4200, 4097 - 3,
       "its slot table of 4200 slots has a run of 4097 full slots, so a lookup of a word it does "
       "not hold may read as many before it stops: compile the lexicon again"},
      {"a run of 4096", 4200, 4096 - 3, ""},
  };
  for (const Case& c : cases) {
    std::string bytes = Build({{"a", {1}}, {"b", {2}}, {"c", {3}}}, 3, c.slots);
    // From slot 0 the copies and the three words make one run, once the words are first.
    for (const char* word : {"a", "b", "c"}) {
      const size_t at = SlotOf(bytes, word);
      const size_t to = kBinaryLexiconHeaderSize + (word[0] - 'a') * kWordSlotSize;
      const std::string slot = bytes.substr(at, kWordSlotSize);
      bytes.replace(at, kWordSlotSize, bytes.substr(to, kWordSlotSize));
      bytes.replace(to, kWordSlotSize, slot);
    }
    for (uint32_t s = 3; s < 3 + c.copies; ++s) {
      bytes.replace(kBinaryLexiconHeaderSize + s * kWordSlotSize, kWordSlotSize,
                    bytes.substr(kBinaryLexiconHeaderSize, kWordSlotSize));
    }
    Opened o(bytes);
    ASSERT_NE(o.Binary(), nullptr) << c.name;
    EXPECT_EQ(o.err, c.warning.empty() ? ""
                                       : "WARNING: binary crf lexicon \"" + o.path + "\": " +
                                             c.warning + "\n")
        << c.name;
    // Moved out of their home slots, the words are still found by a full walk.
    if (c.slots == 4) {
      for (const char* word : {"a", "b", "c"}) EXPECT_TRUE(o.Lookup(word).found) << word;
    }
    const Opened::Result absent = o.Lookup("zzz");
    EXPECT_FALSE(absent.found) << c.name;
    EXPECT_EQ(absent.tags, kEveryTag) << c.name;
    EXPECT_EQ(absent.err, "") << c.name;
  }
}

TEST(BinaryLexicon, TextFilesAreReadAsTextLexicons) {
  Opened o("cat\tNN\tVB\nnone\tFOO\n");
  // The word without a tag of the model is told at load; its lookups are silent.
  ASSERT_EQ(o.err,
            "WARNING: inconsistancy between word/tag lexicon and model, word no 2 has no tags => "
            "treat as unknown word\n"
            "WARNING: lexicon \"" + o.path + "\" has 1 word without a tag of the model, given "
            "every tag: \"none\" (FOO)\n");
  ASSERT_NE(o.lexicon, nullptr);
  EXPECT_EQ(o.Binary(), nullptr);
  EXPECT_EQ(o.Lookup("cat").tags, std::vector<int>({2, 3}));
  EXPECT_EQ(o.Lookup("dog").tags, kEveryTag);
  for (int i = 0; i < 2; ++i) {
    Opened::Result none = o.Lookup("none");
    EXPECT_EQ(none.tags, kEveryTag);
    EXPECT_EQ(none.err, "");
  }
  // By id, as the text lexicon's by-word lookup calls it.
  const auto* text = dynamic_cast<const TextLexicon*>(o.lexicon.get());
  ASSERT_NE(text, nullptr);
  std::vector<int> tags;
  EXPECT_TRUE(text->GetTagsForWord(1, tags));
  EXPECT_EQ(tags, std::vector<int>({2, 3}));
}

// A compiled two-word lexicon ("cat" then "the", in that order in the file) to damage.
std::string TwoWords() { return Build({{"cat", {2}}, {"the", {1}}}); }

struct LoadFailure {
  const char* name;
  // Changes the compiled bytes in place, before they are written to the file.
  std::function<void(std::string&)> damage;
  // Printed after "ERROR: " and before the path, and after the path.
  std::function<std::string(const std::string& path, size_t size)> message;
};

TEST(BinaryLexicon, DamagedHeadersAndTablesFailTheLoad) {
  auto invalid = [](const std::string& what) {
    return [what](const std::string& path, size_t) {
      return "ERROR: invalid binary crf lexicon \"" + path + "\": " + what + "\n";
    };
  };
  const size_t full = TwoWords().size();
  const LoadFailure cases[] = {
      {"magic alone", [](std::string& b) { b.resize(4); },
       invalid("the file has 4 bytes, less than its 16-byte header")},
      {"header cut by one byte", [](std::string& b) { b.resize(15); },
       invalid("the file has 15 bytes, less than its 16-byte header")},
      {"slot table cut by one byte",
       [](std::string& b) { b.resize(kBinaryLexiconHeaderSize + 5 * kWordSlotSize - 1); },
       invalid("its slot table (5 slots at offset 16) runs past the end of the file (65 bytes)")},
      {"table offset past the end",
       [](std::string& b) { SetLE32(b, kLexiconHeaderTableOffsetAt, 1000); },
       invalid("its slot table (5 slots at offset 1000) runs past the end of the file (" +
               std::to_string(full) + " bytes)")},
      {"table offset near 4 GiB",
       [](std::string& b) { SetLE32(b, kLexiconHeaderTableOffsetAt, 0xFFFFFFF0); },
       invalid("its slot table (5 slots at offset 4294967280) runs past the end of the file (" +
               std::to_string(full) + " bytes)")},
      {"one slot too many",
       [](std::string& b) {
         SetLE32(b, kLexiconHeaderSlotCountAt,
                 (b.size() - kBinaryLexiconHeaderSize) / kWordSlotSize + 1);
       },
       invalid("its slot table (" + std::to_string((full - 16) / 10 + 1) +
               " slots at offset 16) runs past the end of the file (" + std::to_string(full) +
               " bytes)")},
      {"slot count whose bytes overflow 32 bits",
       [](std::string& b) { SetLE32(b, kLexiconHeaderSlotCountAt, 0xFFFFFFFF); },
       invalid("its slot table (4294967295 slots at offset 16) runs past the end of the file (" +
               std::to_string(full) + " bytes)")},
      {"negative tag count",
       [](std::string& b) { SetLE32(b, kLexiconHeaderTagCountAt, 0xFFFFFFFF); },
       [](const std::string& path, size_t) {
         return "ERROR: binary crf lexicon \"" + path + "\" has -1 tags, the model 3\n";
       }},
      {"more tags than the model", [](std::string& b) { SetLE32(b, kLexiconHeaderTagCountAt, 4); },
       [](const std::string& path, size_t) {
         return "ERROR: binary crf lexicon \"" + path + "\" has 4 tags, the model 3\n";
       }},
  };
  for (const LoadFailure& c : cases) {
    std::string bytes = TwoWords();
    c.damage(bytes);
    Opened o(bytes);
    EXPECT_EQ(o.err, c.message(o.path, bytes.size())) << c.name;
    EXPECT_FALSE(o.status.Ok()) << c.name;
  }
}

struct AbsentEntry {
  const char* name;
  std::function<void(std::string&)> damage;
  const char* absent;   // the damaged word
  const char* present;  // a word that must still be found, or null
};

TEST(BinaryLexicon, EntriesOutsideTheFileCountAsAbsent) {
  const AbsentEntry cases[] = {
      {"entry offset near 4 GiB",
       [](std::string& b) { SetLE32(b, SlotOf(b, "cat") + kWordSlotWordOffsetAt, 0xFFFFFFFF); },
       "cat", "the"},
      {"entry offset at the end of the file",
       [](std::string& b) {
         SetLE32(b, SlotOf(b, "cat") + kWordSlotWordOffsetAt, static_cast<uint32_t>(b.size()));
       },
       "cat", "the"},
      {"word bytes past the end",
       [](std::string& b) { b.resize(b.size() - kTrailerBytes - 3); }, "the", "cat"},
      {"tag byte past the end",
       [](std::string& b) { b.resize(b.size() - kTrailerBytes - 1); }, "the", "cat"},
      {"tag count past the end",
       [](std::string& b) {
         b.resize(b.size() - kTrailerBytes);
         b[SlotOf(b, "the") + kWordSlotTagCountAt] = 2;
       },
       "the", "cat"},
      {"length past the end",
       [](std::string& b) { b[SlotOf(b, "the") + kWordSlotWordLengthAt] = 200; },
       "the", "cat"},
  };
  for (const AbsentEntry& c : cases) {
    std::string bytes = TwoWords();
    c.damage(bytes);
    Opened o(bytes);
    ASSERT_EQ(o.err, "") << c.name;
    ASSERT_NE(o.Binary(), nullptr) << c.name;
    Opened::Result r = o.Lookup(c.absent);
    EXPECT_EQ(r.tags, kEveryTag) << c.name;
    EXPECT_FALSE(r.found) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    if (c.present != nullptr) {
      EXPECT_TRUE(o.Lookup(c.present).found) << c.name;
    }
  }
}

TEST(BinaryLexicon, FilesThatDoNotLoad) {
  {
    Opened o("/nonexistent/lexicon.bin", false);
    EXPECT_EQ(o.err,
              "ERROR: crf lexicon \"/nonexistent/lexicon.bin\": No such file or directory\n"
              "ERROR: could not open crf lexicon \"/nonexistent/lexicon.bin\"\n");
    EXPECT_FALSE(o.status.Ok());
  }
  {
    Opened o("");
    EXPECT_EQ(o.err, "ERROR: crf lexicon \"" + o.path +
                         "\" is empty\nERROR: could mmap() crf lexicon \"" + o.path + "\"\n");
    EXPECT_FALSE(o.status.Ok());
  }
  {
    Opened o("cat\tNN\ndog\n");
    EXPECT_EQ(o.err, "ERROR: line 2 of \"" + o.path + "\" has no tab\nERROR: \"" + o.path +
                         "\" is not a lexicon: a text lexicon holds a word, a tab and its tags on "
                         "each line\n");
    EXPECT_FALSE(o.status.Ok());
  }
  {
    // Three bytes cannot hold the magic: read as text, and a text without a tab.
    Opened o("S\x12\xfe");
    EXPECT_FALSE(o.status.Ok());
  }
}

// BinaryLexicon::Load reads the binary form alone, checked against a tag set or, without
// one (as info reads a file), as it stands.
TEST(BinaryLexicon, LoadOfTheBinaryFormAlone) {
  std::string otherModel, error;
  ASSERT_TRUE(tools::BuildBinaryLexicon({{"cat", {7}}}, 7, otherModel, error, std::nullopt, 12345))
      << error;
  const Symbols tagset = ThreeTags();
  struct Case {
    const char* name;
    std::string bytes;
    const Symbols* tagset;
    std::string err;  // "%s" stands for the path
  };
  const Case cases[] = {
      {"as it stands", otherModel, nullptr, ""},
      {"against another model's labels", otherModel, &tagset,
       "ERROR: binary crf lexicon \"%s\" was compiled for another model: compile it again\n"},
      {"a text lexicon", "cat\tNN\n", nullptr, "ERROR: \"%s\" is not a binary crf lexicon\n"},
      {"a binary model", std::string("\xB5\x0A\x2A\x13", 4) + std::string(24, '\0'), &tagset,
       "ERROR: \"%s\" is not a binary crf lexicon\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Write("l.bin", c.bytes);
    std::unique_ptr<BinaryLexicon> lexicon;
    const Status status = BinaryLexicon::Load(path, c.tagset, lexicon);
    std::string err = c.err;
    if (const size_t at = err.find("%s"); at != std::string::npos) err.replace(at, 2, path);
    EXPECT_EQ(status.Text(), err) << c.name;
    EXPECT_EQ(lexicon != nullptr, err.empty()) << c.name;
    if (lexicon == nullptr) continue;
    EXPECT_EQ(lexicon->Header().tagCount, 7) << c.name;
    EXPECT_EQ(lexicon->Trailer().state, TrailerState::kValid) << c.name;
    std::vector<int> tags;
    EXPECT_TRUE(lexicon->GetTagsForWord("cat", tags)) << c.name;
    EXPECT_EQ(tags, std::vector<int>({7})) << c.name;
  }
}

// A text lexicon of a few hundred words in the shapes a real one has: tags in any order,
// repeated names, unknown names, lists left empty, repeated words, shared tag parts,
// blanks inside words, a last line without "\n"; every word must get the same list from
// the compiled form.
std::string RoundTripText(std::vector<std::string>& words) {
  // The last two names, "FOO" and "noun", are not in the tag set of the test, so a word with only
  // these is left without tags.
  const char* names[] = {"ADJ", "ADP", "ADV", "CONJ", "DET", "NOUN", "NUM", "PRON", "PRT",
                         "VERB", ".", "X", "FOO", "noun"};
  // A small generator with a fixed start gives the same text on each run, so a failure can be
  // repeated. The result uses the upper bits because the low bits of such a generator repeat after
  // short periods.
  uint32_t state = 12345;
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  std::string text;
  for (int i = 0; i < 400; ++i) {
    std::string word;
    // True for i = 36, 73 and so on up to 369, so 10 of the 400 lines repeat an earlier word. They
    // are not added to `words`, which ends with 390.
    if (i % 37 == 36 && !words.empty()) {
      word = words[next(static_cast<uint32_t>(words.size()))];  // repeated
    } else {
      // 100003 is prime and i stays below it, so i * 7919 % 100003 differs for each i, and no word
      // is repeated except by the branch above.
      word = std::string(i % 11 == 0 ? "word " : "w").append(std::to_string(i * 7919 % 100003));
      if (i % 13 == 0) word += "\xc3\xa9";
      words.push_back(word);
    }
    text += word;
    uint32_t count = next(5);
    // Up to four names a line. One time in six the name follows two tabs, which puts an empty
    // field before it.
    for (uint32_t k = 0; k < count; ++k) text += (next(6) == 0 ? "\t\t" : "\t") + std::string(names[next(14)]);
    // A line without any tab would fail the load, so a word without names still gets one.
    if (count == 0) text += "\t";
    if (i != 399) text += "\n";
  }
  return text;
}

TEST(BinaryLexicon, CompiledTextLexiconGivesEveryWordTheSameList) {
  Symbols tagset("tagset");
  tagset.Add("<eps>", 0);
  const char* universal[] = {"ADJ", "ADP", "ADV", "CONJ", "DET", "NOUN",
                             "NUM", "PRON", "PRT", "VERB", ".", "X"};
  for (int i = 0; i < 12; ++i) tagset.Add(universal[i], i + 1);

  std::vector<std::string> words;
  const std::string text = RoundTripText(words);
  TempDir dir;
  std::unique_ptr<TextLexicon> textLexicon;
  const Status loaded = TextLexicon::Load(dir.Write("l.txt", text), tagset, textLexicon);
  ASSERT_TRUE(loaded.Ok());
  const std::string loadWarnings = loaded.Text();

  std::vector<BinaryLexiconEntry> entries;
  const Status compiled = tools::EntriesFromTextLexicon(text, "l.txt", tagset, entries);
  ASSERT_TRUE(compiled.Ok());
  const std::string warnings = compiled.Text();
  std::string bytes, error;
  ASSERT_TRUE(tools::BuildBinaryLexicon(entries, 12, bytes, error)) << error;
  std::unique_ptr<BinaryLexicon> binary;
  ASSERT_TRUE(BinaryLexicon::Load(dir.Write("l.bin", bytes), &tagset, binary).Ok());
  EXPECT_GE(SlotCount(bytes), 2 * entries.size());

  words.push_back("<eps>");
  words.push_back("not in the lexicon");
  size_t emptyLists = 0;
  for (const std::string& word : words) {
    std::vector<int> fromText, fromBinary;
    textLexicon->GetTagsForWord(word, fromText);
    const auto id = textLexicon->Words().GetId(word);
    const auto list = textLexicon->WordTagList().find(id);
    if (list != textLexicon->WordTagList().end() && textLexicon->TagLists()[list->second].empty()) {
      ++emptyLists;
    }
    binary->GetTagsForWord(word, fromBinary);
    EXPECT_EQ(fromText, fromBinary) << word;
  }
  // The text exercises what it means to: shared, empty and repeated entries.
  EXPECT_GT(emptyLists, 10u);
  // Both readers count the same words without a tag.
  const std::string count = " has " + std::to_string(emptyLists) + " words without a tag";
  EXPECT_NE(loadWarnings.find(count), std::string::npos) << loadWarnings;
  EXPECT_NE(warnings.find(count), std::string::npos) << warnings;
  EXPECT_LT(entries.size() + emptyLists, 400u);
  EXPECT_LT(textLexicon->TagLists().size(), 300u);
}

}  // namespace
}  // namespace tarsel
