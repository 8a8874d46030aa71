// The QZ1 coder, checked against a decoder written independently in Python
// from the bit layout, and against hand-counted streams.
#include "core/lzss.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "platform/text/codepage.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The decoder written independently in Python from the bit layout; it
// prints the codes and checks that every match refers inside its block.
const std::string kPythonDecoder = QVR_TEST_FIXTURES "/../../support/qz1_decode.py";

class Lzss : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qvr_lzss_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static Bytes encode(const Bytes& in) {
        CRQcFPB src, dst;
        if (!in.empty()) {
            EXPECT_EQ(src.Write(in.data(), static_cast<int>(in.size())), 1);
        }
        CRQcLZSS coder;
        EXPECT_EQ(coder.Encode(&src, &dst), 1);
        unsigned char* p = dst.GetBuffer();
        return p ? Bytes(p, p + dst.GetBufferSize()) : Bytes();
    }
    static int decode(const Bytes& in, Bytes* out, CRQcLZSS* coder = nullptr) {
        CRQcFPB src, dst;
        src.AttachMemory(in.data(), static_cast<int>(in.size()));
        CRQcLZSS own;
        int r = (coder ? coder : &own)->Decode(&src, &dst);
        unsigned char* p = dst.GetBuffer();
        *out = p ? Bytes(p, p + dst.GetBufferSize()) : Bytes();
        return r;
    }
    // Runs the Python decoder; returns the expansion and fills the code list.
    Bytes pythonDecode(const Bytes& qz1, std::vector<std::string>* codes) {
        {
            std::ofstream f(dir_ / "in.qz1", std::ios::binary);
            f.write(reinterpret_cast<const char*>(qz1.data()), static_cast<std::streamsize>(qz1.size()));
        }
        std::string cmd = std::string(QVR_PYTHON) + " " + kPythonDecoder + " " +
                          (dir_ / "in.qz1").string() + " " + (dir_ / "out.bin").string() + " " +
                          (dir_ / "codes.txt").string();
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream f(dir_ / "out.bin", std::ios::binary);
        Bytes out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (codes) {
            codes->clear();
            std::ifstream c(dir_ / "codes.txt");
            for (std::string line; std::getline(c, line);) codes->push_back(line);
        }
        return out;
    }

    fs::path dir_;
};

Bytes textSample(std::size_t n) {
    std::string s;
    const char* words[] = {"売上", "伝票", "請求書 ", "合計,", "2026/12/19", "\r\n", "ABC", "株式会社", " "};
    std::mt19937 rng(7);
    while (s.size() < n * 2) s += words[rng() % 9];
    std::string ansi = qvr::utf8ToAnsi(s);
    ansi.resize(n);
    return Bytes(ansi.begin(), ansi.end());
}

Bytes randomSample(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>(rng() & 0xFF);
    return b;
}

TEST_F(Lzss, EmptyInputIsTheHeaderAlone) {
    Bytes qz = encode({});
    EXPECT_EQ(qz, (Bytes{'Q', 'Z', '1', 0, 0, 0, 0}));
    Bytes out;
    EXPECT_EQ(decode(qz, &out), 1);
    EXPECT_TRUE(out.empty());
}

TEST_F(Lzss, RunOfOneBlockIsOneByteAndSixtyFourMatches) {
    Bytes in(16384, 'x');
    Bytes qz = encode(in);
    // 9 + 63 * 23 + 23 + 7 bits = 1488 bits: exactly 186 bytes after the header.
    EXPECT_EQ(qz.size(), 7u + 186u);
    std::vector<std::string> codes;
    EXPECT_EQ(pythonDecode(qz, &codes), in);
    ASSERT_EQ(codes.size(), 65u);
    EXPECT_EQ(codes[0], "B 120");
    for (int i = 1; i <= 63; ++i) {
        int at = 1 + (i - 1) * 258;
        EXPECT_EQ(codes[i], "M 258 " + std::to_string(at - 1) + " " + std::to_string(at)) << i;
    }
    EXPECT_EQ(codes[64], "M 129 16254 16255");
}

TEST_F(Lzss, SecondBlockNeverRefersToTheFirst) {
    Bytes in = textSample(16385 + 5000);
    std::vector<std::string> codes;
    // The Python decoder asserts that no reference leaves its block.
    EXPECT_EQ(pythonDecode(encode(in), &codes), in);
}

TEST_F(Lzss, CompoundFileStartsWithE873) {
    Bytes in = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    Bytes qz = encode(in);
    ASSERT_GE(qz.size(), 9u);
    EXPECT_EQ(qz[7], 0xE8);
    EXPECT_EQ(qz[8], 0x73);
}

TEST_F(Lzss, RoundTripsThroughBothDecoders) {
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xFF}},
        {"three equal", {7, 7, 7}},
        {"text", textSample(100000)},
        {"random", randomSample(40000, 3)},
        {"block edge", textSample(16384)},
        {"block edge + 1", textSample(16385)},
        {"mixed", [] {
             Bytes b = textSample(30000);
             Bytes r = randomSample(30000, 9);
             b.insert(b.end(), r.begin(), r.end());
             b.insert(b.end(), 20000, 0);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes qz = encode(c.data);
        Bytes out;
        EXPECT_EQ(decode(qz, &out), 1);
        EXPECT_EQ(out, c.data);
        EXPECT_EQ(pythonDecode(qz, nullptr), c.data);
    }
}

TEST_F(Lzss, CorruptStreamsAreRefused) {
    Bytes good = encode(textSample(5000));
    auto with = [&](auto edit) {
        Bytes b = good;
        edit(b);
        return b;
    };
    // A hand-made stream: "QZ1", length 10, then a match (0) of length 3 at
    // position 0 before anything was produced.
    Bytes aheadRef = {'Q', 'Z', '1', 10, 0, 0, 0, 0x00, 0x00, 0x00, 0x00};
    // Byte 'a' then a match of 258 at position 0: more than the length 4.
    Bytes tooLong = {'Q', 'Z', '1', 4, 0, 0, 0, 0xB0, 0xBF, 0xC0, 0x00, 0x00};
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"bad magic", with([](Bytes& b) { b[2] = '2'; })},
        {"short header", Bytes{'Q', 'Z', '1', 1}},
        {"truncated", with([](Bytes& b) { b.resize(b.size() / 2); })},
        {"length beyond data", with([](Bytes& b) { b[6] = 0x7F; })},
        {"reference ahead", aheadRef},
        {"more than declared", tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_EQ(decode(c.data, &out), 0);
    }
    Bytes out;
    decode(with([](Bytes& b) { b[0] = 'X'; }), &out);
    EXPECT_TRUE(out.empty()) << "nothing is written for a foreign stream";
}

int stopAtOnce(int) { return 1; }

TEST_F(Lzss, HookStopsAfterTheFirstCode) {
    Bytes qz = encode(textSample(1000));
    CRQcLZSS coder;
    coder.SetProgressHook(stopAtOnce, 0);
    Bytes out;
    EXPECT_EQ(decode(qz, &out, &coder), 0);
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(Lzss, DecodeFileDeletesItsOutputOnFailure) {
    Bytes qz = encode(textSample(3000));
    qz.resize(qz.size() - 40);
    fs::path src = dir_ / "bad.qz1";
    fs::path dst = dir_ / "out.qvd";
    {
        std::ofstream f(src, std::ios::binary);
        f.write(reinterpret_cast<const char*>(qz.data()), static_cast<std::streamsize>(qz.size()));
    }
    CRQcLZSS coder;
    std::u16string s = qvr::utf8ToUtf16(src.string()), d = qvr::utf8ToUtf16(dst.string());
    EXPECT_EQ(coder.DecodeFile(s.c_str(), d.c_str()), 0);
    EXPECT_FALSE(fs::exists(dst));

    Bytes whole = encode(textSample(3000));
    {
        std::ofstream f(src, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
    }
    EXPECT_EQ(coder.DecodeFile(s.c_str(), d.c_str()), 1);
    EXPECT_EQ(fs::file_size(dst), 3000u);
}

}  // namespace
