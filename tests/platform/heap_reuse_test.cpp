// The program heap keeps what the PDF writers free for every page.
#include "platform/memory/heap_reuse.h"

#include <gtest/gtest.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVR_HEAP_IS_SANITIZERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QVR_HEAP_IS_SANITIZERS 1
#endif

// The sanitizer's allocator takes no glibc settings.
#if defined(__GLIBC__) && !defined(QVR_HEAP_IS_SANITIZERS)
// A block about the size of the PDF writer's page and compressor buffers
// comes from the heap, not a mapping of its own, and stays in the heap
// once freed.
void takeAndFree(bool* mapped, bool* kept)
{
    constexpr std::size_t kBuffer = 16 * 1024 * 1024 + 64;
    const struct mallinfo2 before = mallinfo2();
    void* block = std::malloc(kBuffer);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBuffer);
    *mapped = mallinfo2().hblks != before.hblks;
    std::free(block);
    *kept = mallinfo2().fordblks >= kBuffer;
}

TEST(HeapReuse, WriterSizedBuffersComeFromTheHeapAndStayForTheNextPage)
{
    qvr::KeepFreedHeapForReuse();
    bool mapped = true, kept = false;
    takeAndFree(&mapped, &kept);
    EXPECT_FALSE(mapped) << "a writer buffer was mapped on its own";
    EXPECT_TRUE(kept) << "the freed buffer went back to the system";
    // The writers are threads of their own, with heaps of their own.
    std::thread([&] { takeAndFree(&mapped, &kept); }).join();
    EXPECT_FALSE(mapped) << "on a thread";
    EXPECT_TRUE(kept) << "on a thread";
}
#endif

}  // namespace
