#include "decoding/viterbi_step.h"

#include <cstring>

namespace tarsel {

namespace {

// Blocks of labels in the compiler's portable vector types: a select by mask keeps the
// earlier candidate on ties exactly as the scalar comparison does.
typedef double Doubles8 __attribute__((vector_size(64)));
typedef int64_t Masks8 __attribute__((vector_size(64)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef int64_t Masks4 __attribute__((vector_size(32)));

}  // namespace

// A macro, not a function: the body must be compiled into each target's clone below, and a
// function returning a wide vector would change the calling convention between them.
#define BEST_PREDECESSORS_BLOCK(Doubles, Masks)                                   \
  for (; c + sizeof(Doubles) / sizeof(double) <= count;                          \
       c += sizeof(Doubles) / sizeof(double)) {                                  \
    Doubles e, row;                                                               \
    std::memcpy(&e, emission + c, sizeof e);                                      \
    std::memcpy(&row, transitions + c, sizeof row);                               \
    Doubles top = (previous[0] + e) + row;                                        \
    Masks from = {};                                                              \
    for (size_t p = 1; p < count; ++p) {                                          \
      std::memcpy(&row, transitions + p * count + c, sizeof row);                 \
      const Doubles candidate = (previous[p] + e) + row;                          \
      const Masks better = candidate > top;                                       \
      top = (Doubles)(((Masks)candidate & better) | ((Masks)top & ~better));      \
      from = (static_cast<int64_t>(p) & better) | (from & ~better);               \
    }                                                                             \
    std::memcpy(best + c, &top, sizeof top);                                      \
    std::memcpy(argmax + c, &from, sizeof from);                                  \
  }

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
// Built three times; the widest body the processor runs is chosen at run time.
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void BestPredecessors(size_t count, const double* previous, const double* emission,
                      const double* transitions, double* best, int64_t* argmax) {
  size_t c = 0;
  BEST_PREDECESSORS_BLOCK(Doubles8, Masks8)
  BEST_PREDECESSORS_BLOCK(Doubles4, Masks4)
  for (; c < count; ++c) {
    double top = (previous[0] + emission[c]) + transitions[c];
    int64_t from = 0;
    for (size_t p = 1; p < count; ++p) {
      const double candidate = (previous[p] + emission[c]) + transitions[p * count + c];
      if (candidate > top) {
        top = candidate;
        from = static_cast<int64_t>(p);
      }
    }
    best[c] = top;
    argmax[c] = from;
  }
}

#undef BEST_PREDECESSORS_BLOCK

}  // namespace tarsel
