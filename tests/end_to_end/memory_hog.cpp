// SPDX-License-Identifier: MIT
// Another process under the same memory limits as the program: takes HOG_BYTES of resident memory
// after HOG_DELAY_MS milliseconds, says "held", and keeps it until the file HOG_RELEASE_FILE
// exists (or a minute has passed).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main() {
  const char* bytes = std::getenv("HOG_BYTES");
  const char* delay = std::getenv("HOG_DELAY_MS");
  const char* release = std::getenv("HOG_RELEASE_FILE");
  if (bytes == nullptr || release == nullptr) return 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(delay ? std::atoi(delay) : 0));
  std::vector<char> held(std::strtoull(bytes, nullptr, 10));
  std::memset(held.data(), 1, held.size());  // every page resident
  std::printf("held\n");
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (access(release, F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return held[held.size() / 2] == 1 ? 0 : 3;
}
