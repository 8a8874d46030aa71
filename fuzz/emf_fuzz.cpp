// Fuzz target: CRQcMETA on arbitrary bytes as an enhanced metafile,
// played as metafile_fuzz.h says.
#include <cstddef>
#include <cstdint>

#include "fuzz/metafile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CRQcMETA meta;
    if (meta.LoadEnhanced(data, size))
        playFuzzedMetafile(meta);
    return 0;
}
