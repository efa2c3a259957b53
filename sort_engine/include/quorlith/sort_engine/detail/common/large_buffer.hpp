// SPDX-License-Identifier: MIT
// Storage for as many elements as a range holds, asked for without throwing, and offered to
// transparent huge pages when it is large: the samplesort's small pieces and the merges of runs
// move elements through such a buffer.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "tunables.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorlith {
namespace detail {
namespace large_buffer {

// A diagnostic of what only speed shows, for the benchmark's rows (compare_shapes), over every
// call: buffers that the kernel took the huge-page advice for. Added to once per buffer.
inline std::atomic<std::uint64_t> huge_page_advice_taken{0};

// Returns storage for n elements of type T, or null when it cannot be had; `bytes` and
// `alignment` are what the storage must be freed with.
template <class T>
T* allocate_elements(std::size_t n, std::size_t& bytes, std::size_t& alignment) noexcept {
  bytes = n * sizeof(T);
  alignment =
      alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? alignof(T) : __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  if (bytes >= tunables::huge_buffer_bytes) {
    alignment = std::max(alignment, tunables::huge_page_bytes);
    bytes = (bytes + alignment - 1) / alignment * alignment;
  }
  void* storage = ::operator new (bytes, std::align_val_t{alignment}, std::nothrow);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (storage != nullptr && bytes >= tunables::huge_buffer_bytes &&
      madvise(storage, bytes, MADV_HUGEPAGE) == 0) {  // advice only: without it, 4 KB pages
    huge_page_advice_taken.fetch_add(1, std::memory_order_relaxed);
  }
#endif
  return static_cast<T*>(storage);
}

// Raw places for n elements of type T, or none when they cannot be had. Its user constructs the
// places; once `built` is set every place holds an element, and all n are destroyed with it.
template <class T>
class places {
 public:
  explicit places(std::ptrdiff_t n) : n_(n) {
    data_ = allocate_elements<T>(static_cast<std::size_t>(n), bytes_, alignment_);
  }
  places(const places&) = delete;
  places& operator=(const places&) = delete;
  ~places() {
    if (data_ == nullptr) return;
    if (built) std::destroy(data_, data_ + n_);
    ::operator delete (data_, bytes_, std::align_val_t{alignment_});
  }
  bool available() const { return data_ != nullptr; }
  T* data() const { return data_; }

  bool built = false;

 private:
  std::ptrdiff_t n_;
  T* data_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t alignment_ = 0;
};

}  // namespace large_buffer
}  // namespace detail
}  // namespace quorlith
