// SPDX-License-Identifier: MIT
// The order that quorlith::sort_by_key sorts by: elements compared by what a key function makes
// of them, with operator<.
#pragma once

#include <utility>

namespace quorlith {
namespace detail {
namespace key_order {

// Orders a before b when key(a) < key(b). Holds its own copy of the key function, so that every
// thread's copy of the comparator holds one; the key is made afresh at every comparison.
template <class Key>
struct by_key {
  Key key;
  template <class T>
  bool operator()(const T& a, const T& b) {
    return key(a) < key(b);
  }
};

}  // namespace key_order
}  // namespace detail
}  // namespace quorlith
