#pragma once

#include <cstddef>
#include <cstdint>

namespace tarsel {

// One step of the search over every label:
//   best[c]   = max over p of (previous[p] + emission[c]) + transitions[p * count + c]
//   argmax[c] = the earliest p that reaches it (a later p must be strictly greater),
// with the additions in exactly that order, so that the result is the plain double loop's.
void BestPredecessors(size_t count, const double* previous, const double* emission,
                      const double* transitions, double* best, int64_t* argmax);

}  // namespace tarsel
