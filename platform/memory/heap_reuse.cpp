#include "platform/memory/heap_reuse.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qvr {

void KeepFreedHeapForReuse()
{
#if defined(__GLIBC__)
    constexpr int kKeptBytes = 64 * 1024 * 1024;
    mallopt(M_TRIM_THRESHOLD, kKeptBytes);
#endif
}

}  // namespace qvr
