// The page background image of the page view: a BMP or JPEG file named by
// a report, kept decoded between paints. A file is decoded again only
// when its path, modification time or size changes. The name comes from
// the report, so only a regular file of at most kMaxBytes is read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "render/bitmap.h"

namespace qvr {

class BackgroundImage {
public:
    static constexpr std::int64_t kMaxBytes = 64LL << 20;

    // The image of the file at path (code page), decoded at most once per
    // state of the file; null (and the image emptied) for a missing,
    // irregular, too large or unreadable file.
    CRQcBMP* Load(const char* path);
    // Forgets the image.
    void Clear();
    // How many times a file has been decoded.
    int DecodeCount() const { return m_decodes; }

private:
    CRQcBMP m_image;
    std::string m_path;
    std::int64_t m_mtimeNs = 0;
    std::int64_t m_size = -1;
    bool m_loaded = false;
    int m_decodes = 0;
};

}  // namespace qvr
