#include "decoding/viterbi_step.h"

#include <cstring>

namespace tarsel {

namespace {

// Four labels at a time, in the compiler's portable vector types: a select by mask keeps
// the earlier candidate on ties exactly as the scalar comparison does.
typedef double Doubles __attribute__((vector_size(32)));
typedef int64_t Masks __attribute__((vector_size(32)));

// A macro, not a function: returning a 32-byte vector from a function of the default
// build would change the calling convention between the two bodies.
#define LOAD_DOUBLES(v, p) \
  Doubles v;               \
  std::memcpy(&v, (p), sizeof v)

}  // namespace

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
// Built twice, the AVX2 body chosen at run time where the processor has it.
__attribute__((target_clones("avx2", "default")))
#endif
void BestPredecessors(size_t count, const double* previous, const double* emission,
                      const double* transitions, double* best, int64_t* argmax) {
  size_t c = 0;
  for (; c + 4 <= count; c += 4) {
    LOAD_DOUBLES(e, emission + c);
    LOAD_DOUBLES(first, transitions + c);
    Doubles top = (previous[0] + e) + first;
    Masks from = {0, 0, 0, 0};
    for (size_t p = 1; p < count; ++p) {
      LOAD_DOUBLES(row, transitions + p * count + c);
      const Doubles candidate = (previous[p] + e) + row;
      const Masks better = candidate > top;
      top = (Doubles)(((Masks)candidate & better) | ((Masks)top & ~better));
      from = (static_cast<int64_t>(p) & better) | (from & ~better);
    }
    std::memcpy(best + c, &top, sizeof top);
    std::memcpy(argmax + c, &from, sizeof from);
  }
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

}  // namespace tarsel
