#include "decoding/viterbi_step.h"

#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarsel {

namespace {

// Blocks of labels in the compiler's portable vector types: a select by mask keeps the
// earlier candidate on ties exactly as the scalar comparison does.
typedef double Doubles8 __attribute__((vector_size(64)));
typedef int64_t Masks8 __attribute__((vector_size(64)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef int64_t Masks4 __attribute__((vector_size(32)));
typedef double Doubles2 __attribute__((vector_size(16)));
typedef int64_t Masks2 __attribute__((vector_size(16)));

// A block of floats widened to a block of doubles of the pointed-to type (the pointer names
// the width only): the processor's own conversions, as g++ splits a portable one of four
// or eight floats into halves. Always inlined into the bodies, each compiled for a target
// with the width it calls.
#if defined(__x86_64__)
__attribute__((target("avx512f"), always_inline)) inline Doubles8 Widen(Doubles8*,
                                                                       const float* from) {
  // The masked form: g++ 12's unmasked one reads an undefined register.
  return reinterpret_cast<Doubles8>(_mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(from)));
}
__attribute__((target("avx2"), always_inline)) inline Doubles4 Widen(Doubles4*,
                                                                    const float* from) {
  return reinterpret_cast<Doubles4>(_mm256_cvtps_pd(_mm_loadu_ps(from)));
}
[[gnu::always_inline]] inline Doubles2 Widen(Doubles2*, const float* from) {
  const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
  return reinterpret_cast<Doubles2>(_mm_cvtps_pd(_mm_castsi128_ps(two)));
}
#else
inline Doubles2 Widen(Doubles2*, const float* from) {
  typedef float Floats2 __attribute__((vector_size(8)));
  Floats2 narrow;
  std::memcpy(&narrow, from, sizeof narrow);
  return __builtin_convertvector(narrow, Doubles2);
}
#endif

}  // namespace

// Macros, not functions: each body must be compiled for its target below, and a function
// taking or returning a wide vector would change the calling convention between them.
//
// A block of the transition table, `Transition` (float or double) as stored, as the doubles
// the step adds in: floats by Widen, always inlined, which is exact.
#define LOAD_ROW(into, from)                                 \
  do {                                                       \
    if constexpr (std::is_same_v<Transition, double>) {      \
      std::memcpy(&(into), from, sizeof(into));              \
    } else {                                                 \
      (into) = Widen(&(into), from);                         \
    }                                                        \
  } while (false)
//
// Four blocks of labels at a time: each predecessor's compare and select waits for the
// previous one's, so four independent chains keep the vector units busy where one or two
// would leave them waiting.
#define BEST_PREDECESSORS_QUAD(Doubles, Masks)                                      \
  for (constexpr size_t w = sizeof(Doubles) / sizeof(double); c + 4 * w <= count; \
       c += 4 * w) {                                                                \
    Doubles e[4], r, top[4];                                                        \
    Masks from[4] = {};                                                             \
    for (size_t k = 0; k < 4; ++k) {                                                \
      std::memcpy(&e[k], emission + c + k * w, sizeof r);                           \
      LOAD_ROW(r, transitions + c + k * w);                              \
      top[k] = (previous[0] + e[k]) + r;                                            \
    }                                                                               \
    for (size_t p = 1; p < count; ++p) {                                            \
      const Transition* row = transitions + p * count + c;                              \
      Masks index = {};                                                             \
      index += static_cast<int64_t>(p);                                             \
      for (size_t k = 0; k < 4; ++k) {                                              \
        LOAD_ROW(r, row + k * w);                                           \
        const Doubles candidate = (previous[p] + e[k]) + r;                         \
        const Masks better = candidate > top[k];                                    \
        top[k] = better ? candidate : top[k];                                       \
        from[k] = better ? index : from[k];                                         \
      }                                                                             \
    }                                                                               \
    for (size_t k = 0; k < 4; ++k) {                                                \
      std::memcpy(best + c + k * w, &top[k], sizeof r);                             \
      std::memcpy(argmax + c + k * w, &from[k], sizeof from[k]);                    \
    }                                                                               \
  }

// Two blocks of labels at a time, for what is left: two chains.
#define BEST_PREDECESSORS_PAIR(Doubles, Masks)                                      \
  for (constexpr size_t w = sizeof(Doubles) / sizeof(double); c + 2 * w <= count; \
       c += 2 * w) {                                                                \
    Doubles e0, e1, r0, r1;                                                         \
    std::memcpy(&e0, emission + c, sizeof e0);                                      \
    std::memcpy(&e1, emission + c + w, sizeof e1);                                  \
    LOAD_ROW(r0, transitions + c);                                         \
    LOAD_ROW(r1, transitions + c + w);                                     \
    Doubles top0 = (previous[0] + e0) + r0;                                         \
    Doubles top1 = (previous[0] + e1) + r1;                                         \
    Masks from0 = {}, from1 = {};                                                   \
    for (size_t p = 1; p < count; ++p) {                                            \
      const Transition* row = transitions + p * count + c;                              \
      LOAD_ROW(r0, row);                                                   \
      LOAD_ROW(r1, row + w);                                               \
      const Doubles candidate0 = (previous[p] + e0) + r0;                           \
      const Doubles candidate1 = (previous[p] + e1) + r1;                           \
      const Masks better0 = candidate0 > top0;                                      \
      const Masks better1 = candidate1 > top1;                                      \
      Masks index = {};                                                             \
      index += static_cast<int64_t>(p);                                             \
      top0 = better0 ? candidate0 : top0;                                           \
      top1 = better1 ? candidate1 : top1;                                           \
      from0 = better0 ? index : from0;                                              \
      from1 = better1 ? index : from1;                                              \
    }                                                                               \
    std::memcpy(best + c, &top0, sizeof top0);                                      \
    std::memcpy(best + c + w, &top1, sizeof top1);                                  \
    std::memcpy(argmax + c, &from0, sizeof from0);                                  \
    std::memcpy(argmax + c + w, &from1, sizeof from1);                              \
  }

#define BEST_PREDECESSORS_BLOCK(Doubles, Masks)                                   \
  for (constexpr size_t w = sizeof(Doubles) / sizeof(double); c + w <= count;    \
       c += w) {                                                                  \
    Doubles e, row;                                                               \
    std::memcpy(&e, emission + c, sizeof e);                                      \
    LOAD_ROW(row, transitions + c);                                       \
    Doubles top = (previous[0] + e) + row;                                        \
    Masks from = {};                                                              \
    for (size_t p = 1; p < count; ++p) {                                          \
      LOAD_ROW(row, transitions + p * count + c);                         \
      const Doubles candidate = (previous[p] + e) + row;                          \
      const Masks better = candidate > top;                                       \
      top = better ? candidate : top;                                             \
      Masks index = {};                                                           \
      index += static_cast<int64_t>(p);                                           \
      from = better ? index : from;                                               \
    }                                                                             \
    std::memcpy(best + c, &top, sizeof top);                                      \
    std::memcpy(argmax + c, &from, sizeof from);                                  \
  }

#define BEST_PREDECESSORS_SCALAR                                                         \
  for (; c < count; ++c) {                                                               \
    double top = (previous[0] + emission[c]) + transitions[c];                           \
    int64_t from = 0;                                                                    \
    for (size_t p = 1; p < count; ++p) {                                                 \
      const double candidate = (previous[p] + emission[c]) + transitions[p * count + c]; \
      if (candidate > top) {                                                             \
        top = candidate;                                                                 \
        from = static_cast<int64_t>(p);                                                  \
      }                                                                                  \
    }                                                                                    \
    best[c] = top;                                                                       \
    argmax[c] = from;                                                                    \
  }

namespace {

// Two-lane vectors are in every x86-64 processor (SSE2), and portable elsewhere.
template <class Transition>
void StepPortable(size_t count, const double* previous, const double* emission,
                  const Transition* transitions, double* best, int64_t* argmax) {
  size_t c = 0;
  BEST_PREDECESSORS_QUAD(Doubles2, Masks2)
  BEST_PREDECESSORS_PAIR(Doubles2, Masks2)
  BEST_PREDECESSORS_BLOCK(Doubles2, Masks2)
  BEST_PREDECESSORS_SCALAR
}

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
// Each body uses only vectors its target holds in one register: wider ones would be split
// by the compiler into scalar code.
template <class Transition>
__attribute__((target("avx2"))) void StepAvx2(size_t count, const double* previous,
                                              const double* emission,
                                              const Transition* transitions, double* best,
                                              int64_t* argmax) {
  size_t c = 0;
  BEST_PREDECESSORS_QUAD(Doubles4, Masks4)
  BEST_PREDECESSORS_PAIR(Doubles4, Masks4)
  BEST_PREDECESSORS_BLOCK(Doubles4, Masks4)
  BEST_PREDECESSORS_BLOCK(Doubles2, Masks2)
  BEST_PREDECESSORS_SCALAR
}

template <class Transition>
__attribute__((target("avx512f"))) void StepAvx512(size_t count, const double* previous,
                                                   const double* emission,
                                                   const Transition* transitions, double* best,
                                                   int64_t* argmax) {
  size_t c = 0;
  BEST_PREDECESSORS_QUAD(Doubles8, Masks8)
  BEST_PREDECESSORS_PAIR(Doubles8, Masks8)
  BEST_PREDECESSORS_BLOCK(Doubles8, Masks8)
  BEST_PREDECESSORS_BLOCK(Doubles4, Masks4)
  BEST_PREDECESSORS_BLOCK(Doubles2, Masks2)
  BEST_PREDECESSORS_SCALAR
}

template <class Transition>
std::vector<ViterbiStepBody<Transition>> AvailableBodies() {
  std::vector<ViterbiStepBody<Transition>> bodies;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) bodies.push_back({"avx512f", StepAvx512<Transition>});
  if (__builtin_cpu_supports("avx2")) bodies.push_back({"avx2", StepAvx2<Transition>});
  bodies.push_back({"portable", StepPortable<Transition>});
  return bodies;
}
#else
template <class Transition>
std::vector<ViterbiStepBody<Transition>> AvailableBodies() {
  return {{"portable", StepPortable<Transition>}};
}
#endif

}  // namespace

void BestPredecessors(size_t count, const double* previous, const double* emission,
                      const double* transitions, double* best, int64_t* argmax) {
  // The widest body the processor runs, chosen once.
  static const auto step = AvailableBodies<double>().front().step;
  step(count, previous, emission, transitions, best, argmax);
}

void BestPredecessors(size_t count, const double* previous, const double* emission,
                      const float* transitions, double* best, int64_t* argmax) {
  static const auto step = AvailableBodies<float>().front().step;
  step(count, previous, emission, transitions, best, argmax);
}

template <class Transition>
std::vector<ViterbiStepBody<Transition>> ViterbiStepBodies() {
  return AvailableBodies<Transition>();
}
template std::vector<ViterbiStepBody<double>> ViterbiStepBodies();
template std::vector<ViterbiStepBody<float>> ViterbiStepBodies();

#undef LOAD_ROW
#undef BEST_PREDECESSORS_QUAD
#undef BEST_PREDECESSORS_PAIR
#undef BEST_PREDECESSORS_BLOCK
#undef BEST_PREDECESSORS_SCALAR

}  // namespace tarsel
