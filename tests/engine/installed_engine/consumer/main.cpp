// Sorts a few numbers with the installed engine; exits 0 only when they come out in order.
#include <algorithm>
#include <functional>
#include <quorlith/sort_engine.hpp>
#include <vector>

int main() {
  std::vector<std::size_t> v = {9, 3, 7, 1, 8, 2};
  internal::parallel_sort(v.begin(), v.end(), std::less<std::size_t>{});
  return std::is_sorted(v.begin(), v.end()) && internal::sort_depth > 0 ? 0 : 1;
}
