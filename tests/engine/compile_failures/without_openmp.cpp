// SPDX-License-Identifier: MIT
// Must not compile when built without OpenMP (it would fail at link time, or run sequentially).
#include <quorlith/sort_engine.hpp>

int main() {}
