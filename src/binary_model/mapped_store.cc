#include "binary_model/mapped_store.h"

namespace tarsel {

// Adds one entry that is not in the dense form. scores[y] += the weight of the entry's last
// record for y, or +0.0 without one: adding +0.0 leaves a score as it is (a score that starts
// at +0.0 never becomes -0.0), so this gives the text model's sums bit for bit. Records in
// strictly increasing label order, as the compiler writes them, name each label once and go
// straight into the scores; any other entry is first laid out as N floats, the last record
// for a label winning.
template <class Sum>
void MappedStore::AddSparseEntry(const RecordSpan& entry, size_t n, float* row, Sum* scores) {
  const unsigned char* records = entry.records;
  long last = -1;
  bool increasing = true;
  for (size_t i = 0; i < entry.count && increasing; ++i) {
    const long label = LabelRecordLabel(records + i * kLabelRecordSize);
    increasing = label > last;
    last = label;
  }
  if (increasing) {
    for (size_t i = 0; i < entry.count; ++i) {
      const unsigned char* r = records + i * kLabelRecordSize;
      const size_t label = LabelRecordLabel(r);
      if (label < n) scores[label] += static_cast<Sum>(LabelRecordWeight(r));
    }
    return;
  }
  std::fill(row, row + n, 0.0f);
  for (size_t i = 0; i < entry.count; ++i) {
    const unsigned char* r = records + i * kLabelRecordSize;
    const size_t label = LabelRecordLabel(r);
    if (label < n) row[label] = LabelRecordWeight(r);
  }
  for (size_t y = 0; y < n; ++y) scores[y] += static_cast<Sum>(row[y]);
}
template void MappedStore::AddSparseEntry(const RecordSpan&, size_t, float*, double*);

void MappedStore::Expand(std::string_view key, const Entry& entry,
                         std::vector<double>& expanded) const {
  const unsigned char* r = entry.records;
  if (IsPairKey(key)) {
    expanded.assign(n_ * n_, 0.0);
    for (size_t i = 0; i < entry.count; ++i, r += kPairRecordSize) {
      const size_t previous = PairRecordPrevious(r);
      const size_t label = PairRecordLabel(r);
      if (previous < n_ && label < n_) {
        expanded[previous * n_ + label] = static_cast<double>(PairRecordWeight(r));
      }
    }
    return;
  }
  expanded.assign(n_, 0.0);
  for (size_t i = 0; i < entry.count; ++i, r += kLabelRecordSize) {
    const size_t label = LabelRecordLabel(r);
    if (label < n_) expanded[label] = static_cast<double>(LabelRecordWeight(r));
  }
}

double MappedStore::Weight(std::string_view key, const Entry& entry, size_t index) const {
  std::vector<double> expanded;
  Expand(key, entry, expanded);
  return index < expanded.size() ? expanded[index] : 0.0;
}

void MappedStore::AddFloats(const Entry* entries, size_t count, float* scratch,
                            float* sums) const {
  for (size_t u = 0; u < count;) {
    if (entries[u].count == n_) {
      const size_t added =
          AddDenseEntriesAsFloats(entries + u, count - u, n_, data_ + size_, sums);
      u += added;
      if (added > 0) continue;
    }
    if (entries[u].count > 0) AddSparseEntry(entries[u], n_, scratch, sums);
    ++u;
  }
}

}  // namespace tarsel
