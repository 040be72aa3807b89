#include "binary_model/dense_records.h"

#include "binary_model/binary_model_file.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarsel {

namespace {

template <class Sum>
inline bool AddOnePortable(const unsigned char* records, size_t n, Sum* scores) {
  for (size_t y = 0; y < n; ++y) {
    if (LabelRecordLabel(records + y * kLabelRecordSize) != y) return false;
  }
  for (size_t y = 0; y < n; ++y) {
    scores[y] += static_cast<Sum>(LabelRecordWeight(records + y * kLabelRecordSize));
  }
  return true;
}

// The entries in order while each is dense, with room for the body's reads before `end`:
// one call for a token's entries, so that the constants and the dispatch are paid once. A
// macro, so that each body's loop is compiled for that body's target.
#define ADD_DENSE_ENTRIES(AddOne)                                                    \
  for (size_t i = 0; i < count; ++i) {                                               \
    const RecordSpan& entry = entries[i];                                            \
    const size_t room = static_cast<size_t>(end - entry.records);                    \
    if (entry.count != n || room < n * kLabelRecordSize + kDenseRecordsSlack ||      \
        !AddOne(entry.records, n, scores)) {                                         \
      return i;                                                                      \
    }                                                                                \
  }                                                                                  \
  return count;

size_t AddPortable(const RecordSpan* entries, size_t count, size_t n, const unsigned char* end,
                   double* scores) {
  ADD_DENSE_ENTRIES(AddOnePortable<double>)
}

size_t AddAsFloatsPortable(const RecordSpan* entries, size_t count, size_t n,
                           const unsigned char* end, float* scores) {
  ADD_DENSE_ENTRIES(AddOnePortable<float>)
}

#if defined(__x86_64__)
// Checks the labels, then adds the weights, two records (12 bytes) per 16-byte load and
// byte shuffle.
__attribute__((target("ssse3"), always_inline)) inline bool AddOneSsse3(
    const unsigned char* records, size_t n, double* scores) {
  const size_t pairs = n / 2;
  // Labels of the two records into the low 32 bits; their weights into the low 64.
  const __m128i labelBytes = _mm_setr_epi8(0, 1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1);
  const __m128i weightBytes = _mm_setr_epi8(2, 3, 4, 5, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1,
                                            -1, -1);
  __m128i expected = _mm_setr_epi16(0, 1, 0, 0, 0, 0, 0, 0);
  const __m128i step = _mm_setr_epi16(2, 2, 0, 0, 0, 0, 0, 0);
  __m128i differ = _mm_setzero_si128();
  for (size_t k = 0; k < pairs; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + 12 * k));
    differ = _mm_or_si128(differ, _mm_xor_si128(_mm_shuffle_epi8(v, labelBytes), expected));
    expected = _mm_add_epi16(expected, step);
  }
  if (_mm_cvtsi128_si32(differ) != 0) return false;
  if (n % 2 == 1 && LabelRecordLabel(records + kLabelRecordSize * (n - 1)) != n - 1) return false;
  for (size_t k = 0; k < pairs; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + 12 * k));
    const __m128d weights = _mm_cvtps_pd(_mm_castsi128_ps(_mm_shuffle_epi8(v, weightBytes)));
    _mm_storeu_pd(scores + 2 * k, _mm_add_pd(_mm_loadu_pd(scores + 2 * k), weights));
  }
  if (n % 2 == 1) {
    scores[n - 1] += static_cast<double>(LabelRecordWeight(records + kLabelRecordSize * (n - 1)));
  }
  return true;
}

// With AVX2, four records (24 bytes) per step: the two halves of a 256-bit register each
// take two records (records + 24 * group and the 12 bytes after), so that one in-lane byte
// shuffle serves both: their labels to each half's low 32 bits, their weights to its low 64.
__attribute__((target("avx2"), always_inline)) inline __m256i Avx2LabelBytes() {
  return _mm256_setr_epi8(0, 1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 6, 7,
                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
}
__attribute__((target("avx2"), always_inline)) inline __m256i Avx2WeightBytes() {
  return _mm256_setr_epi8(2, 3, 4, 5, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5, 8,
                          9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
}
// The four records from records + 24 * group, two in each half.
#define LOAD_TWO_PAIRS(group)                                                             \
  _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(                        \
                              reinterpret_cast<const __m128i*>(records + 24 * (group)))), \
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(               \
                              records + 24 * (group) + 12)),                              \
                          1)

// Whether the records hold labels 0 to n - 1 in order, four records a step.
__attribute__((target("avx2"), always_inline)) inline bool DenseLabelsAvx2(
    const unsigned char* records, size_t n) {
  const size_t groups = n / 4;
  const __m256i labelBytes = Avx2LabelBytes();
  __m256i expected = _mm256_setr_epi16(0, 1, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0);
  const __m256i step = _mm256_setr_epi16(4, 4, 0, 0, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0);
  __m256i differ = _mm256_setzero_si256();
  for (size_t g = 0; g < groups; ++g) {
    const __m256i labels = _mm256_shuffle_epi8(LOAD_TWO_PAIRS(g), labelBytes);
    differ = _mm256_or_si256(differ, _mm256_xor_si256(labels, expected));
    expected = _mm256_add_epi16(expected, step);
  }
  if (!_mm256_testz_si256(differ, differ)) return false;
  for (size_t y = 4 * groups; y < n; ++y) {
    if (LabelRecordLabel(records + y * kLabelRecordSize) != y) return false;
  }
  return true;
}

// The weights of the four records from records + 24 * group, in label order, widened:
// each half's two weights to the low 128 bits.
__attribute__((target("avx2"), always_inline)) inline __m256d Avx2FourWeights(
    const unsigned char* records, size_t group, __m256i weightBytes) {
  const __m256i weights =
      _mm256_permute4x64_epi64(_mm256_shuffle_epi8(LOAD_TWO_PAIRS(group), weightBytes), 0x08);
  return _mm256_cvtps_pd(_mm_castsi128_ps(_mm256_castsi256_si128(weights)));
}

__attribute__((target("avx2"), always_inline)) inline bool AddOneAvx2(
    const unsigned char* records, size_t n, double* scores) {
  if (!DenseLabelsAvx2(records, n)) return false;
  const size_t groups = n / 4;
  const __m256i weightBytes = Avx2WeightBytes();
  for (size_t g = 0; g < groups; ++g) {
    const __m256d wide = Avx2FourWeights(records, g, weightBytes);
    _mm256_storeu_pd(scores + 4 * g, _mm256_add_pd(_mm256_loadu_pd(scores + 4 * g), wide));
  }
  for (size_t y = 4 * groups; y < n; ++y) {
    scores[y] += static_cast<double>(LabelRecordWeight(records + y * kLabelRecordSize));
  }
  return true;
}

__attribute__((target("ssse3"))) size_t AddSsse3(const RecordSpan* entries, size_t count,
                                                 size_t n, const unsigned char* end,
                                                 double* scores) {
  ADD_DENSE_ENTRIES(AddOneSsse3)
}

// How the in-register adding below holds four labels' sums: as four doubles (the scores) or
// four floats (the probabilities' sums).
struct DoubleSums {
  using Sum = double;
  using Register = __m256d;
  __attribute__((target("avx2"), always_inline)) static Register Load(const double* at) {
    return _mm256_loadu_pd(at);
  }
  __attribute__((target("avx2"), always_inline)) static Register Add(Register sums, __m128 w) {
    return _mm256_add_pd(sums, _mm256_cvtps_pd(w));
  }
  __attribute__((target("avx2"), always_inline)) static void Store(double* at, Register sums) {
    _mm256_storeu_pd(at, sums);
  }
};
struct FloatSums {
  using Sum = float;
  using Register = __m128;
  __attribute__((target("avx2"), always_inline)) static Register Load(const float* at) {
    return _mm_loadu_ps(at);
  }
  __attribute__((target("avx2"), always_inline)) static Register Add(Register sums, __m128 w) {
    return _mm_add_ps(sums, w);
  }
  __attribute__((target("avx2"), always_inline)) static void Store(float* at, Register sums) {
    _mm_storeu_ps(at, sums);
  }
};

// A run of entries of 4 * kGroups labels, as tag sets of up to 16 labels mostly are, with
// the scores held in registers across the run and each record loaded once: an entry's
// labels are all checked before any of its weights is added.
template <size_t kGroups, class Sums>
__attribute__((target("avx2"))) size_t AddAvx2InRegisters(const RecordSpan* entries,
                                                           size_t count,
                                                           const unsigned char* end,
                                                           typename Sums::Sum* scores) {
  constexpr size_t n = 4 * kGroups;
  const __m256i labelBytes = Avx2LabelBytes();
  const __m256i weightBytes = Avx2WeightBytes();
  __m256i expected[kGroups];
  typename Sums::Register sums[kGroups];
  for (size_t g = 0; g < kGroups; ++g) {
    const short y = static_cast<short>(4 * g);
    expected[g] = _mm256_setr_epi16(y, y + 1, 0, 0, 0, 0, 0, 0, y + 2, y + 3, 0, 0, 0, 0, 0, 0);
    sums[g] = Sums::Load(scores + 4 * g);
  }
  size_t i = 0;
  for (; i < count; ++i) {
    const unsigned char* records = entries[i].records;
    if (entries[i].count != n ||
        static_cast<size_t>(end - records) < n * kLabelRecordSize + kDenseRecordsSlack) {
      break;
    }
    __m256i differ = _mm256_setzero_si256();
    __m128 weights[kGroups];
    for (size_t g = 0; g < kGroups; ++g) {
      const __m256i v = LOAD_TWO_PAIRS(g);
      differ = _mm256_or_si256(differ,
                               _mm256_xor_si256(_mm256_shuffle_epi8(v, labelBytes), expected[g]));
      weights[g] = _mm_castsi128_ps(_mm256_castsi256_si128(
          _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, weightBytes), 0x08)));
    }
    if (!_mm256_testz_si256(differ, differ)) break;
    for (size_t g = 0; g < kGroups; ++g) sums[g] = Sums::Add(sums[g], weights[g]);
  }
  for (size_t g = 0; g < kGroups; ++g) Sums::Store(scores + 4 * g, sums[g]);
  return i;
}

// The labels of a blocked run from `y` on, past its last block: four at a time, then one by one.
__attribute__((target("avx2"), always_inline)) inline void AddRunTailAvx2(
    const RecordSpan* entries, size_t run, size_t y, size_t n, __m256i weightBytes,
    double* scores) {
  for (; y + 4 <= n; y += 4) {
    __m256d sum = _mm256_loadu_pd(scores + y);
    for (size_t i = 0; i < run; ++i) {
      const unsigned char* records = entries[i].records + y * kLabelRecordSize;
      sum = _mm256_add_pd(sum, Avx2FourWeights(records, 0, weightBytes));
    }
    _mm256_storeu_pd(scores + y, sum);
  }
  for (; y < n; ++y) {
    double sum = scores[y];
    for (size_t i = 0; i < run; ++i) {
      sum += static_cast<double>(LabelRecordWeight(entries[i].records + y * kLabelRecordSize));
    }
    scores[y] = sum;
  }
}

// A run of wide entries (tag sets of 32 labels or more): first the run's length, each entry
// checked whole; then its weights added 16 labels at a time, those labels' scores held in
// registers across the run. Each score still takes the entries' weights in their order.
// Not inlined into AddAvx2, whose calls for narrower tag sets keep their short prologue.
__attribute__((target("avx2"), noinline)) size_t AddAvx2Blocked(const RecordSpan* entries,
                                                                size_t count, size_t n,
                                                                const unsigned char* end,
                                                                double* scores) {
  size_t run = 0;
  while (run < count && entries[run].count == n &&
         static_cast<size_t>(end - entries[run].records) >=
             n * kLabelRecordSize + kDenseRecordsSlack &&
         DenseLabelsAvx2(entries[run].records, n)) {
    ++run;
  }
  const __m256i weightBytes = Avx2WeightBytes();
  size_t y = 0;
  for (; y + 16 <= n; y += 16) {
    __m256d sums[4];
    for (size_t g = 0; g < 4; ++g) sums[g] = _mm256_loadu_pd(scores + y + 4 * g);
    for (size_t i = 0; i < run; ++i) {
      const unsigned char* records = entries[i].records + y * kLabelRecordSize;
      for (size_t g = 0; g < 4; ++g) {
        sums[g] = _mm256_add_pd(sums[g], Avx2FourWeights(records, g, weightBytes));
      }
    }
    for (size_t g = 0; g < 4; ++g) _mm256_storeu_pd(scores + y + 4 * g, sums[g]);
  }
  AddRunTailAvx2(entries, run, y, n, weightBytes, scores);
  return run;
}

__attribute__((target("avx2"))) size_t AddAvx2(const RecordSpan* entries, size_t count, size_t n,
                                               const unsigned char* end, double* scores) {
  switch (n) {
    case 4:
      return AddAvx2InRegisters<1, DoubleSums>(entries, count, end, scores);
    case 8:
      return AddAvx2InRegisters<2, DoubleSums>(entries, count, end, scores);
    case 12:
      return AddAvx2InRegisters<3, DoubleSums>(entries, count, end, scores);
    case 16:
      return AddAvx2InRegisters<4, DoubleSums>(entries, count, end, scores);
    default:
      if (n >= 32) return AddAvx2Blocked(entries, count, n, end, scores);
      break;
  }
  ADD_DENSE_ENTRIES(AddOneAvx2)
}

// With AVX-512 VBMI, sixteen records (96 bytes) per step for wide tag sets: two loads of 64
// bytes, 32 apart, and one two-table byte permute gather the sixteen labels or the sixteen
// weights, where AVX2 takes four loads, shuffles and permutes for four.
#define VBMI_TARGET "avx2,avx512f,avx512bw,avx512vbmi"

// Byte `s` (below 96) of sixteen records as the permute's index: the first 64 bytes from
// the first load, the rest from the second (which starts at byte 32).
constexpr char VbmiIndex(int s) { return static_cast<char>(s < 64 ? s : s + 32); }

template <int kFirst, int kWidth, int kPerRecord>
__attribute__((target(VBMI_TARGET), always_inline)) inline __m512i VbmiGather() {
  alignas(64) char index[64];
  for (int j = 0; j < 64; ++j) {
    const int record = (j / kWidth) % 16;
    index[j] = VbmiIndex(record * kPerRecord + kFirst + j % kWidth);
  }
  return _mm512_load_si512(index);
}

// The low 256 bits; g++ 12's cast (and unmasked extract) reads an undefined register.
__attribute__((target(VBMI_TARGET), always_inline)) inline __m256i LowHalf(__m512i v) {
  return _mm512_maskz_extracti64x4_epi64(0xF, v, 0);
}

// The 96 bytes of sixteen records from `records`, as the two loads the permute reads.
#define LOAD_SIXTEEN(records, lo, hi)                   \
  const __m512i lo = _mm512_loadu_si512(records);       \
  const __m512i hi = _mm512_loadu_si512((records) + 32)

// Whether the records hold labels 0 to n - 1 in order, sixteen a step.
__attribute__((target(VBMI_TARGET), always_inline)) inline bool DenseLabelsVbmi(
    const unsigned char* records, size_t n, __m512i labelIndex) {
  const size_t blocks = n / 16;
  __m256i expected = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i step = _mm256_set1_epi16(16);
  __m256i differ = _mm256_setzero_si256();
  for (size_t b = 0; b < blocks; ++b) {
    LOAD_SIXTEEN(records + 96 * b, lo, hi);
    const __m256i labels =
        LowHalf(_mm512_permutex2var_epi8(lo, labelIndex, hi));
    differ = _mm256_or_si256(differ, _mm256_xor_si256(labels, expected));
    expected = _mm256_add_epi16(expected, step);
  }
  if (!_mm256_testz_si256(differ, differ)) return false;
  for (size_t y = 16 * blocks; y < n; ++y) {
    if (LabelRecordLabel(records + y * kLabelRecordSize) != y) return false;
  }
  return true;
}

// A run of wide entries as AddAvx2Blocked adds it, sixteen labels a step; the labels past
// the last sixteen four at a time, then one by one.
__attribute__((target(VBMI_TARGET), noinline)) size_t AddVbmiBlocked(const RecordSpan* entries,
                                                                    size_t count, size_t n,
                                                                    const unsigned char* end,
                                                                    double* scores) {
  const __m512i labelIndex = VbmiGather<0, 2, 6>();
  const __m512i weightIndex = VbmiGather<2, 4, 6>();
  size_t run = 0;
  while (run < count && entries[run].count == n &&
         static_cast<size_t>(end - entries[run].records) >=
             n * kLabelRecordSize + kDenseRecordsSlack &&
         DenseLabelsVbmi(entries[run].records, n, labelIndex)) {
    ++run;
  }
  size_t y = 0;
  for (; y + 16 <= n; y += 16) {
    __m512d low = _mm512_loadu_pd(scores + y);
    __m512d high = _mm512_loadu_pd(scores + y + 8);
    for (size_t i = 0; i < run; ++i) {
      LOAD_SIXTEEN(entries[i].records + y * kLabelRecordSize, lo, hi);
      const __m512i weights = _mm512_permutex2var_epi8(lo, weightIndex, hi);
      // The masked forms: g++ 12's unmasked ones read an undefined register.
      low = _mm512_add_pd(low, _mm512_maskz_cvtps_pd(
                                   0xFF, _mm256_castsi256_ps(LowHalf(weights))));
      high = _mm512_add_pd(
          high, _mm512_maskz_cvtps_pd(
                    0xFF, _mm256_castsi256_ps(_mm512_maskz_extracti64x4_epi64(0xF, weights, 1))));
    }
    _mm512_storeu_pd(scores + y, low);
    _mm512_storeu_pd(scores + y + 8, high);
  }
  const __m256i weightBytes = Avx2WeightBytes();
  AddRunTailAvx2(entries, run, y, n, weightBytes, scores);
  return run;
}

__attribute__((target(VBMI_TARGET))) size_t AddVbmi(const RecordSpan* entries, size_t count,
                                                    size_t n, const unsigned char* end,
                                                    double* scores) {
  if (n >= 32) return AddVbmiBlocked(entries, count, n, end, scores);
  return AddAvx2(entries, count, n, end, scores);
}

// The float sums of the probabilities (AddDenseEntriesAsFloats), four records a step.
__attribute__((target("avx2"), always_inline)) inline bool AddOneAsFloatsAvx2(
    const unsigned char* records, size_t n, float* sums) {
  if (!DenseLabelsAvx2(records, n)) return false;
  const size_t groups = n / 4;
  const __m256i weightBytes = Avx2WeightBytes();
  for (size_t g = 0; g < groups; ++g) {
    const __m256i weights =
        _mm256_permute4x64_epi64(_mm256_shuffle_epi8(LOAD_TWO_PAIRS(g), weightBytes), 0x08);
    const __m128 four = _mm_castsi128_ps(_mm256_castsi256_si128(weights));
    _mm_storeu_ps(sums + 4 * g, _mm_add_ps(_mm_loadu_ps(sums + 4 * g), four));
  }
  for (size_t y = 4 * groups; y < n; ++y) {
    sums[y] += LabelRecordWeight(records + y * kLabelRecordSize);
  }
  return true;
}

__attribute__((target("avx2"))) size_t AddAsFloatsAvx2(const RecordSpan* entries, size_t count,
                                                       size_t n, const unsigned char* end,
                                                       float* scores) {
  switch (n) {
    case 4:
      return AddAvx2InRegisters<1, FloatSums>(entries, count, end, scores);
    case 8:
      return AddAvx2InRegisters<2, FloatSums>(entries, count, end, scores);
    case 12:
      return AddAvx2InRegisters<3, FloatSums>(entries, count, end, scores);
    case 16:
      return AddAvx2InRegisters<4, FloatSums>(entries, count, end, scores);
    default:
      break;
  }
  ADD_DENSE_ENTRIES(AddOneAsFloatsAvx2)
}

std::vector<DenseRecordsBody> AvailableBodies() {
  std::vector<DenseRecordsBody> bodies;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) {
    bodies.push_back({"avx512vbmi", AddVbmi});
  }
  if (__builtin_cpu_supports("avx2")) bodies.push_back({"avx2", AddAvx2});
  if (__builtin_cpu_supports("ssse3")) bodies.push_back({"ssse3", AddSsse3});
  bodies.push_back({"portable", AddPortable});
  return bodies;
}
#else
std::vector<DenseRecordsBody> AvailableBodies() { return {{"portable", AddPortable}}; }
#endif

}  // namespace

size_t AddDenseEntriesAsFloats(const RecordSpan* entries, size_t count, size_t n,
                               const unsigned char* end, float* sums) {
#if defined(__x86_64__)
  static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  if (avx2) return AddAsFloatsAvx2(entries, count, n, end, sums);
#endif
  return AddAsFloatsPortable(entries, count, n, end, sums);
}

size_t AddDenseEntries(const RecordSpan* entries, size_t count, size_t n,
                       const unsigned char* end, double* scores) {
  // The widest body the processor runs, chosen once.
  static const auto add = AvailableBodies().front().add;
  return add(entries, count, n, end, scores);
}

std::vector<DenseRecordsBody> DenseRecordsBodies() { return AvailableBodies(); }

#undef ADD_DENSE_ENTRIES
#if defined(__x86_64__)
#undef LOAD_TWO_PAIRS
#undef LOAD_SIXTEEN
#undef VBMI_TARGET
#endif

}  // namespace tarsel
