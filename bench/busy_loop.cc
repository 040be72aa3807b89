// The host's own scaling, for bench/threads: N threads each run the same arithmetic loop,
// which touches no memory, so that what N of them lose against one is the machine's (shared
// virtual cores, frequency), not the program's.
//
//     busy_loop THREADS ITERATIONS
//
// prints the wall seconds the threads took together.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// A dependent chain of multiplies and shifts, which the compiler cannot fold away.
uint64_t Spin(uint64_t iterations, uint64_t seed) {
  uint64_t x = seed | 1;
  for (uint64_t i = 0; i < iterations; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    x *= 0x9E3779B97F4A7C15ull;
  }
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: busy_loop THREADS ITERATIONS\n");
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const uint64_t iterations = std::strtoull(argv[2], nullptr, 10);
  if (threads < 1) return 2;
  std::vector<uint64_t> results(static_cast<size_t>(threads));
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] { results[t] = Spin(iterations, static_cast<uint64_t>(t) + 1); });
  }
  for (std::thread& thread : running) thread.join();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  uint64_t sum = 0;
  for (uint64_t r : results) sum ^= r;
  // The results' sum keeps the loops alive; on stderr, out of the way of the time.
  std::fprintf(stderr, "%llx\n", static_cast<unsigned long long>(sum));
  std::printf("%.6f\n", elapsed.count());
  return 0;
}
