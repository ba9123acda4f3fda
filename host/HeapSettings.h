#pragma once

// How the process's heap gives memory back to the system: set by the
// launcher before anything allocates much, and by the benchmarks that measure
// what the app pays for it.
#include <malloc.h>

namespace HeapSettings
{

inline void apply()
{
    // glibc raises its mmap threshold to the size of each large block freed (a
    // texture, an image, a font), up to 32 MiB; blocks below it are then taken
    // from the heap and, once freed, stay resident. A fixed threshold (glibc's
    // default) gives them back to the system when they are freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Memory at the top of the heap that is kept when the heap shrinks. At
    // glibc's 128 KiB, opening a chat of a few hundred messages took its list
    // from fresh pages each time (the request above the threshold is served
    // from the top only when the top has room) and gave them back when it
    // closed: about 600 page faults per open. One MiB keeps that room for
    // about 0.1 MB more resident memory at idle.
    mallopt(M_TOP_PAD, 1024 * 1024);
}

} // namespace HeapSettings
