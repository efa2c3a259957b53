// SPDX-License-Identifier: MIT
// A bound on a test's wait for work that may hang: a slip in a shared loop can leave its team
// waiting forever, and the test should then fail with a message instead of reaching CTest's limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "fair_clock.hpp"

// While it lives, a watcher thread ends the process with status 1 and a message on stderr if the
// guard is not destroyed within the given time of the fair clock: the time a quiet machine and an
// unsanitised build would have given the guarded work. The limit is many times that work's time,
// so that only a hang reaches it, however loaded the machine.
class hang_guard {
 public:
  hang_guard(std::chrono::seconds limit, std::string what) : what_(std::move(what)) {
    try {
      watcher_ = std::thread([this, limit] {
        fair_clock::stopwatch fair;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_condition_.wait_for(lock, std::chrono::milliseconds(100),
                                         [this] { return done_; })) {
          if (fair.seconds() > static_cast<double>(limit.count())) {
            std::fprintf(stderr,
                         "\nFAILED: %s did not finish within %lld s of a quiet machine's time: "
                         "it hangs\n",
                         what_.c_str(), static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
          }
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare (a busy machine's thread limit): the guarded work runs unwatched, and
      // CTest's limit remains. The work itself is what the test checks, not the watcher.
    }
  }
  hang_guard(const hang_guard&) = delete;
  hang_guard& operator=(const hang_guard&) = delete;
  ~hang_guard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_condition_.notify_one();
    if (watcher_.joinable()) watcher_.join();
  }

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_condition_;
  bool done_ = false;
  std::thread watcher_;  // started in the constructor, once the members it uses exist
};
