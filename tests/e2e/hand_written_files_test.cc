// Binary models and lexicons laid out here by hand, as another program may write them: what
// the slots' reserved bytes hold, how full the table is and whether a trailer follows are the
// writer's. Each file must tag as its text form does, plain, with -v 2 and with -n 3.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTagger;
using testing_support::kTool;
using testing_support::RunCommand;
using testing_support::TempDir;

// ---- A writer of both formats that shares no code with the project's.

void Put16(std::string& b, uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}
void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}
void Set32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void PutFloat(std::string& b, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(b, bits);
}
void PutDouble(std::string& b, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  Put32(b, static_cast<uint32_t>(bits));
  Put32(b, static_cast<uint32_t>(bits >> 32));
}

// CRC-32 bit by bit (reflected 0xEDB88320): "123456789" gives 0xCBF43926.
uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The model's feature hash: h * 31 + each byte taken as signed.
uint32_t FeatureHash(std::string_view s) {
  uint32_t h = 0;
  for (char c : s)
    h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h;
}

uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// The lexicon's word hash: MurmurHash3 x86 32-bit, seed 0x132A0AB5.
uint32_t WordHash(std::string_view s) {
  uint32_t h = 0x132A0AB5;
  const auto mix = [](uint32_t k) { return Rotl(k * 0xcc9e2d51, 15) * 0x1b873593; };
  size_t i = 0;
  for (; i + 4 <= s.size(); i += 4) {
    uint32_t k = 0;
    for (int j = 0; j < 4; ++j)
      k |= static_cast<uint32_t>(static_cast<unsigned char>(s[i + j])) << (8 * j);
    h = Rotl(h ^ mix(k), 13) * 5 + 0xe6546b64;
  }
  uint32_t k = 0;
  for (size_t j = 0; i + j < s.size(); ++j) {
    k |= static_cast<uint32_t>(static_cast<unsigned char>(s[i + j])) << (8 * j);
  }
  if (i < s.size()) h ^= mix(k);
  h ^= static_cast<uint32_t>(s.size());
  h = (h ^ (h >> 16)) * 0x85ebca6b;
  h = (h ^ (h >> 13)) * 0xc2b2ae35;
  return h ^ (h >> 16);
}

enum class Reserved { kZero, kOnes, kRandom };
enum class Trailer {
  kNone,
  kValid,
  kDamaged,  // a field byte changed after its CRC-32 was taken
  kInEntry,  // valid, but also the key of an entry of the table
};

struct Layout {
  Reserved reserved;
  bool full;  // a table of as many slots as entries
  Trailer trailer;
};

// The trailer: fields, the 8-byte magic, version 1, the fields' length, the CRC-32.
std::string TrailerBytes(const std::string& fields, bool damaged) {
  std::string t = fields + std::string("\x89rudTRL\n", 8);
  Put32(t, 1);
  Put32(t, static_cast<uint32_t>(fields.size()));
  Put32(t, Crc32(t));
  if (damaged) t[0] = static_cast<char>(t[0] ^ 0x40);
  return t;
}

struct Entry {
  std::string key;
  std::string data;  // what follows the key: records, or tag ids
  uint16_t count;    // records or tag ids
};

// Lays out a table of `slotSize`-byte slots at `table` in `b`, the entries after it by linear
// probing from `home(key)`, each slot's first four bytes as `reserved` says; `put` writes a
// slot's other fields. The key of `Trailer::kInEntry` is the trailer itself, at the end.
// Returns the number of slots.
template <class Home, class PutSlot>
uint32_t LayOutTable(std::string& b, size_t table, size_t slotSize, std::vector<Entry> entries,
                     const Layout& layout, const std::string& trailer, Home home, PutSlot put) {
  if (layout.trailer == Trailer::kInEntry) entries.push_back({trailer, "", 0});
  const uint32_t slots =
      static_cast<uint32_t>(layout.full ? entries.size() : 2 * entries.size() + 1);
  std::mt19937 random(7);
  for (uint32_t s = 0; s < slots; ++s) {
    const uint32_t value = layout.reserved == Reserved::kZero   ? 0
                           : layout.reserved == Reserved::kOnes ? 0xFFFFFFFF
                                                                : static_cast<uint32_t>(random());
    Put32(b, value);
    b.append(slotSize - 4, '\0');
  }
  std::vector<bool> taken(slots, false);
  for (const Entry& e : entries) {
    uint32_t s = home(e.key) % slots;
    while (taken[s]) s = (s + 1) % slots;
    taken[s] = true;
    const bool atEnd = &e == &entries.back() && layout.trailer == Trailer::kInEntry;
    put(b, table + s * slotSize, e, static_cast<uint32_t>(b.size()));
    if (!atEnd) b += e.key + e.data;
  }
  if (layout.trailer != Trailer::kNone) b += trailer;
  return slots;
}

// ---- The model: labels DT and NN, templates U00:%x[0,0] and B.

struct Feature {
  std::string key;
  std::vector<float> weights;  // N, or N x N for "B"
};
const std::vector<Feature> kFeatures = {
    {"B", {0.5f, 1.5f, -1.0f, 0.25f}},
    {"U00:the", {2.0f, -0.5f}},
    {"U00:cat", {-0.75f, 1.25f}},
    {"U00:sat", {0.125f, 0.0f}},
};

std::string TextModel(const std::string& costFactor) {
  std::string t = "version: 100\ncost-factor: " + costFactor +
                  "\nmaxid: 10\nxsize: 12\n\nDT\nNN\n\nU00:%x[0,0]\nB\n\n";
  size_t id = 0;
  for (const Feature& f : kFeatures) {
    t += std::to_string(id) + " " + f.key + "\n";
    id += f.weights.size();
  }
  t += "\n";
  for (const Feature& f : kFeatures) {
    for (float w : f.weights) t += std::to_string(w) + "\n";
  }
  return t;
}

std::string BinaryModel(const Layout& layout, double costFactor) {
  std::string b;
  Put32(b, 0x132A0AB5);
  const std::string templates = "U00:%x[0,0]\nB\n";
  const std::string labels = "DT\nNN\n";
  for (uint32_t v : {28u, 2u, 28u + 14u, 2u, 28u + 14u + 6u}) Put32(b, v);
  Put32(b, 0);  // the slot count, once known
  b += templates + labels;
  std::vector<Entry> entries;
  for (const Feature& f : kFeatures) {
    Entry e{f.key, "", 0};
    for (size_t i = 0; i < f.weights.size(); ++i) {
      if (f.weights[i] == 0.0f) continue;  // absent: 0.0
      if (f.key == "B") Put16(e.data, static_cast<uint32_t>(i / 2));
      Put16(e.data, static_cast<uint32_t>(f.key == "B" ? i % 2 : i));
      PutFloat(e.data, f.weights[i]);
      ++e.count;
    }
    entries.push_back(e);
  }
  std::string fields;
  PutDouble(fields, costFactor);
  const std::string trailer = TrailerBytes(fields, layout.trailer == Trailer::kDamaged);
  const uint32_t slots =
      LayOutTable(b, 48, 12, entries, layout, trailer, FeatureHash,
                  [](std::string& out, size_t at, const Entry& e, uint32_t offset) {
                    out[at + 4] = static_cast<char>(e.key.size());
                    out[at + 5] = static_cast<char>(e.key.size() >> 8);
                    out[at + 6] = static_cast<char>(e.count);
                    Set32(out, at + 8, offset);
                  });
  Set32(b, 24, slots);
  return b;
}

// ---- The lexicon, for the tiny model (DT tag id 1, NN 2).

const std::string kTextLexicon = "the\tNN\ncat\tDT\tNN\nsat\tDT\n";

std::string BinaryLexicon(const Layout& layout, const std::string& labelsChecked) {
  std::string b;
  Put32(b, 0xBFFE1253);
  Put32(b, 16);
  Put32(b, 0);  // the slot count, once known
  Put32(b, 2);
  const std::vector<Entry> entries = {
      {"the", "\x02", 1}, {"cat", "\x01\x02", 2}, {"sat", "\x01", 1}};
  std::string fields;
  const uint32_t check = WordHash(labelsChecked);
  Put32(fields, check == 0 ? 1 : check);
  const std::string trailer = TrailerBytes(fields, layout.trailer == Trailer::kDamaged);
  const uint32_t slots =
      LayOutTable(b, 16, 10, entries, layout, trailer, WordHash,
                  [](std::string& out, size_t at, const Entry& e, uint32_t offset) {
                    out[at + 4] = static_cast<char>(e.key.size());
                    out[at + 5] = static_cast<char>(e.count);
                    Set32(out, at + 6, offset);
                  });
  Set32(b, 8, slots);
  return b;
}

// ---- The cases.

struct Row {
  const char* name;
  Layout layout;
};
const Row kRows[] = {
    {"reserved 0, trailer", {Reserved::kZero, false, Trailer::kValid}},
    {"reserved 0xFFFFFFFF, trailer", {Reserved::kOnes, false, Trailer::kValid}},
    {"reserved random, trailer", {Reserved::kRandom, false, Trailer::kValid}},
    {"reserved 0, no trailer", {Reserved::kZero, false, Trailer::kNone}},
    {"reserved 0xFFFFFFFF, no trailer", {Reserved::kOnes, false, Trailer::kNone}},
    {"reserved random, no trailer", {Reserved::kRandom, false, Trailer::kNone}},
    {"reserved 0xFFFFFFFF, damaged trailer", {Reserved::kOnes, false, Trailer::kDamaged}},
    {"reserved random, a trailer that is an entry's key",
     {Reserved::kRandom, false, Trailer::kInEntry}},
    {"full table, reserved 0, trailer", {Reserved::kZero, true, Trailer::kValid}},
    {"full table, reserved random, no trailer", {Reserved::kRandom, true, Trailer::kNone}},
    {"full table, reserved 0xFFFFFFFF, damaged trailer",
     {Reserved::kOnes, true, Trailer::kDamaged}},
};

// "dog" is in neither file: its lookups miss, which in a full table walk every slot.
const std::string kInput = "the cat sat\nsat the dog\ndog\n";

// The tagger plain, then tag -v 2 and tag -n 3, over `model` and `lexicon` (if not empty).
std::vector<CommandResult> TagThreeWays(const std::string& model, const std::string& lexicon) {
  std::vector<std::vector<std::string>> commands = {
      {kTagger, model}, {kTool, "tag", "-v", "2", model}, {kTool, "tag", "-n", "3", model}};
  std::vector<CommandResult> results;
  for (auto& command : commands) {
    if (!lexicon.empty()) command.push_back(lexicon);
    results.push_back(RunCommand(command, kInput));
  }
  return results;
}

// The warning a full table gets at load.
std::string FullTableWarning(const char* what, const std::string& path, size_t slots) {
  const std::string n = std::to_string(slots);
  return std::string("WARNING: binary crf ") + what + " \"" + path + "\": its " +
         (std::string(what) == "model" ? "feature" : "slot") + " table of " + n +
         " slots has no empty slot, so each lookup of a " +
         (std::string(what) == "model" ? "string" : "word") + " it does not hold reads all " + n +
         " slots: compile the " + what + " again\n";
}

TEST(HandWrittenFiles, WriterAgreesWithTheFormat) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(FeatureHash("abc"), 96354u);
  EXPECT_EQ(WordHash("the"), 0x5C6C8655u);
}

// A model's cost-factor is its trailer's (2.5 here) when the trailer is valid and clear of
// the data; 1 otherwise, whatever the reserved bytes hold.
TEST(HandWrittenFiles, ModelsTagAsTheirTextForm) {
  TempDir dir;
  const std::string text1 = dir.Write("one.model", TextModel("1"));
  const std::string text25 = dir.Write("two-and-a-half.model", TextModel("2.5"));
  const std::vector<CommandResult> wants1 = TagThreeWays(text1, "");
  const std::vector<CommandResult> wants25 = TagThreeWays(text25, "");
  ASSERT_NE(wants1[1].out, wants25[1].out);  // the cost-factor shows in the probabilities
  for (const Row& row : kRows) {
    const std::string path = dir.Write("m.bin", BinaryModel(row.layout, 2.5));
    const bool read = row.layout.trailer == Trailer::kValid;
    const std::vector<CommandResult>& wants = read ? wants25 : wants1;
    const size_t entries = kFeatures.size() + (row.layout.trailer == Trailer::kInEntry);
    const std::string warning = row.layout.full ? FullTableWarning("model", path, entries) : "";
    const std::vector<CommandResult> got = TagThreeWays(path, "");
    for (size_t k = 0; k < got.size(); ++k) {
      ExpectRun(got[k], wants[k].out, warning + wants[k].err, wants[k].status,
                std::string(row.name) + ", run " + std::to_string(k));
    }
  }
}

// A lexicon's label check is its trailer's when the trailer is valid and clear of the data;
// otherwise nothing is checked, whatever the reserved bytes hold.
TEST(HandWrittenFiles, LexiconsTagAsTheirTextForm) {
  TempDir dir;
  const std::string model = DataPath("tiny.model");
  const std::vector<CommandResult> wants =
      TagThreeWays(model, dir.Write("lexicon.txt", kTextLexicon));
  ASSERT_EQ(wants[0].out, "the/NN cat/DT sat/DT\nsat/DT the/NN dog/NN\ndog/DT\n");
  for (const Row& row : kRows) {
    const std::string path = dir.Write("l.bin", BinaryLexicon(row.layout, "DT\nNN\n"));
    const size_t entries = 3 + (row.layout.trailer == Trailer::kInEntry);
    const std::string warning = row.layout.full ? FullTableWarning("lexicon", path, entries) : "";
    const std::vector<CommandResult> got = TagThreeWays(model, path);
    for (size_t k = 0; k < got.size(); ++k) {
      ExpectRun(got[k], wants[k].out, warning + wants[k].err, wants[k].status,
                std::string(row.name) + ", run " + std::to_string(k));
    }
    // Checked against other labels, only a trailer that is read refuses the lexicon.
    const std::string other = dir.Write("other.bin", BinaryLexicon(row.layout, "NN\nDT\n"));
    const CommandResult refused = RunCommand({kTagger, model, other}, kInput);
    if (row.layout.trailer == Trailer::kValid) {
      ExpectRun(refused, "",
                "ERROR: binary crf lexicon \"" + other +
                    "\" was compiled for another model: compile it again\n",
                1, std::string(row.name) + ", other labels");
    } else {
      ExpectRun(refused, wants[0].out,
                row.layout.full ? FullTableWarning("lexicon", other, entries) : "", 0,
                std::string(row.name) + ", other labels");
    }
  }
}

}  // namespace
