#pragma once

#include <cstdint>
#include <string>

namespace tarsel {

// The runs of full slots of an open-addressing table with linear probing. A lookup of a
// string the table does not hold walks from its home slot to the next empty one, so the
// longest run bounds what such a lookup costs, and a table without an empty slot makes
// every one of them read all the slots.
struct ProbeRuns {
  uint64_t longest = 0;  // full slots in a row, wrapping from the last slot to the first
  bool hasEmpty = false;
};

// Visits slots 0 to slots - 1 once, in order; `isFull(i)` says whether slot i holds an
// entry (and may look at it on the way).
template <class IsFull>
ProbeRuns MeasureProbeRuns(uint32_t slots, IsFull&& isFull) {
  ProbeRuns runs;
  uint64_t leading = 0;  // the run that slot 0 begins, which wraps onto the last one
  uint64_t current = 0;
  for (uint32_t i = 0; i < slots; ++i) {
    if (isFull(i)) {
      ++current;
      if (current > runs.longest) runs.longest = current;
      continue;
    }
    if (!runs.hasEmpty) leading = current;
    runs.hasEmpty = true;
    current = 0;
  }
  if (runs.hasEmpty && leading + current > runs.longest) runs.longest = leading + current;
  return runs;
}

// Runs longer than this are worth a warning. A run of 4,096 slots is 40 to 48 KiB, more
// than a core's first-level data cache, that a lookup landing at its start reads through
// where a lookup in a well-kept table reads one or two slots. Tables the compilers make at
// their default fill stay well under it: the shipped models' feature tables (400,000 slots
// at 35%, whose hash h * 31 + byte places one template's strings side by side) have runs of
// at most 760 slots, the lexicons' (under half full, MurmurHash3) at most 34. Compiled at
// 60% their longest runs are near 2,200, from 65% to 75% they pass 4,096, at 90% the UPOS
// model's is 18,050: what the warning is for.
constexpr uint64_t kLongProbeRun = 4096;

// The warning a table deserves, or "" when it needs none: `table` names the table ("its
// feature table"), `key` what is looked up ("string"), `file` what to compile again.
std::string ProbeRunWarning(const ProbeRuns& runs, uint32_t slots, const char* table,
                            const char* key, const char* file);

}  // namespace tarsel
