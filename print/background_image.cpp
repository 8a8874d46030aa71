#include "print/background_image.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/fs/file_open.h"

namespace qvr {
namespace {

std::int64_t mtimeNs(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

void BackgroundImage::Clear()
{
    m_image.Init();
    m_path.clear();
    m_size = -1;
    m_mtimeNs = 0;
    m_loaded = false;
}

CRQcBMP* BackgroundImage::Load(const char* path)
{
    if (path == nullptr || *path == 0) {
        Clear();
        return nullptr;
    }
    const std::string os = osPathFromAnsi(path);
    struct stat st {};
    if (::stat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxBytes) {
        Clear();
        return nullptr;
    }
    if (m_path == path && m_mtimeNs == mtimeNs(st) && m_size == st.st_size)
        return m_loaded ? &m_image : nullptr;
    Clear();
    // Opened as a regular file only, so that a file replaced by a FIFO
    // since the check above is not waited on.
    std::FILE* file = openFileOs(os, "rb", kOpenRegularOnly);
    if (file == nullptr)
        return nullptr;
    struct stat opened {};
    std::vector<unsigned char> bytes;
    bool ok = ::fstat(fileno(file), &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size > 0 &&
              opened.st_size <= kMaxBytes;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(opened.st_size));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    // Remembered even when it does not decode, so that a broken file is
    // not read again at every paint.
    m_path = path;
    m_mtimeNs = ok ? mtimeNs(opened) : mtimeNs(st);
    m_size = ok ? opened.st_size : st.st_size;
    if (!ok)
        return nullptr;
    ++m_decodes;
    m_loaded = m_image.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 1) == 0;
    return m_loaded ? &m_image : nullptr;
}

}  // namespace qvr
