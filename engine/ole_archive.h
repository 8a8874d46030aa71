// Little-endian reads and writes of the embedded objects' stored data: the
// item archive (through the framework archive) and the streams of an
// object's storage (from bytes). Every read is checked against what is
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fs/framework_file.h"

namespace rqrc::ole {

// An unsigned integer of sizeof(T) bytes from the archive; throws
// CArchiveException::endOfFile when the archive ends first.
template <class T>
T readLe(CArchive& ar)
{
    unsigned char b[sizeof(T)];
    if (ar.Read(b, sizeof b) != sizeof b)
        throw CArchiveException(CArchiveException::endOfFile);
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<T>(v | static_cast<T>(b[i]) << (8 * i));
    return v;
}

template <class T>
void writeLe(CArchive& ar, T v)
{
    unsigned char b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
    ar.Write(b, sizeof b);
}

// A cursor over bytes that refuses to read past their end.
class ByteReader {
public:
    ByteReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

    std::size_t Remaining() const { return m_size - m_at; }
    std::size_t Position() const { return m_at; }
    const unsigned char* Here() const { return m_data + m_at; }

    // false, with the position unchanged, when fewer bytes remain.
    template <class T>
    bool Read(T* out)
    {
        if (Remaining() < sizeof(T))
            return false;
        T v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v = static_cast<T>(v | static_cast<T>(m_data[m_at + i]) << (8 * i));
        m_at += sizeof(T);
        *out = v;
        return true;
    }
    bool Bytes(std::size_t n, std::string* out)
    {
        if (Remaining() < n)
            return false;
        out->assign(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return true;
    }
    bool Skip(std::size_t n)
    {
        if (Remaining() < n)
            return false;
        m_at += n;
        return true;
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

}  // namespace rqrc::ole
