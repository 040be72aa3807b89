#pragma once

#include <cstddef>
#include <vector>

namespace tarsel {

// Readable bytes that AddDenseRecords needs after the last record.
constexpr size_t kDenseRecordsSlack = 4;

// The dense form the binary model compiler writes for a feature with a weight for every
// label: n label records (2-byte label, 4-byte weight, little-endian), record y naming
// label y. When the records are in that form, adds weight y to scores[y] for every y and
// returns true; otherwise returns false having added nothing. Reads up to
// kDenseRecordsSlack bytes past the last record.
bool AddDenseRecords(const unsigned char* records, size_t n, double* scores);

// The bodies of AddDenseRecords this processor runs, widest first; AddDenseRecords calls
// the first. Listed so that tests and benchmarks can hold each against the others.
struct DenseRecordsBody {
  const char* name;
  bool (*add)(const unsigned char* records, size_t n, double* scores);
};
std::vector<DenseRecordsBody> DenseRecordsBodies();

}  // namespace tarsel
