#include "platform/memory/heap_reuse.h"

// <malloc.h> comes first: it brings glibc's <features.h>, which is what
// defines __GLIBC__.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace qvr {

void KeepFreedHeapForReuse()
{
#if defined(__GLIBC__)
    // The mapping threshold goes first: setting either threshold fixes the
    // other where it stands (it no longer follows the blocks freed), so a
    // trim threshold set alone would leave every block from 128 KiB up
    // mapped. 32 MiB is above the PDF writer's page and compressor buffers
    // (16 MiB each), which then come from the heap and are kept.
    constexpr int kMappedFrom = 32 * 1024 * 1024;
    constexpr int kKeptBytes = 64 * 1024 * 1024;
    if (mallopt(M_MMAP_THRESHOLD, kMappedFrom) == 1)
        mallopt(M_TRIM_THRESHOLD, kKeptBytes);
#endif
}

}  // namespace qvr
