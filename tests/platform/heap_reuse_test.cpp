// The program heap keeps what the PDF writer frees for every page.
#include "platform/memory/heap_reuse.h"

#include <gtest/gtest.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <cstdlib>
#include <cstring>

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
TEST(HeapReuse, WriterSizedBuffersComeFromTheHeapAndStayForTheNextPage)
{
    qvr::KeepFreedHeapForReuse();
    // About the size of the PDF writer's page and compressor buffers.
    constexpr std::size_t kBuffer = 16 * 1024 * 1024 + 64;
    const struct mallinfo2 before = mallinfo2();
    void* block = std::malloc(kBuffer);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBuffer);
    const struct mallinfo2 taken = mallinfo2();
    EXPECT_EQ(taken.hblks, before.hblks) << "a writer buffer was mapped on its own";
    std::free(block);
    const struct mallinfo2 freed = mallinfo2();
    EXPECT_GE(freed.fordblks, kBuffer) << "the freed buffer went back to the system";
}
#endif

}  // namespace
