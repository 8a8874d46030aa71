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
    // Setting the trim threshold fixes the mapping threshold as well (it no
    // longer grows by itself), so that is raised too, to the most glibc
    // takes: the PDF writer's page and compressor buffers (16 MiB each)
    // come from the heap and are kept; larger blocks are mapped and given
    // back.
    constexpr int kKeptBytes = 64 * 1024 * 1024;
    constexpr int kMappedFrom = 32 * 1024 * 1024;
    mallopt(M_TRIM_THRESHOLD, kKeptBytes);
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
#endif
}

}  // namespace qvr
