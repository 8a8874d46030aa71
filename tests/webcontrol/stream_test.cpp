// The web control's streams, URL kinds, temporary names, downloads (from
// the tests' HTTP server on 127.0.0.1, which also serves error pages and a
// response that stalls) and registration in the registry emulation.
#include "webcontrol/stream.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/net/url_transfer.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "support/http_test_server.h"
#include "support/python_server.h"
#include "support/temp_dir.h"
#include "webcontrol/attr.h"
#include "webcontrol/download.h"
#include "webcontrol/print_dialog.h"
#include "webcontrol/registration.h"
#include "webcontrol/temp_name.h"

namespace {

const bool kCodePage = (setenv("QVR_CODEPAGE", "CP932", 1), true);

std::u16string U16(const std::string& utf8) { return qvr::utf8ToUtf16(utf8); }

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(QvrfpStream, MemoryGrowsAndReadsBack)
{
    QvrfpStream s;
    EXPECT_EQ(s.GetKind(), QvrfpStream::kMemory);
    EXPECT_EQ(s.GetData(), nullptr);
    ASSERT_EQ(s.Write("hello world", 11), 1);
    EXPECT_EQ(s.GetSize(), 11);
    EXPECT_EQ(s.Tell(), 11);
    ASSERT_EQ(s.Seek(6), 1);
    ASSERT_EQ(s.Write("WORLD!", 6), 1);  // past the end: the size grows
    EXPECT_EQ(s.GetSize(), 12);
    EXPECT_EQ(std::string(static_cast<const char*>(s.GetData()), 12), "hello WORLD!");

    // Positions count from the base.
    ASSERT_EQ(s.Seek(6), 1);
    s.SetBase(-1);
    EXPECT_EQ(s.GetBase(), 6);
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.GetSize(), 6);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 2, 4), 3);
    EXPECT_EQ(std::string(buf, 6), "WORLD!");
    EXPECT_EQ(s.Read(buf, 1, 1), -1);  // nothing left in memory
    EXPECT_EQ(s.Seek(7), 0);
    ASSERT_EQ(s.Seek(0), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(s.Peek(5)), 5), "WORLD");
    EXPECT_EQ(s.Peek(2), nullptr);

    QvrfpStream copy;
    ASSERT_EQ(s.Seek(0), 1);
    ASSERT_EQ(copy.CopyFrom(s, -1), 1);  // the source's whole size
    ASSERT_EQ(s.Seek(1), 1);
    ASSERT_EQ(copy.CopyFrom(s, 5), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(copy.GetData()), 11), "WORLD!ORLD!");
    EXPECT_EQ(s.Tell(), 1);  // the source's position is restored
    EXPECT_EQ(copy.CopyFrom(s, -1), 0);  // from 1, the whole size is a short read
    EXPECT_EQ(s.Tell(), 1);

    s.Close(1);
    EXPECT_EQ(s.GetSize(), 0);
}

TEST(QvrfpStream, CallersBufferIsReadOnly)
{
    QvrfpStream s;
    EXPECT_EQ(s.OpenBuffer(nullptr, 3), 0);
    EXPECT_EQ(s.OpenBuffer("abc", 0), 0);
    ASSERT_EQ(s.OpenBuffer("abcdef", 6), 1);
    EXPECT_FALSE(s.IsWritable());
    EXPECT_EQ(s.Write("x", 1), 0);
    char buf[4];
    EXPECT_EQ(s.Read(buf, 4, 2), 1);
    EXPECT_EQ(s.Read(buf, 4, 1), -1);
    EXPECT_EQ(s.Read(buf, 2, 1), 1);
    QvrfpStream target;
    EXPECT_EQ(s.CopyFrom(target, 1), 0);
}

TEST(QvrfpStream, FilesMustExistAndBeRegular)
{
    qvr::testsupport::TempDir dir("qvrfp_file_");
    const std::string path = dir.file("data.bin", std::string("0123456789"));
    QvrfpStream s;
    EXPECT_EQ(s.Open(U16(path + ".missing").c_str(), 0), 0);
    EXPECT_EQ(s.Open(U16(dir.path()).c_str(), 0), 0);
    EXPECT_EQ(s.Open(u"/dev/zero", 0), 0);
    // A named pipe with no writer is refused, not waited on.
    const std::string fifo = dir.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(s.Open(U16(fifo).c_str(), 0), 0);
    EXPECT_EQ(s.Open(U16(fifo).c_str(), 1), 0);
    EXPECT_EQ(s.Open(u"", 0), 0);
    ASSERT_EQ(s.Open(U16(path).c_str(), 0, 4), 1);
    EXPECT_EQ(s.GetKind(), QvrfpStream::kFile);
    EXPECT_FALSE(s.IsWritable());
    EXPECT_EQ(s.GetSize(), 6);
    char buf[16] = {};
    EXPECT_EQ(s.Read(buf, 4, 4), 1);  // whole items only
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(s.Read(buf, 1, 1), 0);
    EXPECT_EQ(s.Peek(1), nullptr);
    EXPECT_EQ(s.Write("x", 1), 0);

    ASSERT_EQ(s.Open(U16(path).c_str(), 1), 1);
    ASSERT_EQ(s.Seek(8), 1);
    ASSERT_EQ(s.Write("AB", 2), 1);
    s.Close();
    EXPECT_EQ(ReadFile(path), "01234567AB");
}

// Read system calls this process has made (the kernel's own count).
long long ReadCalls()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value)
        if (name == "syscr:")
            return value;
    return -1;
}

// A file is read in blocks: an information file of a megabyte read byte
// by byte, as its reader does, costs a few dozen system calls, not one a
// byte; reads, writes and moves mixed keep their places.
TEST(QvrfpStream, FilesAreReadInBlocks)
{
    qvr::testsupport::TempDir dir("qvrfp_blocks_");
    QvrfpAttrList list;
    for (int i = 0; i < 4000; ++i) {
        QvrfpAttr* set = list.Insert();
        set->SetS(1, std::u16string(100, u'a' + i % 26).c_str());
        set->SetI(7, i);
    }
    QvrfpStream out;
    ASSERT_EQ(list.Write(out), 1);
    const std::string path =
        dir.file("info.bin", std::string(static_cast<const char*>(out.GetData()), out.GetSize()));
    ASSERT_GT(out.GetSize(), 800000);
    QvrfpStream in;
    ASSERT_EQ(in.Open(U16(path).c_str(), 0), 1);
    QvrfpAttrList back;
    const long long before = ReadCalls();
    ASSERT_GE(before, 0);
    ASSERT_EQ(back.Read(in), 1);
    EXPECT_LT(ReadCalls() - before, 200);
    ASSERT_EQ(back.Count(), 4000);
    std::int32_t v = 0;
    EXPECT_EQ(back.At(3999)->GetI(7, &v), 0);
    EXPECT_EQ(v, 3999);

    const std::string small = dir.file("mixed.bin", std::string("0123456789"));
    QvrfpStream s;
    ASSERT_EQ(s.Open(U16(small).c_str(), 1), 1);
    char buf[8] = {};
    ASSERT_EQ(s.Read(buf, 1, 2), 2);
    EXPECT_EQ(s.Tell(), 2);
    EXPECT_EQ(s.GetSize(), 10);
    ASSERT_EQ(s.Write("ab", 2), 1);  // at the position, not after what was read ahead
    EXPECT_EQ(s.Tell(), 4);
    ASSERT_EQ(s.Read(buf, 1, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "45");
    ASSERT_EQ(s.Seek(1), 1);
    ASSERT_EQ(s.Read(buf, 1, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "1ab");
    ASSERT_EQ(s.Truncate(), 1);
    s.Close();
    EXPECT_EQ(ReadFile(small), "01ab");
}

// The hexadecimal form of the bytes 0x41 0x0A is the text "410a".
TEST(QvrfpHexStream, BytesBecomeLowercaseDigits)
{
    QvrfpHexStream hex;
    ASSERT_EQ(hex.Write("\x41\x0A", 2), 1);
    EXPECT_EQ(hex.Text(), u"410a");
    const unsigned char all[] = {0x00, 0x7F, 0x80, 0xFF};
    ASSERT_EQ(hex.Write(all, 4), 1);
    EXPECT_EQ(hex.Text(), u"410a007f80ff");
    EXPECT_EQ(hex.Tell(), 6);
    EXPECT_EQ(hex.GetSize(), 6);
    EXPECT_EQ(hex.Peek(1), nullptr);
    ASSERT_EQ(hex.Seek(2), 1);
    hex.SetBase(-1);
    EXPECT_EQ(hex.GetBase(), 2);
    unsigned char back[4] = {};
    EXPECT_EQ(hex.Read(back, 1, 8), 4);
    EXPECT_EQ(std::memcmp(back, all, 4), 0);
    EXPECT_EQ(hex.Read(back, 1, 1), -1);
}

TEST(ClassifyUrl, PrefixesCompareWithExactCase)
{
    struct Case {
        const char16_t* text;
        int kind;
    } cases[] = {
        {nullptr, kUrlNone}, {u"", kUrlNone},
        {u"http://h/x", kUrlHttp}, {u"https://h/x", kUrlHttp}, {u"ftp://h/x", kUrlFtp},
        {u"file:///tmp/x", kUrlFile}, {u"HTTP://h/x", kUrlPath}, {u"Ftp://h", kUrlPath},
        {u"http:/h", kUrlPath}, {u"C:\\data\\x.bin", kUrlPath},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyUrl(c.text), c.kind);
}

// ---- temporary names

timespec FixedClock()
{
    return timespec{1700000000, 123456789};
}

TEST(MakeUniqueTempFile, NamesFromOneMillisecondCountUp)
{
    qvr::testsupport::TempDir dir("qvrfp_tmp_");
    qvrfp_testing::SetTempNameClock(FixedClock);
    char first[300], second[300];
    const int a = MakeUniqueTempFile(first, sizeof first, "pre", dir.path().c_str(), ".dat");
    const int b = MakeUniqueTempFile(second, sizeof second, "pre", (dir.path() + "/").c_str(), nullptr);
    qvrfp_testing::SetTempNameClock(nullptr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    close(a);
    close(b);
    // The local time of the fixed clock, as the C library gives it.
    std::tm local{};
    const time_t t = 1700000000;
    localtime_r(&t, &local);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d123", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string tid = std::to_string(gettid());
    EXPECT_EQ(std::string(first), dir.path() + "/pre_" + stamp + "_00_" + std::string(4 - std::min<std::size_t>(4, tid.size()), '0') + tid + ".dat");
    EXPECT_EQ(std::string(second).substr(dir.path().size()), "/pre_" + std::string(stamp) + "_01_" + std::string(4 - std::min<std::size_t>(4, tid.size()), '0') + tid + ".tmp");
    struct stat st;
    ASSERT_EQ(stat(first, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Short buffers, names that do not fit, and folders that do not exist
    // give no file.
    char small[259];
    EXPECT_EQ(MakeUniqueTempFile(small, sizeof small, "p", dir.path().c_str(), nullptr), -1);
    EXPECT_EQ(MakeUniqueTempFile(nullptr, 300, "p", dir.path().c_str(), nullptr), -1);
    const std::string longFolder = dir.path() + "/" + std::string(250, 'd');
    char name[300];
    EXPECT_EQ(MakeUniqueTempFile(name, sizeof name, "p", longFolder.c_str(), nullptr), -1);
    EXPECT_EQ(MakeUniqueTempFile(name, sizeof name, "", (dir.path() + "/none").c_str(), nullptr), -1);
    ASSERT_GE(MakeUniqueTempFile(name, sizeof name, "", dir.path().c_str(), nullptr), 0);
    EXPECT_NE(std::string(name).find("/tmp_"), std::string::npos);
}

TEST(MakeTempFileName, MakesAnEmptyFileInTheTemporaryFolder)
{
    qvr::testsupport::TempDir dir("qvrfp_tmpdir_");
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    QvrfpWStr name;
    const char16_t* made = MakeTempFileName(&name);
    old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
    ASSERT_NE(made, nullptr);
    const std::string path = qvr::utf16ToUtf8(name.str());
    EXPECT_EQ(path.rfind(dir.path() + "/qvr2000_", 0), 0u) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// ---- downloads

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                              "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"})
            unsetenv(v);
        std::filesystem::create_directories(dir_.path() + "/www");
        std::filesystem::create_directories(dir_.path() + "/tmp");
        setenv("TMPDIR", (dir_.path() + "/tmp").c_str(), 1);
        std::mt19937 rng(7);
        body_.resize(300000);
        for (char& c : body_)
            c = static_cast<char>(rng());
        dir_.file("www/data.bin", body_);
        ASSERT_TRUE(server_.Start(dir_.file("server.py", std::string(qvr::testsupport::kHttpTestServer)),
                                  {dir_.path() + "/www", dir_.path() + "/requests.log"}));
    }
    void TearDown() override
    {
        qvr::net::testing::setTransferTimeouts(0, 0);
        qvr::net::testing::setTransferLimits(0, 0);
        unsetenv("TMPDIR");
    }
    std::u16string Url(const std::string& path) const
    {
        return U16("http://127.0.0.1:" + std::to_string(server_.port()) + path);
    }
    std::size_t TempFiles() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path() + "/tmp"))
            ++n;
        return n;
    }

    qvr::testsupport::TempDir dir_{"qvrfp_dl_"};
    qvr::testsupport::PythonServer server_;
    std::string body_;
};

TEST_F(DownloadTest, BytesArriveWhole)
{
    QvrfpStream memory;
    QvrfpWStr error;
    ASSERT_EQ(DownloadToStream(Url("/f/data.bin").c_str(), &memory, &error), 1) << qvr::utf16ToUtf8(error.str());
    ASSERT_EQ(memory.GetSize(), static_cast<int>(body_.size()));
    EXPECT_EQ(std::memcmp(memory.GetData(), body_.data(), body_.size()), 0);

    // Into an existing file, which ends where the data ends.
    const std::string file = dir_.file("out.bin", std::string(400000, 'z'));
    ASSERT_EQ(DownloadToFile(Url("/f/data.bin").c_str(), U16(file).c_str()), 1);
    EXPECT_EQ(ReadFile(file), body_);
    EXPECT_EQ(DownloadToFile(Url("/f/data.bin").c_str(), U16(file + ".none").c_str()), 0);

    // Local paths and file URLs are copied.
    QvrfpStream local, fileUrl;
    ASSERT_EQ(DownloadToStream(U16(file).c_str(), &local), 1);
    EXPECT_EQ(local.GetSize(), static_cast<int>(body_.size()));
    ASSERT_EQ(DownloadToStream(U16("file://" + file).c_str(), &fileUrl), 1);
    EXPECT_EQ(fileUrl.GetSize(), static_cast<int>(body_.size()));

    QvrfpStream readOnly;
    readOnly.OpenBuffer("x", 1);
    EXPECT_EQ(DownloadToStream(Url("/f/data.bin").c_str(), &readOnly), 0);
    EXPECT_EQ(DownloadToStream(u"", &memory), 0);
}

TEST_F(DownloadTest, ErrorStatusesFail)
{
    for (const char* path : {"/f/missing.bin", "/status/500"}) {
        QvrfpStream memory;
        QvrfpWStr error;
        EXPECT_EQ(DownloadToStream(Url(path).c_str(), &memory, &error), 0) << path;
        EXPECT_FALSE(error.IsEmpty()) << path;
    }
    QvrfpStream s;
    EXPECT_EQ(s.Open(Url("/f/missing.bin").c_str(), 0), 0);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(DownloadTest, AStallingServerIsGivenUp)
{
    qvr::net::testing::setTransferTimeouts(2, 2);
    QvrfpStream memory;
    QvrfpWStr error;
    EXPECT_EQ(DownloadToStream(Url("/slow").c_str(), &memory, &error), 0);
    EXPECT_FALSE(error.IsEmpty());
}

// A widget that repaints itself all the time and counts its paints.
class PaintCounter : public QWidget {
public:
    PaintCounter()
    {
        resize(50, 50);
        connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
        m_timer.start(20);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }

private:
    QTimer m_timer;
};

// Servers that trickle, never answer or send without end: opening an
// information file from them ends within its deadline (or at the cap),
// leaves nothing in the temporary folder, and the windows go on painting
// meanwhile; the print dialog's set-up fails with 3.
TEST_F(DownloadTest, HostileServersEndInTimeLeaveNothingAndTheWindowPaints)
{
    if (QApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt's runtime folder, which would otherwise land in TMPDIR.
        const std::string runtime = dir_.path() + "/runtime";
        ::mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        static int argc = 1;
        static char name[] = "webcontrol_stream_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    qvr::net::testing::setTransferLimits(2, 0);
    PaintCounter window;
    window.show();
    QApplication::processEvents();
    struct Case {
        const char* path;
        const char* error;  // part of the reason, or ""
    } cases[] = {{"/trickle", ""}, {"/stall", ""}, {"/endless", "exceeds 16777216 bytes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        window.paints = 0;
        QvrfpStream memory;
        QvrfpWStr error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(DownloadToStream(Url(c.path).c_str(), &memory, &error), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_NE(qvr::utf16ToUtf8(error.str()).find(c.error), std::string::npos) << qvr::utf16ToUtf8(error.str());
        EXPECT_LE(memory.GetSize(), 16 << 20);
        if (std::string(c.path) != "/endless") {
            EXPECT_GT(window.paints, 0);  // the wait went on painting
        }

        QvrfpStream s;
        EXPECT_EQ(s.Open(Url(c.path).c_str(), 0), 0);
        EXPECT_EQ(TempFiles(), 0u);
        QvrfpAttr result;
        EXPECT_EQ(QvrfpPrintDialogEx(&window, u"t", 1, 1, Url(c.path).c_str(), u"", u"", &result), 3);
        EXPECT_EQ(TempFiles(), 0u);
    }
    qvr::net::testing::setTransferLimits(0, 0);
}

TEST_F(DownloadTest, UrlStreamsReadATemporaryCopyThatGoesAway)
{
    QvrfpStream s;
    EXPECT_EQ(s.Open(Url("/f/data.bin").c_str(), 1), 0);  // never written to
    EXPECT_EQ(s.Open(U16("https://127.0.0.1:1/x").c_str(), 1), 0);
    ASSERT_EQ(s.Open(Url("/f/data.bin").c_str(), 0, 100), 1);
    EXPECT_EQ(s.GetKind(), QvrfpStream::kFile);
    EXPECT_FALSE(s.IsWritable());
    EXPECT_EQ(qvr::utf16ToUtf8(s.GetName()).rfind(dir_.path() + "/tmp/qvr2000_", 0), 0u);
    EXPECT_EQ(s.GetSize(), static_cast<int>(body_.size()) - 100);
    char buf[4];
    ASSERT_EQ(s.Read(buf, 1, 4), 4);
    EXPECT_EQ(std::memcmp(buf, body_.data() + 100, 4), 0);
    s.Close();
    EXPECT_EQ(TempFiles(), 0u);
}

// ---- registration

std::string RegString(const std::string& key, const char* name = nullptr)
{
    qvr::HKEY k;
    if (qvr::regOpenKey(qvr::HKEY_CLASSES_ROOT, key.c_str(), qvr::KEY_READ, &k) != qvr::ERROR_SUCCESS)
        return "<no key>";
    char buf[1024];
    std::uint32_t size = sizeof buf;
    const long r = qvr::regQueryValue(k, name, nullptr, buf, &size);
    qvr::regCloseKey(k);
    return r == qvr::ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

TEST(Registration, WritesTheClassAndItsCategoriesAndTakesThemAway)
{
    ASSERT_NE(std::getenv("QVR_REGISTRY_DIR"), nullptr);
    ASSERT_EQ(DllRegisterServer(), 0);
    const std::string cls = std::string("CLSID\\") + kQvrfpClassId;
    const std::string object = "Quorvel Report 2000 Preview Web Control Object";
    EXPECT_EQ(RegString(cls), object);
    EXPECT_EQ(RegString(cls + "\\ProgID"), "Qvrfp.Quorvel Report 2000 Preview Web Control.1");
    EXPECT_EQ(RegString(cls + "\\VersionIndependentProgID"), "Qvrfp.Quorvel Report 2000 Preview Web Control");
    EXPECT_EQ(RegString(cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(RegString(cls + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(RegString(cls + "\\TypeLib"), "{74F04535-5AF1-11D4-A7EA-5A3C7D91E2B0}");
    EXPECT_EQ(RegString("Qvrfp.Quorvel Report 2000 Preview Web Control"), object);
    EXPECT_EQ(RegString("Qvrfp.Quorvel Report 2000 Preview Web Control\\CurVer"),
              "Qvrfp.Quorvel Report 2000 Preview Web Control.1");
    EXPECT_EQ(RegString("Qvrfp.Quorvel Report 2000 Preview Web Control.1\\CLSID"), kQvrfpClassId);
    EXPECT_EQ(RegString("Interface\\{74F04536-5AF1-11D4-A7EA-5A3C7D91E2B0}"), "IQvrfp");
    EXPECT_EQ(RegString("Interface\\{74F04537-5AF1-11D4-A7EA-5A3C7D91E2B0}"), "DQvrfpEvents");
    EXPECT_EQ(RegString("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409"),
              "Controls that are safely scriptable");
    EXPECT_EQ(RegString("Component Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}", "409"),
              "Controls safely initializable from persistent data");
    EXPECT_EQ(RegString(cls + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"), "");

    ASSERT_EQ(DllUnregisterServer(), 0);
    EXPECT_EQ(RegString(cls), "<no key>");
    EXPECT_EQ(RegString("Qvrfp.Quorvel Report 2000 Preview Web Control"), "<no key>");
    EXPECT_EQ(RegString("Interface\\{74F04536-5AF1-11D4-A7EA-5A3C7D91E2B0}"), "<no key>");
    // The categories stay for other controls.
    EXPECT_EQ(RegString("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409"),
              "Controls that are safely scriptable");
}

}  // namespace
