// The binary files' trailer (found from the file's end, checked by its CRC-32) and the
// measure of a table's runs of full slots.

#include "common/file_trailer.h"

#include <gtest/gtest.h>

#include <string>

#include "common/little_endian.h"
#include "common/probe_runs.h"
#include "lexicon/binary_lexicon.h"
#include "support/run_command.h"
#include "support/three_tags.h"

namespace tarsel {
namespace {

using testing_support::ThreeTags;

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(Crc32, IsTheIeeeCrc) {
  EXPECT_EQ(Crc32(Bytes("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(Bytes(""), 0), 0u);
  // In pieces as at once.
  EXPECT_EQ(Crc32(Bytes("6789"), 4, Crc32(Bytes("12345"), 5)), 0xCBF43926u);
}

TEST(FileTrailer, FoundFromTheEndOnlyWhenWhole) {
  const std::string data = "data the header points to";
  std::string file = data;
  AppendTrailer(file, "FIELDS");
  ASSERT_EQ(file.size(), data.size() + 6 + kTrailerFooterSize);
  // A later version: more fields after the first ones, a CRC-32 of its own.
  std::string later = data + "FIELDS+more";
  later += std::string(reinterpret_cast<const char*>(kTrailerMagic), sizeof kTrailerMagic);
  AppendLE32(later, 2);
  AppendLE32(later, 11);
  AppendLE32(later, Crc32(Bytes(later) + data.size(), later.size() - data.size()));

  auto flipped = [&](size_t fromEnd) {
    std::string f = file;
    f[f.size() - fromEnd] = static_cast<char>(f[f.size() - fromEnd] ^ 1);
    return f;
  };
  auto withLE32 = [&](size_t at, uint32_t v) {
    std::string f = file;
    SetLE32(f, f.size() - kTrailerFooterSize + at, v);
    return f;
  };
  const struct {
    const char* name;
    std::string file;
    TrailerState state;
    std::string fields;
  } cases[] = {
      {"whole", file, TrailerState::kValid, "FIELDS"},
      {"a later version", later, TrailerState::kValid, "FIELDS+more"},
      {"no trailer", data, TrailerState::kAbsent, ""},
      {"shorter than a footer", file.substr(file.size() - 19), TrailerState::kAbsent, ""},
      {"one byte cut", file.substr(0, file.size() - 1), TrailerState::kAbsent, ""},
      {"a byte after it", file + "x", TrailerState::kAbsent, ""},
      {"a field changed", flipped(kTrailerFooterSize + 1), TrailerState::kDamaged, ""},
      {"the magic changed", flipped(kTrailerFooterSize), TrailerState::kAbsent, ""},
      {"the CRC-32 changed", flipped(1), TrailerState::kDamaged, ""},
      {"version 0", withLE32(kTrailerVersionAt, 0), TrailerState::kDamaged, ""},
      {"a length past the file", withLE32(kTrailerLengthAt, 1000), TrailerState::kDamaged, ""},
      {"a length one short", withLE32(kTrailerLengthAt, 5), TrailerState::kDamaged, ""},
  };
  for (const auto& c : cases) {
    const FileTrailer t = FindTrailer(Bytes(c.file), c.file.size());
    EXPECT_EQ(t.state, c.state) << c.name;
    if (c.state != TrailerState::kValid) continue;
    EXPECT_EQ(t.fields, c.fields) << c.name;
    EXPECT_EQ(t.start, data.size()) << c.name;
  }
}

TEST(ProbeRuns, LongestRunWrapsAround) {
  const struct {
    std::string slots;  // x full, . empty
    uint64_t longest;
    bool hasEmpty;
  } cases[] = {
      {"", 0, false},    {"....", 0, true},     {"xxxx", 4, false},
      {"x.xx", 3, true}, {"xx.x", 3, true},     {".xx.", 2, true},
      {"x.x.", 1, true}, {"xx.xxx.x", 3, true}, {"xxx.xxxx", 7, true},
  };
  for (const auto& c : cases) {
    const ProbeRuns runs = MeasureProbeRuns(static_cast<uint32_t>(c.slots.size()),
                                            [&](uint32_t i) { return c.slots[i] == 'x'; });
    EXPECT_EQ(runs.longest, c.longest) << c.slots;
    EXPECT_EQ(runs.hasEmpty, c.hasEmpty) << c.slots;
  }
}

// A trailer that the table covers is data, not a trailer: its label check is not applied.
TEST(FileTrailer, InsideTheTableIsNotRead) {
  std::string file;
  AppendLE32(file, 0xBFFE1253);
  AppendLE32(file, 16);
  AppendLE32(file, 0);
  AppendLE32(file, 3);
  std::string fields;
  AppendLE32(fields, TagSetCheck(ThreeTags()) + 1);
  AppendTrailer(file, fields);
  const struct {
    const char* name;
    uint32_t tableOffset;
    uint32_t slots;
    bool read;  // the trailer's check refuses the lexicon
  } cases[] = {
      {"no slots after the header", 16, 0, true},
      // A table of no bytes covers nothing, wherever it stands.
      {"no slots at the end of the file", static_cast<uint32_t>(file.size()), 0, true},
      {"two slots over the trailer", 16, 2, false},
  };
  testing_support::TempDir dir;
  const Symbols tagset = ThreeTags();
  for (const auto& c : cases) {
    SetLE32(file, 4, c.tableOffset);
    SetLE32(file, 8, c.slots);
    std::unique_ptr<BinaryLexicon> lexicon;
    const Status status = BinaryLexicon::Load(dir.Write("l.bin", file), &tagset, lexicon);
    EXPECT_EQ(lexicon != nullptr, !c.read) << c.name << ": " << status.Text();
    if (!c.read) {
      EXPECT_EQ(lexicon->Trailer().state, TrailerState::kInData) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarsel
