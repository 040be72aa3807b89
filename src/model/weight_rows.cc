#include "model/weight_rows.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarsel {

namespace {

void AddPortable(const float* const* rows, size_t count, size_t n, double* scores) {
  for (size_t r = 0; r < count; ++r) {
    const float* w = rows[r];
    for (size_t y = 0; y < n; ++y) scores[y] += static_cast<double>(w[y]);
  }
}

#if defined(__x86_64__)
// Labels [y, y + 4 * B) over all rows, their sums held in B registers instead of being
// stored and loaded again for every row.
template <size_t B>
__attribute__((target("avx2"), always_inline)) inline void AddBlocksAvx2(const float* const* rows,
                                                                          size_t count, size_t y,
                                                                          double* scores) {
  __m256d sum[B];
  for (size_t b = 0; b < B; ++b) sum[b] = _mm256_loadu_pd(scores + y + 4 * b);
  for (size_t r = 0; r < count; ++r) {
    const float* w = rows[r] + y;
    for (size_t b = 0; b < B; ++b) {
      sum[b] = _mm256_add_pd(sum[b], _mm256_cvtps_pd(_mm_loadu_ps(w + 4 * b)));
    }
  }
  for (size_t b = 0; b < B; ++b) _mm256_storeu_pd(scores + y + 4 * b, sum[b]);
}

__attribute__((target("avx2"))) void AddAvx2(const float* const* rows, size_t count, size_t n,
                                             double* scores) {
  size_t y = 0;
  for (; y + 16 <= n; y += 16) AddBlocksAvx2<4>(rows, count, y, scores);
  switch ((n - y) / 4) {
    case 3: AddBlocksAvx2<3>(rows, count, y, scores); break;
    case 2: AddBlocksAvx2<2>(rows, count, y, scores); break;
    case 1: AddBlocksAvx2<1>(rows, count, y, scores); break;
    default: break;
  }
  for (y += (n - y) / 4 * 4; y < n; ++y) {
    double sum = scores[y];
    for (size_t r = 0; r < count; ++r) sum += static_cast<double>(rows[r][y]);
    scores[y] = sum;
  }
}

std::vector<WeightRowsBody> AvailableBodies() {
  std::vector<WeightRowsBody> bodies;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) bodies.push_back({"avx2", AddAvx2});
  bodies.push_back({"portable", AddPortable});
  return bodies;
}
#else
std::vector<WeightRowsBody> AvailableBodies() { return {{"portable", AddPortable}}; }
#endif

}  // namespace

void AddWeightRows(const float* const* rows, size_t count, size_t n, double* scores) {
  // The widest body the processor runs, chosen once.
  static const auto add = AvailableBodies().front().add;
  add(rows, count, n, scores);
}

std::vector<WeightRowsBody> WeightRowsBodies() { return AvailableBodies(); }

}  // namespace tarsel
