// Fuzz target for the web control's binary attribute reader (sets and
// lists) and for the writer on whatever the reader built.
//
// Input: byte 0 selects the mode (bit 0: read a list instead of a set,
// bit 1: the data is hexadecimal text read through the hexadecimal
// stream); the rest is the data.
//
// Whatever a read that succeeded built writes, and the written bytes read
// back whole into a tree that writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webcontrol/attr.h"
#include "webcontrol/stream.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

template <class T>
std::string Written(const T& tree)
{
    QvrfpStream out;
    Require(tree.Write(out) == 1);
    const int n = out.GetSize();
    return n > 0 ? std::string(static_cast<const char*>(out.GetData()), static_cast<std::size_t>(n)) : std::string();
}

template <class T>
int ReadTree(T& tree, QvrfpStream& in);
template <>
int ReadTree(QvrfpAttr& tree, QvrfpStream& in) { return tree.Read(in, 1); }
template <>
int ReadTree(QvrfpAttrList& tree, QvrfpStream& in) { return tree.Read(in); }

template <class T>
void Check(QvrfpStream& in)
{
    T tree;
    if (ReadTree(tree, in) != 1)
        return;
    const std::string bytes = Written(tree);
    QvrfpStream again;
    Require(again.OpenBuffer(bytes.data(), static_cast<int>(bytes.size())) == 1);
    T back;
    Require(ReadTree(back, again) == 1);
    Require(Written(back) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    const unsigned mode = data[0];
    QvrfpHexStream hex;
    QvrfpStream plain;
    QvrfpStream* in = &plain;
    if (mode & 2) {
        // One text character per input byte.
        std::u16string text(reinterpret_cast<const char*>(data + 1), reinterpret_cast<const char*>(data + size));
        Require(hex.QvrfpStream::Write(text.data(), static_cast<int>(text.size() * sizeof(char16_t))) == 1);
        Require(hex.Seek(0) == 1);
        in = &hex;
    } else {
        Require(plain.OpenBuffer(data + 1, static_cast<int>(size - 1)) == 1);
    }
    if (mode & 1)
        Check<QvrfpAttrList>(*in);
    else
        Check<QvrfpAttr>(*in);
    return 0;
}
