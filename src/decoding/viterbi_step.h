#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarsel {

// One step of the search over every label:
//   best[c]   = max over p of (previous[p] + emission[c]) + transitions[p * count + c]
//   argmax[c] = the earliest p that reaches it (a later p must be strictly greater),
// with the additions in exactly that order, so that the result is the plain double loop's.
void BestPredecessors(size_t count, const double* previous, const double* emission,
                      const double* transitions, double* best, int64_t* argmax);

// The bodies of that step this processor runs, widest first; BestPredecessors calls the
// first. Listed so that tests and benchmarks can hold each against the plain loop.
struct ViterbiStepBody {
  const char* name;
  void (*step)(size_t count, const double* previous, const double* emission,
               const double* transitions, double* best, int64_t* argmax);
};
std::vector<ViterbiStepBody> ViterbiStepBodies();

}  // namespace tarsel
