// SPDX-License-Identifier: MIT
// The input shapes that make a first-element pivot quadratic, and two that do not, as 64-bit
// values: what quorlith::sort's tests and compare_shapes sort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace input_shapes {

inline const char* const all[] = {"random",    "sorted",       "reversed", "organ_pipe",
                                  "all_equal", "few_distinct", "sawtooth"};

// n values of the named shape; the random ones are drawn from seed.
inline std::vector<std::uint64_t> values(const std::string& shape, std::size_t n,
                                         std::uint64_t seed) {
  std::vector<std::uint64_t> v(n);
  std::mt19937_64 engine(seed);
  for (std::size_t i = 0; i < n; ++i) {
    if (shape == "random") v[i] = engine();
    if (shape == "sorted") v[i] = i;
    if (shape == "reversed") v[i] = n - i;
    if (shape == "organ_pipe") v[i] = i < n / 2 ? 2 * i : 2 * (n - i) + 1;
    if (shape == "all_equal") v[i] = 7;
    if (shape == "few_distinct") v[i] = engine() % 5;
    if (shape == "sawtooth") v[i] = (i % 1000) * n + i;
  }
  return v;
}

}  // namespace input_shapes
