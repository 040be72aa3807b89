#pragma once

#include <cstddef>
#include <vector>

namespace tarsel {

// The weight records of one binary table entry, inside the mapping.
struct RecordSpan {
  const unsigned char* records;
  size_t count;
};

// Asks for the lines of `bytes` bytes of records from `records`, at most the first 1 KB
// (170 label records): a hint, so that a huge entry costs no more than that here.
[[gnu::always_inline]] inline void PrefetchRecords(const unsigned char* records, size_t bytes) {
  const size_t ahead = bytes < 1024 ? bytes : 1024;
  for (size_t at = 0; at < ahead; at += 64) __builtin_prefetch(records + at);
}

// Readable bytes that the adding of a dense entry needs after its last record.
constexpr size_t kDenseRecordsSlack = 4;

// The dense form the binary model compiler writes for a feature with a weight for every
// label: n label records (2-byte label, 4-byte weight, little-endian), record y naming
// label y. Adds, in order, the weights of the leading entries that are in that form and
// end at least kDenseRecordsSlack bytes before `end` (weight y to scores[y]), and returns
// how many it added; the entry it stops at is left for the caller, nothing of it added.
size_t AddDenseEntries(const RecordSpan* entries, size_t count, size_t n,
                       const unsigned char* end, double* scores);

// The same, added in float (the probabilities' sums): each label's weights one by one, in
// order, so that every body gives the same floats.
size_t AddDenseEntriesAsFloats(const RecordSpan* entries, size_t count, size_t n,
                               const unsigned char* end, float* sums);

// The bodies of AddDenseEntries this processor runs, widest first; AddDenseEntries calls
// the first. Listed so that tests and benchmarks can hold each against the others.
struct DenseRecordsBody {
  const char* name;
  size_t (*add)(const RecordSpan* entries, size_t count, size_t n, const unsigned char* end,
                double* scores);
};
std::vector<DenseRecordsBody> DenseRecordsBodies();

}  // namespace tarsel
