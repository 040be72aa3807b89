/*
 * Tests the binary form of a tagging model from both sides: the writer that lays templates, labels
 * and a hash table of features out as bytes, and BinaryModel, which loads those bytes and scores
 * from them. A layout assembled by hand, kExample, is the fixed point that writer and reader are
 * held to separately, so that a mistake common to both would still show. Most tests build bytes
 * with Layout or BuildBinaryModel, write them into a TempDir, load them through LoadModel and
 * query the result through the helpers in `reference` or the model's own scorer. Where exactness
 * matters, doubles are compared as bit patterns. The longest test compiles a text model and
 * demands the same scores, messages and decoded tags from both forms.
 */
#include "binary_model/binary_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "binary_model/binary_model_file.h"
#include "binary_model_writer.h"
#include "common/feature_rows.h"
#include "decoding/decoder.h"
#include "support/model_text.h"
#include "support/reference_scorer.h"
#include "support/run_command.h"

namespace tarsel {
namespace {

// Gives `model` the labels "0", "1", ... up to `count`, in place of its own.
void NumberedLabels(reference::TextModel& model, int count) {
  // Both containers are emptied together because they describe one set: a leftover entry in
  // labelIds_ would make the number of distinct names disagree with labels_, which
  // BuildBinaryModel refuses with a message of its own before the limit under test is reached.
  model.labels_.clear();
  model.labelIds_.clear();
  for (int i = 0; i < count; ++i) {
    model.labels_.push_back(std::to_string(i));
    // The name is read back from the list just extended, so the id equals its index there: after
    // the first round "0" maps to 0, after the last std::to_string(count - 1) maps to count - 1.
    model.labelIds_[model.labels_.back()] = i;
  }
}

using testing_support::DataPath;
using testing_support::ModelText;
using testing_support::TempDir;
using reference::CliqueAt;
using tools::BuildBinaryModel;
using tools::CompileSummary;
using tools::LayOutBinaryModel;
using tools::TableEntry;

// What one load gave. `err` is not a sign of failure by itself: a load with `ok` true may carry
// warnings, as the full table in Probing and the bigram template in
// BigramTemplatesEnterOnlyRescore do, so tests check both fields.
struct Loaded {
  bool ok;
  std::string err;
};

// Folds the Status into its two parts, so that a test can compare the whole text, warnings
// included, with one expected string. The model is the caller's, since the tests go on to query
// it, also after a refused load.
Loaded LoadModel(BinaryModel& model, const std::string& path) {
  const Status status = model.Load(path);
  return {status.Ok(), status.Text()};
}

// Each search resumes behind the text just put in, not at its start, so a `to` that contains
// `from` is not replaced again without end. `from` must not be empty, as an empty string is found
// at every position.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The clique of token t as the decoder builds it.

// Bit patterns, so that comparisons tell -0.0 from 0.0 and show the values that differ.
std::vector<uint64_t> Bits(const std::vector<double>& values) {
  std::vector<uint64_t> bits(values.size());
  std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
  return bits;
}
// Copying the bytes is the defined way to see a double's representation; reading it through a
// uint64_t pointer would break the aliasing rules. The results are integers, so a comparison is
// exact and a failure prints a value that can be told from its neighbours.
uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Lays a model out directly from table entries, without the checks and the dropping of zero
// weights that BuildBinaryModel does on a whole model. A failure is recorded with EXPECT_TRUE
// because ASSERT_TRUE cannot be used in a function that returns a value; the test then goes on
// with whatever `bytes` holds.
std::string Layout(const std::vector<std::string>& templates, const std::vector<std::string>& labels,
                   const std::vector<TableEntry>& entries, uint32_t slots) {
  std::string bytes, error;
  EXPECT_TRUE(LayOutBinaryModel(templates, labels, entries, slots, bytes, error)) << error;
  return bytes;
}

// The example binary model assembled by hand, byte by byte, so that the reader is checked
// against the layout rather than against the writer: labels DT and NN, templates
// "U00:%x[0,0]" and "B", 5 slots; "U00:the" (home slot 3) with label records (0, 2.0) and
// (1, -0.5); "B" (home slot 1) with pair records (0, 1, 0.25) and (1, 0, -1.0).
const std::string kExample = std::string(
    "\xB5\x0A\x2A\x13"  // magic
    "\x1C\0\0\0"        // templates at 28
    "\x02\0\0\0"        // 2 templates
    "\x2A\0\0\0"        // labels at 42
    "\x02\0\0\0"        // 2 labels
    "\x30\0\0\0"        // table at 48
    "\x05\0\0\0"        // 5 slots
    "U00:%x[0,0]\nB\n"  // 28
    "DT\nNN\n"          // 42
    // table, 48: slots 0 to 4
    "\0\0\0\0" "\0\0" "\0\0" "\0\0\0\0"
    "\0\0\0\0" "\x01\0" "\x02\0" "\x7F\0\0\0"  // "B" at 127
    "\0\0\0\0" "\0\0" "\0\0" "\0\0\0\0"
    "\0\0\0\0" "\x07\0" "\x02\0" "\x6C\0\0\0"  // "U00:the" at 108
    "\0\0\0\0" "\0\0" "\0\0" "\0\0\0\0"
    "U00:the"                                   // 108
    "\0\0" "\0\0\0\x40"                         // (0, 2.0)
    "\x01\0" "\0\0\0\xBF"                       // (1, -0.5)
    "B"                                         // 127
    "\0\0" "\x01\0" "\0\0\x80\x3E"              // (0, 1, 0.25)
    "\x01\0" "\0\0" "\0\0\x80\xBF",             // (1, 0, -1.0)
    144);
// Positions inside kExample, for the tests that damage single fields. The table begins at 48 and a
// slot takes 12 bytes, so "B" in slot 1 is at 60 and "U00:the" in slot 3 is at 84. A change to
// kExample needs these four constants changed with it.
constexpr size_t kSlotB = 48 + 1 * kFeatureSlotSize;
constexpr size_t kSlotThe = 48 + 3 * kFeatureSlotSize;
// An entry is its key followed at once by its records: "U00:the" starts at 108 and has 7 bytes,
// giving 115, and "B" starts at 127 and has 1, giving 128. Two label records of 6 bytes fill 115
// to 126, and two pair records of 8 bytes end at 144, the size of the file.
constexpr size_t kRecordsThe = 115;
constexpr size_t kRecordsB = 128;

// Two tokens of one column each. With "U00:%x[0,0]" the first yields "U00:the", which kExample
// holds, and the second "U00:cat", which it does not, so one sentence covers both a hit and a
// miss.
const reference::FeatureMatrix kTheCat = {{"the"}, {"cat"}};

// The values follow h = 31 * h + byte, with the byte taken as signed. "abc" gives 97 * 961 + 98 *
// 31 + 99 = 96354; the bytes C3 A9 count as -61 and -87, so -61 * 31 - 87 = -1978, which is
// 0xFFFFF846 in 32 bits. Files already written depend on this: with another hash their keys would
// be looked for in the wrong slots.
TEST(FeatureHash, KnownValues) {
  const struct {
    const char* name;
    std::string feature;
    uint32_t hash;
  } cases[] = {
      {"empty string", "", 0},
      {"one byte", "B", 66},
      {"three bytes", "abc", 96354},
      {"bytes of 0x80 and more count as negative", "\xC3\xA9", 0xFFFFF846u},
  };
  for (const auto& c : cases) EXPECT_EQ(FeatureHash(c.feature), c.hash) << c.name;
  // A key's home slot is its hash modulo the number of slots: 66 % 10 is 6 here, and 66 % 5 is 1,
  // the slot that "B" has in kExample.
  EXPECT_EQ(FeatureHash("B") % 10, 6u);
}

// The writer lays the same model out with "B" first: its text sorts before "the".
TEST(BinaryModelWriter, LaysOutTheExampleByteForByte) {
  // The header, templates and labels are those of kExample; the table and the order of the entries
  // differ. "B" now starts at 108 and takes 1 + 2 * 8 = 17 bytes, so "U00:the" follows at 125
  // (0x7D). The last line swaps the two entries by cutting them out of kExample: from 127 to the
  // end, then the 19 bytes from 108.
  const std::string expected = kExample.substr(0, 48) + std::string(
      "\0\0\0\0" "\0\0" "\0\0" "\0\0\0\0"
      "\0\0\0\0" "\x01\0" "\x02\0" "\x6C\0\0\0"  // "B" at 108
      "\0\0\0\0" "\0\0" "\0\0" "\0\0\0\0"
      "\0\0\0\0" "\x07\0" "\x02\0" "\x7D\0\0\0"  // "U00:the" at 125
      "\0\0\0\0" "\0\0" "\0\0" "\0\0\0\0", 60) +
      kExample.substr(127) + kExample.substr(108, 19);
  // "U00:the" is given first on purpose: the expected order must come from the writer's sorting,
  // not from the order of the arguments.
  EXPECT_EQ(Layout({"U00:%x[0,0]", "B"}, {"DT", "NN"},
                   {{"U00:the", {{0, 0, 2.0f}, {0, 1, -0.5f}}}, {"B", {{0, 1, 0.25f}, {1, 0, -1.0f}}}},
                   5),
            expected);
}

// Entries follow grouped by their text after the template's name, in the given order within
// a group, wherever their slots are: the texts of up to three bytes first, then the other
// strings of templates that read one row, then those of templates that read several. Every
// key is still found at its probe sequence.
TEST(BinaryModelWriter, GroupsEntriesByTheirTextAfterTheTemplateName) {
  // The texts are "" for "B", then "a", "a", "a/b", "a:b" and "b", in byte order. "U03:a:b" shows
  // that the name ends at the first colon: with the text "b" it would tie with "U00:b" and, being
  // given later, come after it. "U05:a/b" is short enough for the first group although its
  // template reads two rows, while "U05:a/bb" goes to the last.
  const std::vector<TableEntry> entries = {{"U00:b", {{0, 0, 1.0f}}},
                                           {"U01:a", {{0, 0, 2.0f}}},
                                           {"U05:a/bb", {{0, 0, 7.0f}}},
                                           {"B", {{0, 0, 3.0f}}},
                                           {"U02:a", {{0, 0, 4.0f}}},
                                           {"U04:aaaa", {{0, 0, 6.0f}}},
                                           {"U05:a/b", {{0, 0, 8.0f}}},
                                           {"U03:a:b", {{0, 0, 5.0f}}}};
  // U04 has two references but both to row 0, so it counts as a template that reads one row, and
  // "U04:aaaa" must come before "U05:a/bb", whose template reads rows -1 and 0.
  const std::string bytes =
      Layout({"U00:%x[0,0]", "U04:%x[0,0]/%x[0,1]", "U05:%x[-1,0]/%x[0,0]"}, {"A"}, entries, 13);
  // Where the entries begin, after the 13 slots of the table.
  const size_t entriesStart =
      BinaryModelHeader::Read(reinterpret_cast<const unsigned char*>(bytes.data())).tableOffset +
      13 * kFeatureSlotSize;
  // Collects the place of each key in the expected order, so that one sortedness check covers the
  // whole grouping. The search starts behind the table; otherwise a byte of the templates or slots
  // could be taken for a key, above all for the one-byte "B".
  std::vector<size_t> at;
  for (const char* key :
       {"B", "U01:a", "U02:a", "U05:a/b", "U03:a:b", "U00:b", "U04:aaaa", "U05:a/bb"}) {
    at.push_back(bytes.find(key, entriesStart));
    ASSERT_NE(at.back(), std::string::npos) << key;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  TempDir dir;
  BinaryModel model;
  ASSERT_TRUE(LoadModel(model, dir.Write("m.bin", bytes)).ok);
  // Grouping moves the entries but not their slots, so each key must still lead to its own weight.
  // The eight weights all differ, so a slot pointing at another key's records would show.
  for (const TableEntry& entry : entries) {
    std::vector<double> weights;
    ASSERT_TRUE(reference::Weights(model, entry.key, weights)) << entry.key;
    EXPECT_EQ(weights[0], static_cast<double>(entry.records[0].weight)) << entry.key;
  }
}

// The loader has already reported a template line of an unknown type; laying the model out
// reads the template lines again and must not report it a second time.
TEST(BinaryModelWriter, ReadsTheTemplateLinesQuietly) {
  // LayOutBinaryModel accepts the "X00" line and the empty one, which BuildBinaryModel would
  // refuse, so its own reading of the templates is what is observed here. The bytes are not
  // loaded, as the reader refuses such lines too.
  testing::internal::CaptureStderr();
  const std::string bytes =
      Layout({"X00:%x[0,0]", "", "U05:%x[-1,0]/%x[0,0]"}, {"A"}, {{"U05:a/b", {{0, 0, 1.0f}}}}, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Shows that the layout was really made, since a call that gave up early would be quiet as well.
  EXPECT_NE(bytes.find("U05:a/b"), std::string::npos);
}

TEST(BinaryModel, ScoresTheExampleModel) {
  // Declared before the model, so it is destroyed after it: the model reads its features from the
  // file in this directory for as long as it lives. The other tests keep the same order.
  TempDir dir;
  BinaryModel model;
  Loaded r = LoadModel(model, dir.Write("example.bin", kExample));
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(model.IsBinary());
  EXPECT_EQ(model.Labels(), (std::vector<std::string>{"DT", "NN"}));
  EXPECT_EQ(model.LabelIds().at("DT"), 0);
  EXPECT_EQ(model.LabelIds().at("NN"), 1);
  ASSERT_EQ(model.Templates().size(), 2u);
  EXPECT_EQ(model.Templates()[0].text, "U00:%x[0,0]");
  // The offset is the place of the current token within the clique and the place before it is the
  // previous token, so a labelling for this model is {previous, current}, as in the Rescore calls
  // below.
  EXPECT_EQ(model.CliqueOffset(), 1);
  EXPECT_EQ(model.CliqueSize(), 2);
  // The binary form keeps its features in the file.
  EXPECT_TRUE(model.FeatureIds().empty());
  EXPECT_TRUE(model.Weights().empty());

  // The wrong size and the 9.0s show that Emissions sets the size to the number of labels and
  // replaces old values instead of adding to them.
  std::vector<double> scores(7, 9.0);
  reference::Emissions(model, kTheCat, CliqueAt(model, 0, 2), scores);
  EXPECT_EQ(scores, (std::vector<double>{2.0, -0.5}));
  reference::Emissions(model, kTheCat, CliqueAt(model, 1, 2), scores);
  // Compared as bits, because a token without a known string must score 0.0 and a plain comparison
  // would let -0.0 pass.
  EXPECT_EQ(Bits(scores), Bits({0.0, 0.0}));
  // The tagger's own scorer reads the same records.
  const std::vector<std::string_view> tokens = {"the", "cat"};
  FeatureRows rows;
  rows.Reset(tokens, static_cast<size_t>(model.CliqueSize()));
  const std::unique_ptr<TokenScorer> scorer = model.Scorer();
  // Score writes through a bare pointer, so the caller has to provide one double per label. As
  // with Emissions, the 9.0s must be overwritten and not added to.
  std::vector<double> own(2, 9.0);
  scorer->Score(rows, 0, own.data());
  EXPECT_EQ(own, (std::vector<double>{2.0, -0.5}));
  scorer->Score(rows, 1, own.data());
  EXPECT_EQ(Bits(own), Bits({0.0, 0.0}));

  // Row by row, previous label first: the weight from p to y is at p * 2 + y. The record (0, 1,
  // 0.25) lands at 1 and (1, 0, -1.0) at 2; the pairs without a record are 0.0.
  EXPECT_EQ(model.Transitions(), (std::vector<double>{0.0, 0.25, -1.0, 0.0}));
  EXPECT_EQ(reference::Transition(model, 0, 1), 0.25);
  EXPECT_EQ(reference::Transition(model, 1, 0), -1.0);
  EXPECT_EQ(reference::Transition(model, 0, 0), 0.0);
  EXPECT_EQ(reference::Transition(model, 1, 1), 0.0);

  // Token 1 gives "U00:cat", which is absent, so only the transition 0.25 from label 0 to label 1
  // remains. At token 0 the labels {1, 0} give 2.0 from "U00:the" and not 2.0 - 1.0: the first
  // token has no predecessor, so the pair weight stays out.
  EXPECT_EQ(reference::Rescore(model, kTheCat, CliqueAt(model, 1, 2), {0, 1}), 0.25);
  EXPECT_EQ(reference::Rescore(model, kTheCat, CliqueAt(model, 0, 2), {1, 0}), 2.0);

  // A clique of another length scores nothing.
  reference::Emissions(model, kTheCat, {-1, 0, 1}, scores);
  EXPECT_EQ(scores, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(reference::Rescore(model, kTheCat, {-1, 0, 1}, {0, 0, 0}), 0.0);

  // The 7.0 is a marker: a lookup that fails must leave the caller's vector as it was, so callers
  // have to go by the returned bool. Later tests use the same marker.
  std::vector<double> expanded = {7.0};
  EXPECT_FALSE(reference::Weights(model, "U00:cat", expanded));
  EXPECT_EQ(expanded, std::vector<double>{7.0});
  EXPECT_TRUE(reference::Weights(model, "U00:the", expanded));
  EXPECT_EQ(expanded, (std::vector<double>{2.0, -0.5}));
}

// BinaryModel loads both forms and IsBinary tells them apart. The expanded weights of an entry
// exist for the binary form alone, so asking a text model is a misuse that is reported on stderr,
// returns false and leaves the output untouched.
TEST(BinaryModel, ReferenceWeightsRefuseATextModel) {
  BinaryModel model;
  ASSERT_TRUE(LoadModel(model, DataPath("tiny.model")).ok);
  EXPECT_FALSE(model.IsBinary());
  std::vector<double> expanded = {1.0};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reference::Weights(model, "U00:the", expanded));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: called Weights() on a non binary model\n");
  EXPECT_EQ(expanded, std::vector<double>{1.0});
}

// What the records of one label entry stand for, through Weights, Emissions and
// rescore. With 3 labels emissions lays every entry out as N floats; with 16 it adds the
// few records of an entry directly when their labels increase and lays out the others.
TEST(BinaryModel, LabelRecords) {
  // The real N differs from round to round, so the table holds this placeholder and the loop puts
  // the current count in its place. It must stay above the label counts used and differ from
  // 65535, which is a case of its own.
  constexpr uint16_t kN = 60000;  // stands for label index N
  // Records are applied in file order and a later one replaces an earlier one for the same label:
  // 3.0 and then -0.25 leave -0.25, not 2.75. Records with a label of N or more are passed over
  // without ending the entry, so "label N, among the others" still reads the 2.0 for label 0
  // behind it.
  const struct {
    const char* name;
    std::vector<tools::WeightRecord> records;
    std::vector<double> expected;  // labels 0 to 2; the others stay 0.0
  } cases[] = {
      {"labels 0 to 2", {{0, 0, 1.5f}, {0, 1, -2.0f}, {0, 2, 0.125f}}, {1.5, -2.0, 0.125}},
      {"sparse: labels 0 and 2 only", {{0, 0, 1.5f}, {0, 2, 0.125f}}, {1.5, 0.0, 0.125}},
      {"no record at all", {}, {0.0, 0.0, 0.0}},
      {"the later of two records counts", {{0, 1, 3.0f}, {0, 1, -0.25f}}, {0.0, -0.25, 0.0}},
      {"a repeat after other labels", {{0, 1, 3.0f}, {0, 2, 1.0f}, {0, 1, 5.0f}}, {0.0, 5.0, 1.0}},
      {"decreasing labels", {{0, 2, 1.0f}, {0, 0, -1.0f}}, {-1.0, 0.0, 1.0}},
      {"label N, after the others", {{0, 0, 1.0f}, {0, kN, 9.0f}}, {1.0, 0.0, 0.0}},
      {"label N, among the others", {{0, 1, 1.0f}, {0, kN, 9.0f}, {0, 0, 2.0f}}, {2.0, 1.0, 0.0}},
      {"label 65535 first", {{0, 65535, 9.0f}, {0, 2, 4.0f}}, {0.0, 0.0, 4.0}},
      {"one record per label, out of order", {{0, 0, 1.0f}, {0, 2, 2.0f}, {0, 1, 3.0f}},
       {1.0, 3.0, 2.0}},
      {"every label in order (filled in below)", {}, {}},
  };
  TempDir dir;
  // Each as the last entry of the file and followed by another; with 3 labels, "labels 0 to
  // 2" and its reordering have a record for every label.
  for (uint16_t n : {3, 12, 16}) {
    for (bool last : {true, false}) {
      std::vector<std::string> labels;
      for (int i = 0; i < n; ++i) labels.push_back(std::string(1, static_cast<char>('a' + i)));
      for (const auto& c : cases) {
        const std::string name = std::string(c.name) + ", " + std::to_string(n) + " labels" +
                                 (last ? ", last in the file" : "");
        std::vector<tools::WeightRecord> records = c.records;
        std::vector<double> expected = c.expected;
        // Both lists empty marks the case to be filled in. "no record at all" also has no records
        // but gives three expected zeros, so it is not caught here. The values 0.5, 1.5, 2.5 and
        // so on are exact in float, so widening them to double leaves nothing to round.
        if (c.records.empty() && c.expected.empty()) {
          // Every label in order, the form the compiler writes for a feature that has them all.
          for (uint16_t y = 0; y < n; ++y) {
            records.push_back({0, y, 0.5f + y});
            expected.push_back(0.5 + y);
          }
        }
        for (auto& record : records) {
          if (record.label == kN) record.label = n;
        }
        // Labels the case does not mention must score 0.0, so the expectation is padded to the
        // label count. This has to come after the filling above, which appends one value per
        // label.
        expected.resize(n, 0.0);
        std::vector<tools::TableEntry> entries = {{"U00:the", records}};
        // "U01:zzz" has slot 4 of 5, after the slot 3 of "U00:the", so its entry follows.
      if (!last) entries.push_back({"U01:zzz", {{0, 0, 7.0f}}});
        // Created anew in each round, so the model of one case is gone before the next case
        // overwrites "m.bin", the file a loaded binary model goes on reading.
        BinaryModel model;
        Loaded r = LoadModel(model, dir.Write("m.bin", Layout({"U00:%x[0,0]", "U01:%x[0,0]"}, labels,
                                                              entries, 5)));
        ASSERT_TRUE(r.ok) << name << ": " << r.err;
        std::vector<double> expanded;
        EXPECT_TRUE(reference::Weights(model, "U00:the", expanded)) << name;
        EXPECT_EQ(Bits(expanded), Bits(expected)) << name;
        std::vector<double> scores;
        reference::Emissions(model, kTheCat, CliqueAt(model, 0, 2), scores);
        EXPECT_EQ(Bits(scores), Bits(expected)) << name;
        // Rescore with a single label must return exactly what Emissions put in that label's
        // place, also for labels that have no record.
        for (int y = 0; y < n; ++y) {
          EXPECT_EQ(reference::Rescore(model, kTheCat, CliqueAt(model, 0, 2), {y}), expected[y]) << name;
        }
      }
    }
  }
}

// With 3 labels the cell is p * 3 + y: (0, 1) goes to 1, (1, 0) to 3, and (2, 2) to 8, where the
// later -4.0 replaces 2.0. Both indices need their own check: (3, 0) would fall at 9, past the
// matrix, but (0, 3) would fall at 3 and silently replace the 3.0 of (1, 0) with 8.0.
TEST(BinaryModel, PairRecordsMakeTheTransitionMatrix) {
  TempDir dir;
  BinaryModel model;
  Loaded r = LoadModel(model, dir.Write("m.bin", Layout({"U00:%x[0,0]", "B"}, {"ADJ", "NOUN", "VERB"},
                                                        {{"B",
                                                          {{0, 1, 1.0f},
                                                           {2, 2, 2.0f},
                                                           {1, 0, 3.0f},
                                                           {3, 0, 8.0f},  // previous label N
                                                           {0, 3, 8.0f},  // label N
                                                           {2, 2, -4.0f}}},
                                                         {"U00:the", {{0, 1, 1.0f}}}},
                                                        4)));
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(model.LabelCount(), 3u);
  EXPECT_EQ(model.LabelIds().at("VERB"), 2);
  EXPECT_EQ(model.Transitions(),
            (std::vector<double>{0.0, 1.0, 0.0, 3.0, 0.0, 0.0, 0.0, 0.0, -4.0}));
  EXPECT_EQ(reference::Transition(model, 2, 2), -4.0);
  std::vector<double> expanded;
  ASSERT_TRUE(reference::Weights(model, "B", expanded));
  // The key decides how an entry's records are read: "B" expands to 3 * 3 weights, a string of a U
  // template to one weight per label.
  EXPECT_EQ(expanded.size(), 9u);
  ASSERT_TRUE(reference::Weights(model, "U00:the", expanded));
  EXPECT_EQ(expanded.size(), 3u);
}

TEST(BinaryModel, WithoutBEveryTransitionIsZero) {
  TempDir dir;
  // With 0 slots there is no home slot to compute, since a remainder by zero is undefined, so a
  // lookup must answer before it hashes into the table. With 3 slots the table has an entry but
  // not "B", and the search for it has to end at an empty slot.
  for (uint32_t slots : {0u, 3u}) {
    BinaryModel model;
    std::vector<TableEntry> entries;
    if (slots > 0) entries.push_back({"U00:the", {{0, 0, 1.0f}}});
    Loaded r = LoadModel(model, dir.Write("m.bin", Layout({"U00:%x[0,0]", "B"}, {"A", "B", "C"},
                                                          entries, slots)));
    ASSERT_TRUE(r.ok) << slots << " slots: " << r.err;
    EXPECT_EQ(model.Transitions(), std::vector<double>(9, 0.0)) << slots << " slots";
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < 3; ++y) EXPECT_EQ(reference::Transition(model, p, y), 0.0) << slots << " slots";
    }
    std::vector<double> expanded;
    EXPECT_EQ(reference::Weights(model, "U00:the", expanded), slots > 0) << slots << " slots";
  }
}

TEST(BinaryModel, TwoTemplatesYieldingOneStringAddItTwice) {
  TempDir dir;
  BinaryModel model;
  ASSERT_TRUE(LoadModel(model, dir.Write("m.bin", Layout({"U00:%x[0,0]", "U00:%x[0,0]"},
                                                          {"DT", "NN"},
                                                          {{"U00:the", {{0, 0, 1.25f}, {0, 1, -3.0f}}}},
                                                          2)))
                  .ok);
  // The sum runs over template lines and not over distinct strings: 1.25 is counted twice to make
  // 2.5, and -3.0 twice to make -6.0. A scorer that looks a string up once must still add its
  // weights once per template.
  std::vector<double> scores;
  reference::Emissions(model, kTheCat, CliqueAt(model, 0, 2), scores);
  EXPECT_EQ(scores, (std::vector<double>{2.5, -6.0}));
}

TEST(BinaryModel, Probing) {
  // Keys of one length whose home is the last of 7 slots: the second wraps to slot 0 and is
  // found past the first, whose bytes differ.
  constexpr uint32_t kSlots = 7;
  // Starting at 100 keeps the numbers at three digits, so the keys have 8 bytes each and only
  // their bytes can tell them apart. The first two are stored; the third is never stored but has
  // the same home, which gives a miss that must walk past both.
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < 3; ++i) {
    std::string key = "U00:k" + std::to_string(100 + i);
    if (FeatureHash(key) % kSlots == kSlots - 1) keys.push_back(key);
  }
  // Slot 2 leaves slot 1 empty between this key and the one that wrapped to slot 0, and that gap
  // is what ends the walk for the absent third key.
  std::string lone;  // a key whose home is slot 2
  for (int i = 0; lone.empty(); ++i) {
    std::string key = "U00:k" + std::to_string(100 + i);
    if (FeatureHash(key) % kSlots == 2) lone = key;
  }
  TempDir dir;
  std::string bytes = Layout({"U00:%x[0,0]"}, {"A"},
                             {{keys[0], {{0, 0, 1.0f}}}, {keys[1], {{0, 0, 2.0f}}}, {lone, {{0, 0, 3.0f}}}},
                             kSlots);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t table = BinaryModelHeader::Read(data).tableOffset;
  // Reads a slot straight from the bytes and returns the key it points to, so that the placement
  // is checked without the lookup under test.
  auto keyAt = [&](size_t slot) {
    const FeatureSlot s = FeatureSlot::Read(data + table + slot * kFeatureSlotSize);
    return bytes.substr(s.keyOffset, s.keyLength);
  };
  // The rest of the test relies on this placement, so it stops here if the writer chose other
  // slots.
  ASSERT_EQ(keyAt(kSlots - 1), keys[0]);
  ASSERT_EQ(keyAt(0), keys[1]);
  ASSERT_EQ(keyAt(2), lone);

  BinaryModel model;
  ASSERT_TRUE(LoadModel(model, dir.Write("m.bin", bytes)).ok);
  std::vector<double> expanded;
  EXPECT_TRUE(reference::Weights(model, keys[0], expanded));
  EXPECT_EQ(expanded, std::vector<double>{1.0});
  EXPECT_TRUE(reference::Weights(model, keys[1], expanded));
  EXPECT_EQ(expanded, std::vector<double>{2.0});
  // Its probe passes slot 6 and slot 0, then stops at the empty slot 1.
  EXPECT_FALSE(reference::Weights(model, keys[2], expanded));
  // A slot stores the key length in 16 bits. 70000 cut to 16 bits would be 4464, so the length has
  // to be compared in full, or a string too long for the format could match a shorter key.
  EXPECT_FALSE(reference::Weights(model, std::string(70000, 'U'), expanded));

  // Moved one slot past its empty home, a key is no longer found.
  std::string moved = bytes;
  // Copies slot 2 over slot 3, which was empty, and then clears slot 2 to zero bytes, the form of
  // an empty slot. The entry itself is intact, but the walk for it starts at slot 2 and stops
  // there. Deleting an entry by clearing its slot would cut off keys placed behind it in the same
  // way.
  moved.replace(table + 3 * kFeatureSlotSize, kFeatureSlotSize,
                bytes.substr(table + 2 * kFeatureSlotSize, kFeatureSlotSize));
  moved.replace(table + 2 * kFeatureSlotSize, kFeatureSlotSize,
                std::string(kFeatureSlotSize, '\0'));
  // A second model on a second file, so that the bytes under the first one do not change while it
  // is still in use.
  BinaryModel movedModel;
  ASSERT_TRUE(LoadModel(movedModel, dir.Write("moved.bin", moved)).ok);
  EXPECT_FALSE(reference::Weights(movedModel, lone, expanded));
  EXPECT_TRUE(reference::Weights(movedModel, keys[1], expanded));

  // A table without a free slot loads after one warning, and gives an absent key up after S
  // slots.
  const std::string fullBytes =
      Layout({"U00:%x[0,0]"}, {"A"}, {{keys[0], {}}, {keys[1], {}}}, 2);
  const std::string fullPath = dir.Write("full.bin", fullBytes);
  BinaryModel full;
  const Loaded warned = LoadModel(full, fullPath);
  EXPECT_TRUE(warned.ok);
  EXPECT_EQ(warned.err, "WARNING: binary crf model \"" + fullPath +
                            "\": its feature table of 2 slots has no empty slot, so each lookup of "
                            "a string it does not hold reads all 2 slots: compile the model again\n");
  // With no empty slot to stop at, only the count of slots visited ends this search; without that
  // bound it would go round the table for ever.
  EXPECT_FALSE(reference::Weights(full, keys[2], expanded));
  EXPECT_TRUE(reference::Weights(full, keys[1], expanded));
  const auto* fullData = reinterpret_cast<const unsigned char*>(fullBytes.data());
  // Asks the table directly, below BinaryModel, because Find hands out the record count that the
  // expanded weights no longer show.
  const MappedStore store(fullData, fullBytes.size(),
                          fullData + BinaryModelHeader::Read(fullData).tableOffset, 2, 1);
  RecordSpan entry;
  EXPECT_FALSE(store.Find(keys[2], entry));
  EXPECT_TRUE(store.Find(keys[1], entry));
  // Being present and having records are different things: this key was written with an empty
  // list, so it is found, with a count of 0.
  EXPECT_EQ(entry.count, 0u);
}

// Keys of every length from 0 to 24 in a table of one slot more than keys, so that most
// probes pass keys of other lengths and of the same length: each key is found, and a string
// of its length that differs from it in any one byte is not.
TEST(BinaryModel, KeyComparisonAtEveryLengthAndPosition) {
  // The keys are "", "U", "Ub", "Ubc" and so on, each the beginning of the next. A comparison that
  // ignored the length, or looked at the common part alone, would confuse neighbours.
  std::vector<std::string> keys;
  for (size_t length = 0; length <= 24; ++length) {
    std::string key;
    for (size_t i = 0; i < length; ++i) key += static_cast<char>(i == 0 ? 'U' : 'a' + i % 26);
    keys.push_back(key);
  }
  std::vector<TableEntry> entries;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The weight is the key's index plus one, so a wrong hit shows which key was found instead,
    // and no key has the 0.0 of a missing record.
    entries.push_back({keys[i], {{0, 0, static_cast<float>(i + 1)}}});
  }
  TempDir dir;
  BinaryModel model;
  // 26 slots for 25 keys: the one free slot is what lets a search for an absent string end early,
  // and the table is otherwise as crowded as it can be.
  const uint32_t slots = static_cast<uint32_t>(keys.size() + 1);
  ASSERT_TRUE(LoadModel(model, dir.Write("m.bin", Layout({"U00:%x[0,0]"}, {"A"}, entries, slots))).ok);
  std::vector<double> expanded;
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(reference::Weights(model, keys[i], expanded)) << keys[i];
    EXPECT_EQ(expanded, std::vector<double>{static_cast<double>(i + 1)}) << keys[i];
    // Changes one position at a time, so a comparison that works in blocks of several bytes is
    // tried in each part of a block and in the rest behind the last one: 300 positions in all,
    // with three other bytes for each.
    for (size_t at = 0; at < keys[i].size(); ++at) {
      for (char other : {'\0', 'Z', '\xff'}) {
        std::string near = keys[i];
        if (near[at] == other) continue;
        near[at] = other;
        EXPECT_FALSE(reference::Weights(model, near, expanded)) << keys[i] << " changed at " << at;
      }
    }
  }
}

// Only a full match of the four magic bytes selects the binary reader. A shorter beginning of the
// magic falls to the text reader, which finds its first line malformed, while the reversed magic
// and that of a lexicon get messages that name the kind of file. IsBinary stays false after each
// refused load.
TEST(BinaryModel, FirstFourBytesChooseTheReader) {
  const struct {
    const char* name;
    std::string content;
    bool ok;
    bool binary;
    std::string err;  // "%s" stands for the path
  } cases[] = {
      {"a text model", testing_support::ReadFile(DataPath("tiny.model")), true, false, ""},
      {"one byte of the magic", "\xB5", false, false, "ERROR: malformed line 1 in %s\n"},
      {"two bytes of the magic", "\xB5\x0A", false, false, "ERROR: malformed line 1 in %s\n"},
      {"three bytes of the magic", "\xB5\x0A\x2A", false, false,
       "ERROR: malformed line 1 in %s\n"},
      {"the magic big-endian, not text", "\x13\x2A\x0A\xB5" + kExample.substr(4), false, false,
       "ERROR: \"%s\" is CRF++'s binary model; give the text model (crf_learn -t writes "
       "model.txt)\n"},
      {"the magic", kExample, true, true, ""},
      {"a binary lexicon", std::string("\x53\x12\xFE\xBF", 4) + std::string(16, '\0'), false,
       false, "ERROR: \"%s\" is a binary lexicon, not a model\n"},
      {"an empty file", "", false, false,
       "ERROR: crf model \"%s\" is empty\nERROR: could mmap() crf model \"%s\"\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    BinaryModel model;
    const std::string path = dir.Write("model", c.content);
    Loaded r = LoadModel(model, path);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(model.IsBinary(), c.binary) << c.name;
    // The path is known only at run time, so the table holds "%s" for it. Each occurrence is
    // replaced, since the message for an empty file names the path twice.
    EXPECT_EQ(r.err, Replace(c.err, "%s", path)) << c.name;
  }
}

// The transition matrix grows with labels squared: a binary model of more than 4,096 labels
// is refused before it is allocated, one of 4,096 loads.
TEST(BinaryModel, LabelLimit) {
  TempDir dir;
  std::vector<std::string> labels;
  for (int i = 0; i < 4097; ++i) labels.push_back(std::string("L").append(std::to_string(i)));
  // No entries and no slots: the label count alone decides, so the file can stay small while the
  // matrix it asks for would not. 4097 * 4097 doubles of 8 bytes are the 134283272 bytes of the
  // message.
  const std::string tooMany = dir.Write("4097.bin", Layout({"U00:%x[0,0]", "B"}, labels, {}, 0));
  BinaryModel refused;
  const Loaded r = LoadModel(refused, tooMany);
  EXPECT_FALSE(r.ok);
  // A refused model is left empty, with neither the labels already read nor a matrix, so that it
  // cannot be mistaken for a usable one.
  EXPECT_EQ(refused.LabelCount(), 0u);
  EXPECT_TRUE(refused.Transitions().empty());
  EXPECT_EQ(r.err, "ERROR: crf model \"" + tooMany +
                       "\" has 4097 labels: its transition matrix would take 134283272 bytes, and "
                       "the tagger takes at most 4096 labels (134217728 bytes), as each token's "
                       "search costs labels squared\n");
  // One label fewer is exactly the limit, which is inclusive: 4096 * 4096 * 8 = 134217728 bytes.
  labels.pop_back();
  BinaryModel most;
  const std::string mostPath = dir.Write("4096.bin", Layout({"U00:%x[0,0]", "B"}, labels, {}, 0));
  ASSERT_TRUE(LoadModel(most, mostPath).ok);
  EXPECT_EQ(most.Transitions().size(), size_t{4096} * 4096);
  EXPECT_EQ(BinaryModel::TransitionBytes(4096), uint64_t{134217728});
}

// Above 32 labels the search reads a float copy of the transitions, each the double's value
// exactly (-0.0 and the largest float included); at 32 or fewer it reads the doubles alone.
TEST(BinaryModel, FloatTransitionsAboveThirtyTwoLabels) {
  TempDir dir;
  for (uint16_t count : {32, 33}) {
    std::vector<std::string> labels;
    for (int i = 0; i < count; ++i) labels.push_back(std::string("L").append(std::to_string(i)));
    const float big = std::numeric_limits<float>::max();
    // The record for -0.0 sits in the last row, which moves with the label count. The others are
    // chosen for what a conversion could spoil: the largest float, and a value as small as -1e-30.
    const std::vector<TableEntry> entries = {
        {"B", {{0, 1, 0.25f}, {static_cast<uint16_t>(count - 1), 0, -0.0f}, {3, 4, big}, {5, 5, -1e-30f}}}};
    BinaryModel model;
    const std::string path = dir.Write("m.bin", Layout({"B"}, labels, entries, 3));
    ASSERT_TRUE(LoadModel(model, path).ok);
    // With 32 labels the copy must not exist at all, and nothing else is left to compare in that
    // round.
    if (count <= BinaryModel::kFloatTransitionsAbove) {
      EXPECT_TRUE(model.TransitionFloats().empty());
      continue;
    }
    ASSERT_EQ(model.TransitionFloats().size(), model.Transitions().size());
    for (size_t i = 0; i < model.Transitions().size(); ++i) {
      EXPECT_EQ(Bits(static_cast<double>(model.TransitionFloats()[i])), Bits(model.Transitions()[i]))
          << i;
    }
    // Pins the two delicate values in the doubles themselves, as the loop above shows only that
    // both matrices agree. For 33 labels the cells are 32 * 33 = 1056 and 3 * 33 + 4 = 103.
    EXPECT_EQ(Bits(model.Transitions()[(count - 1) * count]), Bits(-0.0));
    EXPECT_EQ(model.Transitions()[3 * count + 4], static_cast<double>(big));
  }
}

// Bigram templates with references are reported at load as ignored in tagging: they stay
// out of the emissions and enter only rescore.
TEST(BinaryModel, BigramTemplatesEnterOnlyRescore) {
  TempDir dir;
  BinaryModel model;
  const std::string path = dir.Write(
      "m.bin", Layout({"U00:%x[0,0]", "B01:%x[0,0]", "B"}, {"DT", "NN"},
                      {{"B", {{0, 1, 0.5f}}}, {"B01:cat", {{0, 1, 0.25f}, {1, 1, 4.0f}}},
                       {"U00:cat", {{0, 1, 1.0f}}}},
                      9));
  Loaded r = LoadModel(model, path);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.err, "WARNING: bigram template \"B01:%x[0,0]\" of \"" + path +
                       "\" is ignored in tagging: only \"B\" enters the transition score\n");
  // The ignored template is still listed, because rescore goes through the same templates and
  // needs it; only the emissions pass over it.
  ASSERT_EQ(model.Templates().size(), 3u);
  EXPECT_EQ(model.CliqueOffset(), 1);
  EXPECT_EQ(model.CliqueSize(), 2);
  std::vector<double> scores;
  reference::Emissions(model, kTheCat, CliqueAt(model, 1, 2), scores);
  EXPECT_EQ(scores, (std::vector<double>{0.0, 1.0}));
  // For (0, 1): "U00:cat" 1.0, "B01:cat" 0.25 and "B" 0.5; for (1, 1), 1.0 and 4.0.
  EXPECT_EQ(reference::Rescore(model, kTheCat, CliqueAt(model, 1, 2), {0, 1}), 1.75);
  EXPECT_EQ(reference::Rescore(model, kTheCat, CliqueAt(model, 1, 2), {1, 1}), 5.0);
  // None of the three entries has a record for label 0 after label 1, and a missing record counts
  // as zero instead of making the labelling invalid.
  EXPECT_EQ(reference::Rescore(model, kTheCat, CliqueAt(model, 1, 2), {1, 0}), 0.0);
}

// Damaged forms of the example: a load that fails names what is wrong, and a load that
// succeeds treats an entry it cannot read as absent and skips records past the labels.
TEST(BinaryModel, CorruptedFiles) {
  // Each helper returns a function that applies one change later, to the copy made for its case.
  // Position and value are captured by value, since the helper's parameters are gone by the time
  // the change is applied.
  auto set16 = [](size_t at, uint16_t v) {
    return [=](std::string& f) { SetLE16(f, at, v); };
  };
  auto set32 = [](size_t at, uint32_t v) {
    return [=](std::string& f) { SetLE32(f, at, v); };
  };
  auto cut = [](size_t size) { return [=](std::string& f) { f.resize(size); }; };
  // The values of the undamaged example, which a case names when the damage lies elsewhere: a
  // fault in one entry must not cost the other its weights.
  const std::vector<double> kThe = {2.0, -0.5};
  const std::vector<double> kTransitions = {0.0, 0.25, -1.0, 0.0};
  const std::vector<double> kNone = {0.0, 0.0, 0.0, 0.0};
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    std::string err;  // after "ERROR: invalid binary crf model \"PATH\": "; empty: loads
    bool theFound = false;
    std::vector<double> the = {};
    std::vector<double> transitions = {};
  } cases[] = {
      {"shorter than the header", cut(20), "the file has 20 bytes, less than its 28-byte header"},
      {"the header alone", cut(28),
       "template line 1 of 2 has no line feed before the end of the file (28 bytes)"},
      {"cut in the first template", cut(35),
       "template line 1 of 2 has no line feed before the end of the file (35 bytes)"},
      {"cut in the second template", cut(41),
       "template line 2 of 2 has no line feed before the end of the file (41 bytes)"},
      {"cut in the labels", cut(47),
       "label line 2 of 2 has no line feed before the end of the file (47 bytes)"},
      {"cut in the table", cut(70),
       "the feature table (5 slots of 12 bytes from byte 48) runs past the end of the file (70 "
       "bytes)"},
      {"template section past the end", set32(kHeaderTemplatesOffsetAt, 0xFFFFFFF0u),
       "the template section starts at byte 4294967280, past the end of the file (144 bytes)"},
      {"label section past the end", set32(kHeaderLabelsOffsetAt, 145),
       "the label section starts at byte 145, past the end of the file (144 bytes)"},
      {"template count too large", set32(kHeaderTemplateCountAt, 0xFFFFFFFFu),
       "template line 5 of 4294967295 has no line feed before the end of the file (144 bytes)"},
      {"label count beyond the lines", set32(kHeaderLabelCountAt, 3),
       "label line 3 of 3 has no line feed before the end of the file (144 bytes)"},
      {"more labels than 16 bits name", set32(kHeaderLabelCountAt, 65537),
       "the header gives 65537 labels, more than the 65536 that 16-bit label indices reach"},
      {"a repeated label", [](std::string& f) { f.replace(45, 2, "DT"); },
       "label \"DT\" is on lines 1 and 2 of the label section"},
      {"a template of neither U nor B", [](std::string& f) { f[28] = 'X'; },
       "template line 1 of 2, \"X00:%x[0,0]\", begins with neither \"U\" nor \"B\""},
      {"a template line of control bytes", [](std::string& f) { f.replace(28, 3, "\x01\x7F\t"); },
       "template line 1 of 2, \"\\x01\\x7F\\x09:%x[0,0]\", begins with neither \"U\" nor \"B\""},
      {"an empty template line", [](std::string& f) { f[40] = '\n'; },
       "template line 2 of 2, \"\", begins with neither \"U\" nor \"B\""},
      // The labels read as templates: one line for the first of them, not one each.
      {"a template count over the labels", set32(kHeaderTemplateCountAt, 4),
       "template line 3 of 4, \"DT\", begins with neither \"U\" nor \"B\""},
      {"a tab in a label", [](std::string& f) { f[43] = '\t'; },
       "the label \"D\\x09\" on line 1 of the label section holds a tab, and the tagger writes "
       "labels between blanks, tabs and line ends"},
      {"a space in a label", [](std::string& f) { f[45] = ' '; },
       "the label \" N\" on line 2 of the label section holds a space, and the tagger writes "
       "labels between blanks, tabs and line ends"},
      {"a carriage return in a label", [](std::string& f) { f[46] = '\r'; },
       "the label \"N\\x0D\" on line 2 of the label section holds a carriage return, and the "
       "tagger writes labels between blanks, tabs and line ends"},
      {"an empty label", [](std::string& f) { f.replace(42, 6, "\nNNNN\n"); },
       "the label \"\" on line 1 of the label section is empty, and the tagger's output would "
       "show no tag"},
      {"a transition of nan", set32(kRecordsB + kPairRecordWeightAt, 0x7FC00000u),
       "the transition from \"DT\" to \"NN\" (record 1 of the entry \"B\") weighs nan: weights "
       "must be finite"},
      {"a transition of inf", set32(kRecordsB + kPairRecordSize + kPairRecordWeightAt, 0x7F800000u),
       "the transition from \"NN\" to \"DT\" (record 2 of the entry \"B\") weighs inf: weights "
       "must be finite"},
      {"a transition of -inf", set32(kRecordsB + kPairRecordWeightAt, 0xFF800000u),
       "the transition from \"DT\" to \"NN\" (record 1 of the entry \"B\") weighs -inf: weights "
       "must be finite"},
      // A record past the labels is skipped, whatever its weight.
      {"a nan record past the labels", [&](std::string& f) {
         // The previous label becomes 2, which is N here, so the record for (0, 1) is skipped
         // before its nan is looked at, and the matrix keeps only the -1.0 of the second record.
         set16(kRecordsB + kPairRecordPreviousAt, 2)(f);
         set32(kRecordsB + kPairRecordWeightAt, 0x7FC00000u)(f);
       }, "", true, kThe, {0.0, 0.0, -1.0, 0.0}},
      {"table past the end", set32(kHeaderTableOffsetAt, 0xFFFFFFFFu),
       "the feature table (5 slots of 12 bytes from byte 4294967295) runs past the end of the "
       "file (144 bytes)"},
      {"slot count too large", set32(kHeaderSlotCountAt, 0xFFFFFFFFu),
       "the feature table (4294967295 slots of 12 bytes from byte 48) runs past the end of the "
       "file (144 bytes)"},
      {"cut in the first entry's key", cut(112), "", false, {}, kNone},
      {"cut in the last entry's records", cut(140), "", true, kThe, kNone},
      {"key offset past the end", set32(kSlotThe + kSlotKeyOffsetAt, 0xFFFFFFF0u), "", false, {},
       kTransitions},
      {"key running past the end", set32(kSlotThe + kSlotKeyOffsetAt, 140), "", false, {},
       kTransitions},
      {"records running past the end", set16(kSlotThe + kSlotRecordCountAt, 0xFFFF), "", false,
       {}, kTransitions},
      {"label index N", set16(kRecordsThe + kLabelRecordSize + kLabelRecordLabelAt, 2), "", true,
       {2.0, 0.0}, kTransitions},
      {"label index 65535 first", set16(kRecordsThe + kLabelRecordLabelAt, 0xFFFF), "", true,
       {0.0, -0.5}, kTransitions},
      {"previous label index N", set16(kRecordsB + kPairRecordPreviousAt, 2), "", true, kThe,
       {0.0, 0.0, -1.0, 0.0}},
      {"pair label index N", set16(kRecordsB + kPairRecordSize + kPairRecordLabelAt, 2), "", true,
       kThe, {0.0, 0.25, 0.0, 0.0}},
      {"pair records past the end", set16(kSlotB + kSlotRecordCountAt, 3), "", true, kThe, kNone},
      {"table over the header", [&](std::string& f) {
         // The two slots now lie over bytes 0 to 23 of the header. Read as a slot, bytes 4 to 11
         // claim a key of 28 bytes at byte 2, and bytes 16 to 23 one of 2 bytes at byte 0. Neither
         // length fits "U00:the" or "B", so the load succeeds and both strings are absent.
         set32(kHeaderTableOffsetAt, 0)(f);
         set32(kHeaderSlotCountAt, 2)(f);
       }, "",
       false, {}, kNone},
  };
  TempDir dir;
  ASSERT_EQ(std::count(kExample.begin() + kBinaryModelHeaderSize, kExample.end(), '\n'), 4);
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so the changes do not pile up.
    std::string bytes = kExample;
    c.damage(bytes);
    const std::string path = dir.Write("damaged.bin", bytes);
    BinaryModel model;
    Loaded r = LoadModel(model, path);
    if (!c.err.empty()) {
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.err, "ERROR: invalid binary crf model \"" + path + "\": " + c.err + "\n")
          << c.name;
      // The labels and templates may have been read before the fault was met, as with a nan
      // transition; a failed load must not leave them behind.
      EXPECT_EQ(model.LabelCount(), 0u) << c.name;
      EXPECT_TRUE(model.Labels().empty()) << c.name;
      EXPECT_TRUE(model.Templates().empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    std::vector<double> expanded = {7.0};
    EXPECT_EQ(reference::Weights(model, "U00:the", expanded), c.theFound) << c.name;
    EXPECT_EQ(expanded, c.theFound ? c.the : std::vector<double>{7.0}) << c.name;
    // An entry is taken whole or not at all. Cut at 140, the first pair record at 128 to 135 is
    // complete, yet the matrix stays zero because the second runs past the end; a count of 3 would
    // need 128 + 24 = 152 bytes and is treated alike.
    EXPECT_EQ(model.Transitions(), c.transitions) << c.name;
    // Scoring reads the same entries; under the sanitizers this shows it stays inside.
    std::vector<double> scores;
    reference::Emissions(model, kTheCat, CliqueAt(model, 0, 2), scores);
    EXPECT_EQ(scores, c.theFound ? c.the : std::vector<double>(2, 0.0)) << c.name;
    // The result is of no interest: the call is there to make rescore read the damaged entries
    // too.
    reference::Rescore(model, kTheCat, CliqueAt(model, 1, 2), {0, 1});
  }
}

// A text model whose templates reach rows -2 to 2, columns beyond the rows, a bigram
// template with references, a repeated template; whose weights hold zeros, -0.0 and
// full-precision values; and whose features leave some strings out. Its binary form must
// score every token, transition and labelling bit for bit as the text form does.
// Builds a text model over `templates` from the strings of some sentences, compiles it, and
// compares every score of both forms, through every path.
void ExpectScoresExactlyAsTheTextForm(const std::vector<std::string>& templates) {
  // The "." is also a token of the first sentence, but labels and tokens never meet: only the
  // number of labels, 5, matters for the weights below.
  const std::vector<std::string> labels = {"DT", "NN", "VB", "JJ", "."};
  const size_t n = labels.size();
  std::vector<reference::FeatureMatrix> sentences;
  // The views point into string literals, which live as long as the program, so they stay valid
  // after the loop that splits the lines.
  std::vector<std::vector<std::string_view>> tokenViews;
  // Words met again, at the edges and inside, and one too long to be remembered: a token's
  // remembered entries give exactly what looking its strings up gives.
  for (const char* line : {"the cat sat on the mat .", "A dog", "x", "1999 was a good year",
                           "the the cat the", "a-word-longer-than-kept-words-are a-word-longer-than-kept-words-are x"}) {
    std::vector<std::string_view> views;
    for (std::string_view rest = line; !rest.empty();) {
      size_t blank = rest.find(' ');
      views.push_back(rest.substr(0, blank));
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    reference::FeatureMatrix matrix;
    reference::BuildFeatureMatrix(std::vector<std::string>(views.begin(), views.end()), matrix);
    sentences.push_back(matrix);
    tokenViews.push_back(views);
  }

  // The feature strings have to be known before there is a model to load, so this bare set of
  // templates supplies the clique offset and size with which they are expanded.
  reference::TextModel shape;  // only for the clique of these templates
  for (const std::string& t : templates) shape.templates_.push_back(ParseTemplate(t));
  ApplyCliqueRule(shape.templates_, shape.cliqueOffset_, shape.cliqueSize_);
  // A feature's number is the index of its first weight. "B" takes 0 to 24, one for each pair of 5
  // labels, and "U02:never" takes 25 to 29, so further features start at 30, the first value of
  // `next`.
  std::vector<std::string> features = {"0 B", "25 U02:never"};  // "U02:never": all zeros
  std::set<std::string> seen = {"B", "U02:never"};
  size_t next = n * n + n;
  testing::internal::CaptureStderr();  // the messages of invalid columns
  for (const reference::FeatureMatrix& s : sentences) {
    for (size_t t = 0; t < s.size(); ++t) {
      for (const CRFPPTemplate& tpl : shape.templates_) {
        std::string f = reference::ApplyToClique(tpl, s, CliqueAt(shape, t, s.size()),
                                                 shape.CliqueOffset());
        // A string enters `seen` even when it is left out, so meeting it again does not bring it
        // back. The set starts with 2 strings: the first new one makes it 3 and is left out, and
        // so are those that make it 10, 17 and so on. The left-out strings are the lookups that
        // must miss in both forms.
        if (!seen.insert(f).second || seen.size() % 7 == 3) continue;  // leave some out
        features.push_back(std::to_string(next) + " " + f);
        // Leaves room for the feature's whole block: 25 weights for a bigram string, 5 for a
        // unigram one. Too small a step would make two features share weights.
        next += f[0] == 'B' ? n * n : n;
      }
    }
  }
  testing::internal::GetCapturedStderr();
  // The seed is fixed and the standard defines this generator's output, so the weights are the
  // same on each run and a failure can be repeated.
  std::mt19937 random(20240611);
  std::vector<std::string> weights;
  for (size_t i = 0; i < next; ++i) {
    const uint32_t r = random();
    // The block of "U02:never" is all zeros, which guarantees at least one feature for the
    // compiler to drop. Elsewhere a quarter of the draws, on average, gives a zero and half of
    // those are written "-0", as the binary form must give the same bits for them too.
    if (i >= n * n && i < n * n + n) {
      weights.push_back("0");
    } else if (r % 4 == 0) {
      weights.push_back(r % 8 == 0 ? "-0" : "0");
    } else {
      char text[32];
      // Dividing a signed 32-bit number by 2^30 spreads the weights over -2 to 2. Nine significant
      // digits are enough to tell any two floats apart, so the text form reads weights that use
      // the full precision.
      std::snprintf(text, sizeof text, "%.9g", static_cast<int32_t>(r) / 1073741824.0);
      weights.push_back(text);
    }
  }

  TempDir dir;
  const std::string textPath = dir.Write("m.txt", ModelText(labels, templates, features, weights));
  BinaryModel text;
  Loaded rt = LoadModel(text, textPath);
  ASSERT_TRUE(rt.ok) << rt.err;
  ASSERT_FALSE(text.IsBinary());
  std::string bytes, error;
  CompileSummary summary;
  ASSERT_TRUE(BuildBinaryModel(text, tools::kDefaultTableFill, bytes, summary, error)) << error;
  // No feature may vanish uncounted: it is either kept or dropped for having only zero weights.
  EXPECT_EQ(summary.featuresKept + summary.featuresDropped, text.FeatureIds().size());
  EXPECT_GE(summary.featuresDropped, 1u);
  const std::string binaryPath = dir.Write("m.bin", bytes);
  BinaryModel binary;
  Loaded rb = LoadModel(binary, binaryPath);
  ASSERT_TRUE(rb.ok) << rb.err;
  ASSERT_TRUE(binary.IsBinary());
  // Both loads must give the same warnings about the templates. They differ only in the path they
  // name, so that is evened out first.
  EXPECT_EQ(Replace(rb.err, binaryPath, textPath), rt.err);
  EXPECT_EQ(binary.Labels(), text.Labels());
  EXPECT_EQ(binary.CliqueOffset(), text.CliqueOffset());
  EXPECT_EQ(binary.CliqueSize(), text.CliqueSize());

  for (int p = 0; p < static_cast<int>(n); ++p) {
    for (int y = 0; y < static_cast<int>(n); ++y) {
      EXPECT_EQ(Bits(reference::Transition(binary, p, y)), Bits(reference::Transition(text, p, y))) << p << " " << y;
    }
  }
  // One scorer of each form serves all the sentences while the rows are built anew for each token,
  // so nothing a scorer remembers may carry over from one set of rows to the next.
  const std::unique_ptr<TokenScorer> textScorer = text.Scorer();
  const std::unique_ptr<TokenScorer> binaryScorer = binary.Scorer();
  for (size_t i = 0; i < sentences.size(); ++i) {
    const reference::FeatureMatrix& s = sentences[i];
    for (size_t t = 0; t < s.size(); ++t) {
      const std::vector<int> clique = CliqueAt(text, t, s.size());
      std::vector<double> fromText, fromBinary;
      // GoogleTest allows one stderr capture at a time, so each call is captured and collected
      // before the next one starts. Both forms must report an invalid column in the same words and
      // the same number of times.
      testing::internal::CaptureStderr();
      reference::Emissions(text, s, clique, fromText);
      const std::string textErr = testing::internal::GetCapturedStderr();
      testing::internal::CaptureStderr();
      reference::Emissions(binary, s, clique, fromBinary);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), textErr);
      EXPECT_EQ(Bits(fromBinary), Bits(fromText)) << "sentence " << i << ", token " << t;
      // The tagger's own path over token views gives the same scores and messages.
      FeatureRows rows;
      rows.Reset(tokenViews[i], static_cast<size_t>(text.CliqueSize()));
      std::vector<double> tokenText(n), tokenBinary(n);
      testing::internal::CaptureStderr();
      textScorer->Score(rows, t, tokenText.data());
      const std::string tokenTextErr = testing::internal::GetCapturedStderr();
      testing::internal::CaptureStderr();
      binaryScorer->Score(rows, t, tokenBinary.data());
      EXPECT_EQ(testing::internal::GetCapturedStderr(), tokenTextErr);
      EXPECT_EQ(Bits(tokenBinary), Bits(fromText)) << "sentence " << i << ", token " << t;
      EXPECT_EQ(Bits(tokenText), Bits(fromText)) << "sentence " << i << ", token " << t;
      testing::internal::CaptureStderr();
      for (int p = 0; p < static_cast<int>(n); ++p) {
        for (int y = 0; y < static_cast<int>(n); ++y) {
          // Sets the current and the previous label and leaves the other places of the clique at
          // label 0. The index before the offset exists because the templates reach back and
          // include "B". All 25 pairs are tried, so the bigram templates are compared in each
          // cell.
          std::vector<int> labelling(clique.size(), 0);
          labelling[text.CliqueOffset()] = y;
          labelling[text.CliqueOffset() - 1] = p;
          EXPECT_EQ(Bits(reference::Rescore(binary, s, clique, labelling)),
                    Bits(reference::Rescore(text, s, clique, labelling)))
              << "sentence " << i << ", token " << t << ", labels " << p << " " << y;
        }
      }
      testing::internal::GetCapturedStderr();
    }
  }

  // One set of rows and one scorer per sentence, its tokens asked for in order, backwards
  // and in order again: each token scores as with a scorer of its own, in both forms.
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < tokenViews.size(); ++i) {
    const size_t count = tokenViews[i].size();
    // The yardstick: each token scored with new rows and a new scorer, which therefore have
    // nothing to remember.
    std::vector<std::vector<double>> alone(count, std::vector<double>(n));
    for (size_t t = 0; t < count; ++t) {
      FeatureRows rows;
      rows.Reset(tokenViews[i], static_cast<size_t>(text.CliqueSize()));
      text.Scorer()->Score(rows, t, alone[t].data());
    }
    for (BinaryModel* model : {&binary, &text}) {
      const std::unique_ptr<TokenScorer> scorer = model->Scorer();
      FeatureRows rows;
      rows.Reset(tokenViews[i], static_cast<size_t>(text.CliqueSize()));
      for (int pass = 0; pass < 3; ++pass) {
        for (size_t k = 0; k < count; ++k) {
          // The middle pass runs from the last token to the first, so entries kept from a
          // neighbour are met from both sides. With 4 tokens the order is 0 1 2 3, then 3 2 1 0,
          // then 0 1 2 3 again.
          const size_t t = pass == 1 ? count - 1 - k : k;
          std::vector<double> scores(n);
          scorer->Score(rows, t, scores.data());
          EXPECT_EQ(Bits(scores), Bits(alone[t]))
              << (model->IsBinary() ? "binary" : "text") << ", sentence " << i << ", token " << t;
        }
      }
    }
  }
  testing::internal::GetCapturedStderr();

  // The reference's search over either form, and the tagger's, choose the same labels.
  Decoder textDecoder, binaryDecoder;
  ASSERT_TRUE(textDecoder.Load(textPath).Ok());
  ASSERT_TRUE(binaryDecoder.Load(binaryPath).Ok());
  // One state serves both decoders and all sentences, of different lengths, so leftovers of an
  // earlier search must not affect a later one.
  DecoderState state;
  testing::internal::CaptureStderr();  // the messages of invalid columns
  for (size_t i = 0; i < sentences.size(); ++i) {
    std::vector<std::string> a, b;
    EXPECT_TRUE(reference::Decode(textDecoder, sentences[i], nullptr, 0, a).Ok());
    EXPECT_TRUE(reference::Decode(binaryDecoder, sentences[i], nullptr, 0, b).Ok());
    EXPECT_EQ(a, b);
    for (const Decoder* decoder : {&textDecoder, &binaryDecoder}) {
      std::vector<int> labels;
      EXPECT_TRUE(decoder->DecodeTokens(tokenViews[i], nullptr, labels, state).Ok());
      std::vector<std::string> tags;
      // DecodeTokens gives label ids while the reference search gives names, so the ids are
      // translated before the two are compared.
      for (int label : labels) tags.push_back(decoder->TaggingModel().Labels()[label]);
      EXPECT_EQ(tags, a) << "sentence " << i;
    }
  }
  testing::internal::GetCapturedStderr();
}

// Runs the comparison twice because the two template lists take different ways through the scorer.
// The first repeats "U02", so that one string counts twice, and asks for column 12, one past
// column 11, which the second list also uses and which is valid.
TEST(BinaryModel, ScoresExactlyAsTheTextForm) {
  // With an invalid column, whose messages must come as the text form gives them.
  ExpectScoresExactlyAsTheTextForm({"U00:%x[-2,0]", "U01:%x[-1,0]", "U02:%x[0,0]", "U02:%x[0,0]",
                                    "U03:%x[1,0]", "U04:%x[2,0]", "U05:%x[-1,0]/%x[0,0]",
                                    "U06:%x[0,1]", "U07:%x[0,11]", "U08:%x[0,12]", "B",
                                    "B01:%x[0,0]"});
  // Every column valid, so that the strings of templates over several rows are expanded
  // ahead of their token.
  ExpectScoresExactlyAsTheTextForm({"U00:%x[-2,0]", "U01:%x[-1,0]", "U02:%x[0,0]", "U03:%x[1,0]",
                                    "U04:%x[2,0]", "U05:%x[-1,0]/%x[0,0]",
                                    "U06:%x[0,0]/%x[1,0]", "U07:%x[0,11]", "U08:%x[-1,9]", "B"});
}

// The smallest slot count that keeps the table at most `fill` full, with a free slot; what
// is written is found again.
TEST(BinaryModelWriter, SlotCountFollowsTheFill) {
  // The count is the features divided by the fill, rounded up: 2 / 0.9 = 2.2 gives 3 and 5 / 0.3 =
  // 16.7 gives 17, while 9 / 0.9 must give 10 and not one more. Without features there is no table
  // at all, so the count is 0.
  const struct {
    size_t features;
    double fill;
    uint32_t slots;
  } cases[] = {{2, 0.5, 4}, {3, 0.5, 6}, {2, 0.9, 3}, {9, 0.9, 10}, {1, 0.75, 2},
               {5, 0.3, 17}, {0, 0.5, 0}};
  TempDir dir;
  for (const auto& c : cases) {
    reference::TextModel model;
    model.labels_ = {"A", "B"};
    model.labelIds_ = {{"A", 0}, {"B", 1}};
    for (size_t i = 0; i < c.features; ++i) {
      // With two labels each feature owns two weights, so feature i starts at 2 * i. Its second
      // weight is 0.0, which must come back as 0.0 after loading.
      model.featureIds_["U00:" + std::to_string(i)] = static_cast<int>(2 * i);
      model.weights_.push_back(static_cast<float>(i + 1));
      model.weights_.push_back(0.0f);
    }
    // The id has to be taken before the two zeros are appended, as it is the index where they will
    // begin. This feature is the one that must be dropped, and it must not count towards the
    // slots.
    model.featureIds_["U00:zero"] = static_cast<int>(model.weights_.size());
    model.weights_.insert(model.weights_.end(), {0.0f, 0.0f});
    std::string bytes, error;
    CompileSummary summary;
    ASSERT_TRUE(BuildBinaryModel(model, c.fill, bytes, summary, error)) << error;
    const std::string name = std::to_string(c.features) + " at " + std::to_string(c.fill);
    EXPECT_EQ(summary.slots, c.slots) << name;
    EXPECT_EQ(summary.featuresKept, c.features) << name;
    EXPECT_EQ(summary.featuresDropped, 1u) << name;
    EXPECT_EQ(summary.bytes, bytes.size()) << name;
    BinaryModel loaded;
    ASSERT_TRUE(LoadModel(loaded, dir.Write("m.bin", bytes)).ok) << name;
    std::vector<double> expanded;
    for (size_t i = 0; i < c.features; ++i) {
      ASSERT_TRUE(reference::Weights(loaded, "U00:" + std::to_string(i), expanded)) << name;
      EXPECT_EQ(expanded, (std::vector<double>{i + 1.0, 0.0})) << name;
    }
    // A dropped feature is simply absent, and an absent string scores zero, which is what its
    // weights said.
    EXPECT_FALSE(reference::Weights(loaded, "U00:zero", expanded)) << name;
  }
}

TEST(BinaryModelWriter, RefusesWhatTheFormatCannotHold) {
  const std::string kBadFill =
      "the table fill must be greater than 0 and at most 0.9: lookups of absent strings walk to "
      "an empty slot";
  const struct {
    const char* name;
    std::function<void(reference::TextModel&)> make;
    double fill;
    std::string error;
  } cases[] = {
      {"repeated labels",
       [](reference::TextModel& m) {
         // The list has two lines but the map only one name, as happens when a later equal label
         // replaces the earlier id. Comparing the two sizes is what reveals the repetition.
         m.labels_ = {"A", "A"};
         m.labelIds_ = {{"A", 1}};
       },
       0.5, "its 2 label lines name only 1 distinct labels"},
      {"a line feed in a label",
       [](reference::TextModel& m) {
         m.labels_ = {"A\nB"};
         m.labelIds_ = {{"A\nB", 0}};
       },
       0.5, "label 1 holds a line feed, which a line of the binary form cannot"},
      {"a NUL in a template",
       [](reference::TextModel& m) { m.templates_.push_back(ParseTemplate(std::string("U0\0", 3))); }, 0.5,
       "template 1 holds a NUL byte, which a line of the binary form cannot"},
      {"a NUL in a feature string",
       [](reference::TextModel& m) {
         // The length is given because a string built from a bare literal would end at the NUL,
         // leaving "U0" and nothing to refuse.
         m.featureIds_[std::string("U0\0x", 4)] = 0;
         m.weights_ = {1.0f};
       },
       0.5, "the feature string \"U0\\x00x\" holds a NUL byte"},
      {"a feature string too long",
       [](reference::TextModel& m) {
         // The key has 1 + 65535 = 65536 bytes, one more than its 16-bit length can say. The
         // message shows only the first 40 bytes, the "U" and 39 of the x.
         m.featureIds_["U" + std::string(65535, 'x')] = 0;
         m.weights_ = {1.0f};
       },
       0.5,
       "the feature string \"U" + std::string(39, 'x') +
           "...\" has 65536 bytes, more than the 65535 of an entry's key"},
      {"more records than an entry holds",
       [](reference::TextModel& m) {
         // 256 * 256 = 65536 non-zero pairs are one too many for the 16-bit record count, whereas
         // 255 * 255 = 65025 would fit. Zero weights get no record, hence the hint that more
         // labels are possible when enough transitions weigh 0.
         NumberedLabels(m, 256);
         m.featureIds_["B"] = 0;
         m.weights_.assign(65536, 1.0f);
       },
       0.5,
       "the feature \"B\" has 65536 non-zero weights, more than the 65535 records of an entry (its "
       "count is 16 bits): the binary form holds a full transition matrix of at most 255 labels, "
       "and of more only when enough transitions weigh 0; tag with the text model, which takes "
       "up to 4096 labels"},
      {"an entry of more records than 16 bits count",
       [](reference::TextModel& m) {
         // 65536 labels are still allowed, as their indices 0 to 65535 fit in 16 bits. The entry
         // fails all the same, since one non-zero weight for each label needs a count of 65536.
         NumberedLabels(m, 65536);
         m.featureIds_["U00:a"] = 0;
         m.weights_.assign(65536, 1.0f);
       },
       0.5,
       "the feature \"U00:a\" has 65536 non-zero weights, more than the 65535 records of an entry "
       "(its count is 16 bits)"},
      {"a template of unexpected type",
       [](reference::TextModel& m) { m.templates_.push_back(ParseTemplate("X\x01")); }, 0.5,
       "template 1, \"X\\x01\", begins with neither \"U\" nor \"B\", which the binary form's reader "
       "refuses"},
      {"a weight of nan",
       [](reference::TextModel& m) {
         // The feature starts at weight 1, so the 0.0 before it belongs to nothing, and the
         // message must give the index in the whole list of weights and not within the feature.
         m.featureIds_["U00:a"] = 1;
         m.weights_ = {0.0f, std::numeric_limits<float>::quiet_NaN()};
       },
       0.5, "the feature \"U00:a\" has the weight nan (weight 1): weights must be finite"},
      {"a transition of -inf",
       [](reference::TextModel& m) {
         m.featureIds_["B"] = 0;
         m.weights_ = {-std::numeric_limits<float>::infinity()};
       },
       0.5, "the feature \"B\" has the weight -inf (weight 0): weights must be finite"},
      {"more labels than 16 bits name",
       [](reference::TextModel& m) {
         NumberedLabels(m, 65537);
       },
       0.5, "it has 65537 labels, more than the 65536 that 16-bit label indices reach"},
      {"a fill of 1", [](reference::TextModel&) {}, 1.0, kBadFill},
      {"a fill just past 0.9", [](reference::TextModel&) {}, 0.9000001, kBadFill},
      {"a fill of 0.9999999", [](reference::TextModel&) {}, 0.9999999, kBadFill},
      {"a fill of 0", [](reference::TextModel&) {}, 0.0, kBadFill},
  };
  for (const auto& c : cases) {
    reference::TextModel model;
    // A smallest valid model with one label, set before the case changes it, so that each refusal
    // comes from the change alone.
    model.labels_ = {"A"};
    model.labelIds_ = {{"A", 0}};
    c.make(model);
    std::string bytes, error;
    CompileSummary summary;
    EXPECT_FALSE(BuildBinaryModel(model, c.fill, bytes, summary, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // Offsets are 32 bits: refused before anything is allocated.
  std::string bytes, error;
  // The header's 28 bytes and 400000000 slots of 12 bytes make 4800000028, so the sum has to be
  // done in more than 32 bits, or it would wrap to a size that seems to fit.
  EXPECT_FALSE(LayOutBinaryModel({}, {}, {}, 400000000, bytes, error));
  EXPECT_EQ(error,
            "the binary form would take 4800000028 bytes, more than the 4294967295 that 32-bit "
            "offsets reach");
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace tarsel
