// SPDX-License-Identifier: MIT
// What the engine asks of its arguments, checked where a user calls it, so that a
// mistake reads as one plain message instead of an error deep inside the engine's templates.
#pragma once

#include <climits>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

namespace quorlith {
namespace detail {

namespace requirements {

// Fails to compile, with a message naming what is missing, unless RandomIt is a random-access
// iterator to elements that can be moved and written through it: what quorlith's own entries
// ask. Comparators are called, not checked: a wrong one fails where it is first called.
template <class RandomIt>
constexpr bool check_movable_sortable() {
  using element = typename std::iterator_traits<RandomIt>::value_type;
  static_assert(std::is_base_of_v<std::random_access_iterator_tag,
                                  typename std::iterator_traits<RandomIt>::iterator_category>,
                "quorlith's sort engine needs random-access iterators");
  static_assert(std::is_move_constructible_v<element> && std::is_move_assignable_v<element>,
                "quorlith's sort engine needs elements that can be moved (move construction and "
                "move assignment)");
  static_assert(std::is_assignable_v<typename std::iterator_traits<RandomIt>::reference, element&&>,
                "quorlith's sort engine sorts in place: pass iterators to a mutable range, not "
                "const iterators");
  // The samplesort moves elements between the range and a buffer of elements by their
  // addresses, which a proxy reference (std::vector<bool>'s) does not have.
  static_assert(std::is_lvalue_reference_v<typename std::iterator_traits<RandomIt>::reference>,
                "quorlith's sort engine needs iterators whose reference is an element& "
                "(std::vector<bool> and other proxy iterators are not sorted: sort their values "
                "in a std::vector<char> or count them)");
  return true;
}

// As check_movable_sortable, and copyable elements besides: what the program's own names ask,
// whose swaps are made of copies where moves may throw.
template <class RandomIt>
constexpr bool check_sortable() {
  using element = typename std::iterator_traits<RandomIt>::value_type;
  static_assert(check_movable_sortable<RandomIt>());
  static_assert(std::is_copy_constructible_v<element> && std::is_copy_assignable_v<element>,
                "quorlith's sort engine needs copyable elements (copy construction and copy "
                "assignment) here; quorlith::sort also takes move-only elements");
  return true;
}

// The team a caller asks for, of any integral type, as the entries' int: 0 or less stays the
// default team (0), and a count above INT_MAX asks for INT_MAX, which the entry caps anyway.
// Fails to compile for a type that is not integral (or is bool).
template <class Threads>
constexpr int team_request(Threads threads) {
  static_assert(std::is_integral_v<Threads> && !std::is_same_v<Threads, bool>,
                "quorlith's entries take a thread count of an integral type");
  if constexpr (std::is_signed_v<Threads>) {
    if (threads <= 0) return 0;
  } else {
    if (threads == 0) return 0;
  }
  return static_cast<std::uintmax_t>(threads) > static_cast<std::uintmax_t>(INT_MAX)
             ? INT_MAX
             : static_cast<int>(threads);
}

// True for what the range overloads take: anything whose begin and end std::begin and std::end
// find (a container, an array, a view), and no iterator, so that a call with two iterators never
// reads as a range.
template <class Range, class = void>
struct is_range : std::false_type {};
template <class Range>
struct is_range<Range, std::void_t<decltype(std::begin(std::declval<Range&>())),
                                   decltype(std::end(std::declval<Range&>()))>> : std::true_type {};
template <class Range>
constexpr bool is_range_v = is_range<std::remove_reference_t<Range>>::value;

}  // namespace requirements

}  // namespace detail
}  // namespace quorlith
