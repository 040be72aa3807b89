#pragma once

#include <cstddef>
#include <vector>

namespace tarsel {

// Adds `count` rows of n float weights to scores[0, n), each label's sum taking the rows in
// order: scores[y] = ((scores[y] + rows[0][y]) + rows[1][y]) + ..., in doubles, exactly as
// one loop over the rows would. Each row must hold n readable floats.
void AddWeightRows(const float* const* rows, size_t count, size_t n, double* scores);

// The bodies of AddWeightRows this processor runs, widest first; AddWeightRows calls the
// first. Listed so that tests and benchmarks can hold each against the others.
struct WeightRowsBody {
  const char* name;
  void (*add)(const float* const* rows, size_t count, size_t n, double* scores);
};
std::vector<WeightRowsBody> WeightRowsBodies();

}  // namespace tarsel
