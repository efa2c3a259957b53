// SPDX-License-Identifier: MIT
// The engine's version, and the project's: CMakeLists.txt reads it from here.
#pragma once

#define QUORLITH_SORT_ENGINE_VERSION_MAJOR 2
#define QUORLITH_SORT_ENGINE_VERSION_MINOR 1
#define QUORLITH_SORT_ENGINE_VERSION_PATCH 0
// major * 10000 + minor * 100 + patch, for comparisons in the preprocessor.
#define QUORLITH_SORT_ENGINE_VERSION                                                       \
  (QUORLITH_SORT_ENGINE_VERSION_MAJOR * 10000 + QUORLITH_SORT_ENGINE_VERSION_MINOR * 100 + \
   QUORLITH_SORT_ENGINE_VERSION_PATCH)
