// Fuzz target: CRQcMETA on arbitrary bytes as a Windows metafile (placeable or bare),
// played as metafile_fuzz.h says.
#include <cstddef>
#include <cstdint>

#include "fuzz/metafile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CRQcMETA meta;
    if (meta.LoadWindows(data, size))
        playFuzzedMetafile(meta);
    return 0;
}
