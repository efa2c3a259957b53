// SPDX-License-Identifier: MIT
// The program's names need OpenMP (their regions and tasks are their design); quorlith::sort's
// entries alone build without it, on the calling thread. A build without -fopenmp that includes
// the program's names reads this one plain message instead of an error deep inside them.
#pragma once

#ifndef _OPENMP
#error \
    "quorlith's sort engine needs OpenMP: compile with -fopenmp, or link the CMake target quorlith::sort_engine, which adds it"
#endif
