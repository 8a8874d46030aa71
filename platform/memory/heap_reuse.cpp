#include "platform/memory/heap_reuse.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qvr {

void KeepFreedHeapForReuse()
{
#if defined(__GLIBC__)
    // Setting the trim threshold fixes the mapping threshold as well (it no
    // longer grows by itself), so that is raised too: blocks below it come
    // from the heap and are kept, larger ones are mapped and given back.
    constexpr int kKeptBytes = 64 * 1024 * 1024;
    constexpr int kMappedFrom = 16 * 1024 * 1024;
    mallopt(M_TRIM_THRESHOLD, kKeptBytes);
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
#endif
}

}  // namespace qvr
