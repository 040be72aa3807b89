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
// The same over a table of floats, each widened to double before it is added: the plain
// double loop's result over the widened table, read from half the bytes (96 labels: 36 KB,
// within L1, where the doubles' 72 KB come from L2 at every token).
void BestPredecessors(size_t count, const double* previous, const double* emission,
                      const float* transitions, double* best, int64_t* argmax);

// The bodies of that step this processor runs, widest first, for a table of `Transition`
// (double or float); BestPredecessors calls the first. Listed so that tests and benchmarks
// can hold each against the plain loop.
template <class Transition>
struct ViterbiStepBody {
  const char* name;
  void (*step)(size_t count, const double* previous, const double* emission,
               const Transition* transitions, double* best, int64_t* argmax);
};
template <class Transition>
std::vector<ViterbiStepBody<Transition>> ViterbiStepBodies();

}  // namespace tarsel
