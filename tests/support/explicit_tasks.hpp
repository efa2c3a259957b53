// SPDX-License-Identifier: MIT
// A count of the explicit OpenMP tasks the process makes, through the runtime's tool interface
// (OMPT): libomp offers it, libgomp does not, so a test asks first whether the count is kept.
// Link explicit_tasks.cpp into the test executable: it defines the tool the runtime looks for.
#pragma once

#include <cstdint>

namespace explicit_tasks {

// Whether this build has the tool at all (not where the runtime's tool interface serves another
// tool, as under ThreadSanitizer, nor where the runtime has none).
bool compiled();

// Whether the runtime has started the tool, so that made() counts. libomp starts it with its
// first tasks, not at its first region: ask after a sort that makes tasks.
bool counted();

// Explicit tasks created since the process began, on any thread.
std::int64_t made();

}  // namespace explicit_tasks
