// SPDX-License-Identifier: MIT
// What the engine asks of its arguments and its build, checked where a user calls it, so that a
// mistake reads as one plain message instead of an error deep inside the engine's templates.
#pragma once

#ifndef _OPENMP
#error \
    "quorlith's sort engine needs OpenMP: compile with -fopenmp, or link the CMake target quorlith::sort_engine, which adds it"
#endif

#include <iterator>
#include <type_traits>

namespace internal {

namespace requirements {

// Fails to compile, with a message naming what is missing, unless RandomIt is a random-access
// iterator to copyable elements that can be written through it. Comparators are called, not
// checked: a wrong one fails where it is first called.
template <class RandomIt>
constexpr bool check_sortable() {
  using element = typename std::iterator_traits<RandomIt>::value_type;
  static_assert(std::is_base_of_v<std::random_access_iterator_tag,
                                  typename std::iterator_traits<RandomIt>::iterator_category>,
                "quorlith's sort engine needs random-access iterators");
  static_assert(std::is_copy_constructible_v<element> && std::is_copy_assignable_v<element>,
                "quorlith's sort engine needs copyable elements (copy construction and copy "
                "assignment); move-only elements are not supported");
  static_assert(
      std::is_assignable_v<typename std::iterator_traits<RandomIt>::reference, const element&>,
      "quorlith's sort engine sorts in place: pass iterators to a mutable range, not "
      "const iterators");
  return true;
}

// As check_sortable, for quorlith's own entries, which also take elements that can only be moved
// (move construction and move assignment).
template <class RandomIt>
constexpr bool check_movable_sortable() {
  using element = typename std::iterator_traits<RandomIt>::value_type;
  static_assert(std::is_base_of_v<std::random_access_iterator_tag,
                                  typename std::iterator_traits<RandomIt>::iterator_category>,
                "quorlith::sort needs random-access iterators");
  static_assert(std::is_move_constructible_v<element> && std::is_move_assignable_v<element>,
                "quorlith::sort needs elements that can be moved (move construction and move "
                "assignment)");
  static_assert(std::is_assignable_v<typename std::iterator_traits<RandomIt>::reference, element&&>,
                "quorlith::sort sorts in place: pass iterators to a mutable range, not const "
                "iterators");
  return true;
}

}  // namespace requirements

}  // namespace internal
