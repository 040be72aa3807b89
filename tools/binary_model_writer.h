#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/crf_model.h"

namespace tarsel::tools {

// One weight record of a table entry. `previous` is written only for a key that begins
// with "B" (a pair record); other keys get label records.
struct WeightRecord {
  uint16_t previous = 0;
  uint16_t label = 0;
  float weight = 0.0f;
};

struct TableEntry {
  std::string key;
  std::vector<WeightRecord> records;
};

// Lays out a binary model file: header, template lines, label lines, the feature table of
// `slotCount` slots and then the entries: each is placed, in the given order, in the first
// free slot of its probe sequence, and their keys and records follow grouped by the key's
// text after its first ':' (the whole key without one), in the given order within a group:
// first the groups of texts of up to 3 bytes, then the other keys of templates that read
// one row, then those of templates that read several, each run in text order. Checks only
// what the layout cannot hold (a line feed or NUL in a line, a key of more than 65,535
// bytes or with a NUL, more than 65,535 records in an entry, fewer slots than entries, a
// file past 32-bit offsets); it does not check records against the labels or keys for
// uniqueness, so that tests can build such files. False with `error` saying what is wrong.
bool LayOutBinaryModel(const std::vector<std::string>& templates,
                       const std::vector<std::string>& labels,
                       const std::vector<TableEntry>& entries, uint64_t slotCount,
                       std::string& bytes, std::string& error);

struct CompileSummary {
  size_t labels = 0;
  size_t templates = 0;
  size_t featuresKept = 0;
  size_t featuresDropped = 0;  // every weight 0.0: absent scores the same
  size_t weightsPruned = 0;    // feature weights under the prune threshold, left out
  uint32_t slots = 0;
  size_t bytes = 0;
};

// The default fill of the feature table: at most 35% of the slots hold an entry. The
// table's hash (h * 31 + byte) gives the strings of one template neighbouring home slots,
// so runs of full slots merge quickly as the table fills; but each lookup's first slot is
// a page of the table that is seldom in the TLB, so the table is kept as small as its runs
// allow while they stay short.
constexpr double kDefaultTableFill = 0.35;
// The fullest table the compiler makes: lookups of absent strings walk to an empty slot, and
// the walks grow steeply as the table fills.
constexpr double kMaxModelTableFill = 0.9;

// The binary form of a text model: a unigram feature becomes label records and a feature
// whose string begins with "B" pair records, leaving out records of weight +0.0 and features
// with no other; entries placed in feature-id order (the trainer numbers features as it
// meets them, so frequent features mostly sit in their home slots); the smallest slot count
// that keeps the table at most `fill` full (0 < fill <= kMaxModelTableFill) and has a free
// slot; then the trailer with the model's cost-factor. A `prune` above 0 also leaves out the
// label records whose weight is smaller than it in magnitude, as the trainer's --prune sets
// them to 0 (the transitions stay). False with `error` when the model does not fit the
// format.
bool BuildBinaryModel(const CRFModel& model, double fill, std::string& bytes,
                      CompileSummary& summary, std::string& error, double prune = 0.0);

}  // namespace tarsel::tools
