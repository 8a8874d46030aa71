// URL kinds and downloads, against servers each test starts on 127.0.0.1
// (an ephemeral port) and stops again: Python's http.server with a handler
// that logs the request headers it gets and answers 200, 304, 404, slow
// responses, redirects and proxy requests; pyftpdlib for ftp; the same
// http server over TLS with certificates made by openssl for https.
#include "core/download.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/url_cache.h"
#include "platform/net/url_transfer.h"
#include "platform/registry/registry.h"
#include "support/http_test_server.h"
#include "support/python_server.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const bool kCodePage = (setenv("QVR_CODEPAGE", "CP932", 1), true);

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

const char* const kFtpServer = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
quiet = logging.getLogger('pyftpdlib')
quiet.addHandler(logging.NullHandler())
quiet.propagate = False
root, log_path = sys.argv[1], sys.argv[2]
authorizer = DummyAuthorizer()
authorizer.add_anonymous(root)
authorizer.add_user('alice', 'rightpw', root, perm='elr')

class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        with open(log_path, 'a') as f:
            f.write('CMD %s\n' % cmd)
        return FTPHandler.pre_process_command(self, line, cmd, arg)

Handler.authorizer = authorizer
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
)PY";

using Server = qvr::testsupport::PythonServer;

struct Request {
    std::string method;
    std::string path;
    bool proxied = false;
    std::map<std::string, std::string> headers;
    bool Has(const std::string& name) const { return headers.count(name) != 0; }
};

std::vector<Request> ReadLog(const std::string& path) {
    std::vector<Request> out;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("REQUEST ", 0) == 0) {
            Request r;
            std::istringstream words(line.substr(8));
            std::string flag;
            words >> r.method >> r.path >> flag;
            r.proxied = flag == "PROXIED";
            out.push_back(r);
        } else if (line.rfind("H ", 0) == 0 && !out.empty()) {
            std::size_t colon = line.find(": ");
            out.back().headers[line.substr(2, colon - 2)] = line.substr(colon + 2);
        }
    }
    return out;
}

// A port nothing listens on.
int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(s);
    return port;
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvr_dl_test_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        fs::create_directories(dir_ + "/www");
        fs::create_directories(dir_ + "/out");
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        for (const char* v : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                              "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"})
            unsetenv(v);
        qvr::net::testing::setTransferTimeouts(5, 2);
        qvr::net::testing::setTransferCaFile(nullptr);
        qvr::net::testing::setUrlCacheLimits(0, 0);
    }
    void TearDown() override {
        qvr::net::testing::setTransferTimeouts(0, 0);
        qvr::net::testing::setTransferLimits(0, 0);
        qvr::net::testing::setTransferCaFile(nullptr);
        qvr::net::testing::setUrlCacheLimits(0, 0);
        unsetenv("http_proxy");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Www(const std::string& name) const { return dir_ + "/www/" + name; }
    std::string Out(const std::string& name) const { return dir_ + "/out/" + name; }
    std::string Log() const { return dir_ + "/http.log"; }

    void StartHttp(const std::string& cert = "", const std::string& key = "") {
        WriteFile(Path("http_server.py"), qvr::testsupport::kHttpTestServer);
        std::vector<std::string> args = {dir_ + "/www", Log()};
        if (!cert.empty()) args.insert(args.end(), {cert, key});
        ASSERT_TRUE(http_.Start(Path("http_server.py"), args));
    }
    std::string Url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(http_.port()) + path;
    }
    // The requests the server saw for path, in order.
    std::vector<Request> RequestsFor(const std::string& path) const {
        std::vector<Request> out;
        for (const Request& r : ReadLog(Log()))
            if (r.path == path) out.push_back(r);
        return out;
    }
    std::size_t CacheCopies() const {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir_ + "/cache", ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().extension() == ".entry") ++n;
        return n;
    }

    std::string dir_;
    Server http_;
};

// ---------------------------------------------------------------------------

TEST(UrlType, KindsAndThePrefix) {
    struct Case {
        const char* name;
        int kind;
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"http://host/a.csv", 1},
        {"HTTPS://host/a.csv", 1},
        {"https:", 1},
        {"File:///tmp/a.csv", 2},
        {"ftp://host/a.csv", 3},
        {"FTP:x", 3},
        {"<DM0>http://host/a", 1},
        {"<DM9>https://host/a", 1},
        {"<DMx>file:///a", 2},
        {"<DM1>ftp://host/a", 3},
        {"<dm0>http://host/a", 0},   // the prefix is case-sensitive
        {"<DM0)http://host/a", 0},
        {"<DM>", 0},
        {"<DM0>", 0},
        {"http", 0},
        {"httpx://host", 0},
        {"gopher://host", 0},
        {"C:\\data\\a.csv", 0},
        {"/tmp/a.csv", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CRQcOBJ__GetUrlType(c.name), c.kind) << (c.name ? c.name : "null");
}

TEST(UrlText, CredentialsNeverAppear) {
    using qvr::net::urlWithoutCredentials;
    using qvr::net::withoutSecrets;
    EXPECT_EQ(urlWithoutCredentials("http://alice:pw@host:80/a?x@y"), "http://host:80/a?x@y");
    EXPECT_EQ(urlWithoutCredentials("ftp://bob@host/a"), "ftp://host/a");
    EXPECT_EQ(urlWithoutCredentials("http://host/p@q"), "http://host/p@q");
    EXPECT_EQ(urlWithoutCredentials("no url"), "no url");
    const std::string url = "ftp://alice:s%33cret@host/a";
    std::string text = withoutSecrets("failed: " + url + " as alice with s3cret, s%33cret", url);
    EXPECT_EQ(text.find("alice"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("s%33cret"), std::string::npos) << text;
    EXPECT_NE(text.find("ftp://host/a"), std::string::npos) << text;
    EXPECT_EQ(withoutSecrets("plain text", "http://host/"), "plain text");
}

TEST_F(DownloadTest, ArgumentsAndPlainPaths) {
    std::string www = Www("a.bin");
    WriteFile(www, "abc");
    std::string error = "old";
    EXPECT_EQ(CRQcOBJ__DownloadFile(www.c_str(), Out("x").c_str(), 1, &error), 0);  // not a URL
    EXPECT_EQ(CRQcOBJ__DownloadFile(nullptr, Out("x").c_str(), 1, nullptr), 0);
    EXPECT_EQ(CRQcOBJ__DownloadFile("", Out("x").c_str(), 1, nullptr), 0);
    EXPECT_EQ(CRQcOBJ__DownloadFile("file:///x", "", 1, nullptr), 0);
    EXPECT_EQ(CRQcOBJ__DownloadFile("file:///x", nullptr, 1, nullptr), 0);
    EXPECT_EQ(CRQcOBJ__DownloadInternet("http://127.0.0.1:1/", Out("x").c_str(), 0, &error), 0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(CRQcOBJ__DownloadInternet("http://127.0.0.1:1/", Out("x").c_str(), 7, nullptr), 0);
    EXPECT_EQ(CRQcOBJ__DownloadMoniker("no url", Out("x").c_str(), nullptr), -1);
    EXPECT_EQ(CRQcOBJ__DownloadMoniker(nullptr, Out("x").c_str(), nullptr), -1);
    EXPECT_EQ(CRQcOBJ__DownloadMoniker("file:///x", "", nullptr), -2);
    EXPECT_EQ(CRQcOBJ__DownloadMoniker(("file://" + www).c_str(), Path("no/dir/x").c_str(), nullptr), -4);
    EXPECT_FALSE(fs::exists(Out("x")));
}

TEST_F(DownloadTest, FileUrlsGoThroughTheMoniker) {
    const std::string bytes = RandomBytes(200000, 1);
    WriteFile(Www("data 1.bin"), bytes);
    // Whatever the mode, a file URL is copied as it is.
    for (int mode : {0, 1, 3, 6}) {
        std::string target = Out("f" + std::to_string(mode));
        ASSERT_EQ(CRQcOBJ__DownloadFile(("file://" + Www("data 1.bin")).c_str(), target.c_str(), mode, nullptr), 1);
        EXPECT_EQ(ReadFile(target), bytes);
    }
    ASSERT_EQ(CRQcOBJ__DownloadFile(("<DM0>FILE://" + Www("data%201.bin")).c_str(), Out("g").c_str(), 2, nullptr), 1);
    EXPECT_EQ(ReadFile(Out("g")), bytes);
    std::string error;
    EXPECT_EQ(CRQcOBJ__DownloadMoniker(("file://" + Www("missing.bin")).c_str(), Out("m").c_str(), &error), -5);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::exists(Out("m")));  // the moniker made its target first
    // The internet session does not serve file URLs.
    EXPECT_EQ(CRQcOBJ__DownloadInternet(("file://" + Www("data 1.bin")).c_str(), Out("n").c_str(), 1, &error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(Out("n")));
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(CRQcOBJ__DownloadMoniker(("file://" + Www("data 1.bin")).c_str(), "/dev/full", nullptr), -6);
    }
}

TEST_F(DownloadTest, EveryModeDeliversTheBytesAndSendsItsHeaders) {
    StartHttp();
    const std::string bytes = RandomBytes(300000, 2);
    struct Expect {
        int mode;
        bool noCache;       // Cache-Control and Pragma no-cache
        bool revalidates;   // a second download of the same mode is conditional
        bool stores;        // a later mode-1 download is conditional
    };
    const Expect table[] = {
        {1, false, true, true},   {2, false, false, true}, {3, false, false, false},
        {4, false, true, true},   {5, true, false, false}, {6, true, false, false},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE("mode " + std::to_string(e.mode));
        std::error_code ec;
        fs::remove_all(dir_ + "/cache", ec);
        std::string name = "m" + std::to_string(e.mode) + ".bin";
        WriteFile(Www(name), bytes);
        for (int round = 0; round < 2; ++round) {
            std::string target = Out(name + std::to_string(round));
            std::string error = "old";
            ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/" + name).c_str(), target.c_str(), e.mode, &error), 1) << error;
            EXPECT_EQ(error, "");
            EXPECT_EQ(ReadFile(target), bytes);
        }
        ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/" + name).c_str(), Out(name + "after").c_str(), 1, nullptr), 1);
        EXPECT_EQ(ReadFile(Out(name + "after")), bytes);
        std::vector<Request> seen = RequestsFor("/f/" + name);
        ASSERT_EQ(seen.size(), 3u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(seen[i].headers.count("cache-control") && seen[i].headers["cache-control"] == "no-cache", e.noCache);
            EXPECT_EQ(seen[i].headers.count("pragma") && seen[i].headers["pragma"] == "no-cache", e.noCache);
            EXPECT_FALSE(seen[i].proxied);
            EXPECT_FALSE(seen[i].Has("user-agent"));
        }
        EXPECT_FALSE(seen[0].Has("if-none-match"));
        EXPECT_FALSE(seen[0].Has("if-modified-since"));
        EXPECT_EQ(seen[1].Has("if-none-match"), e.revalidates);
        EXPECT_EQ(seen[1].Has("if-modified-since"), e.revalidates);
        EXPECT_EQ(seen[2].Has("if-none-match"), e.stores);
    }
}

TEST_F(DownloadTest, CacheIsRevalidatedAndRenewed) {
    StartHttp();
    WriteFile(Www("r.bin"), "first version");
    std::string t = Out("r");
    ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/r.bin").c_str(), t.c_str(), 1, nullptr), 1);
    EXPECT_EQ(ReadFile(t), "first version");
    EXPECT_EQ(CacheCopies(), 1u);
    // A changed resource answers the conditional request with new bytes.
    WriteFile(Www("r.bin"), "second, longer version");
    ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/r.bin").c_str(), t.c_str(), 4, nullptr), 1);
    EXPECT_EQ(ReadFile(t), "second, longer version");
    ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/r.bin").c_str(), t.c_str(), 1, nullptr), 1);
    EXPECT_EQ(ReadFile(t), "second, longer version");
    std::vector<Request> seen = RequestsFor("/f/r.bin");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[1].Has("if-none-match"));
    EXPECT_NE(seen[2].headers["if-none-match"], seen[1].headers["if-none-match"]);

    // A damaged copy is dropped and fetched anew.
    for (const auto& e : fs::recursive_directory_iterator(dir_ + "/cache"))
        if (e.path().extension() == ".entry") fs::resize_file(e.path(), fs::file_size(e.path()) - 3);
    ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/r.bin").c_str(), t.c_str(), 1, nullptr), 1);
    EXPECT_EQ(ReadFile(t), "second, longer version");
    seen = RequestsFor("/f/r.bin");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[3].Has("if-none-match"));

    // A response that forbids storing is not kept.
    WriteFile(Www("n.bin"), "not for the cache");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/n.bin?nostore").c_str(), t.c_str(), 1, nullptr), 1);
    seen = RequestsFor("/f/n.bin?nostore");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].Has("if-none-match"));
    EXPECT_EQ(ReadFile(t), "not for the cache");

    // The cache keeps its limits, the copies used longest ago going first.
    qvr::net::testing::setUrlCacheLimits(2, 0);
    for (const char* n : {"c1", "c2", "c3"}) {
        WriteFile(Www(n), n);
        ASSERT_EQ(CRQcOBJ__DownloadFile(Url(std::string("/f/") + n).c_str(), t.c_str(), 2, nullptr), 1);
    }
    EXPECT_EQ(CacheCopies(), 2u);
}

TEST_F(DownloadTest, PrefixAndMonikerChooseThePath) {
    StartHttp();
    WriteFile(Www("p.bin"), "prefixed");
    std::string t = Out("p");
    ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/p.bin").c_str(), t.c_str(), 2, nullptr), 1);  // stored
    // d = 0: mode 4 whatever the caller says: revalidates.
    ASSERT_EQ(CRQcOBJ__DownloadFile(("<DM0>" + Url("/f/p.bin")).c_str(), t.c_str(), 3, nullptr), 1);
    // d = 1: mode 5 (no-cache request) even with the caller's mode 0.
    ASSERT_EQ(CRQcOBJ__DownloadFile(("<DM1>" + Url("/f/p.bin")).c_str(), t.c_str(), 0, nullptr), 1);
    // Mode 0 without a prefix: the moniker, which knows no cache.
    ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/p.bin").c_str(), t.c_str(), 0, nullptr), 1);
    EXPECT_EQ(ReadFile(t), "prefixed");
    std::vector<Request> seen = RequestsFor("/f/p.bin");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[1].Has("if-none-match"));
    EXPECT_FALSE(seen[1].Has("pragma"));
    EXPECT_FALSE(seen[2].Has("if-none-match"));
    EXPECT_EQ(seen[2].headers["pragma"], "no-cache");
    EXPECT_FALSE(seen[3].Has("if-none-match"));
    EXPECT_FALSE(seen[3].Has("pragma"));

    // The moniker makes its target before it fetches; the session only
    // when bytes arrive.
    std::string error;
    EXPECT_EQ(CRQcOBJ__DownloadFile(Url("/status/404").c_str(), Out("m404").c_str(), 0, &error), 0);
    EXPECT_EQ(error, "HTTP 404");
    EXPECT_TRUE(fs::exists(Out("m404")));
    EXPECT_EQ(CRQcOBJ__DownloadMoniker(Url("/status/404").c_str(), Out("m404").c_str(), nullptr), -5);
}

TEST_F(DownloadTest, ModeSixBypassesTheProxy) {
    StartHttp();
    WriteFile(Www("x.bin"), "through which way");
    // The test server also answers as a proxy, marking what reached it so.
    setenv("http_proxy", Url("").c_str(), 1);
    std::string t = Out("x");
    ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/x.bin").c_str(), t.c_str(), 5, nullptr), 1);
    ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/f/x.bin").c_str(), t.c_str(), 6, nullptr), 1);
    ASSERT_EQ(CRQcOBJ__DownloadFile(("<DM9>" + Url("/f/x.bin")).c_str(), t.c_str(), 1, nullptr), 1);
    EXPECT_EQ(ReadFile(t), "through which way");
    std::vector<Request> seen = RequestsFor("/f/x.bin");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].proxied);
    EXPECT_FALSE(seen[1].proxied);
    EXPECT_FALSE(seen[2].proxied);
    // Through a proxy that is not there only the direct mode gets through.
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(ClosedPort())).c_str(), 1);
    EXPECT_EQ(CRQcOBJ__DownloadFile(Url("/f/x.bin").c_str(), Out("y").c_str(), 5, nullptr), 0);
    EXPECT_EQ(CRQcOBJ__DownloadFile(Url("/f/x.bin").c_str(), Out("y").c_str(), 6, nullptr), 1);
}

// Servers that trickle, never answer or send without end: every transfer
// ends by its deadline, the low-speed limit or the size cap, and leaves
// no file behind.
TEST_F(DownloadTest, HostileServersAreCutOffAndLeaveNothing) {
    StartHttp();
    qvr::net::testing::setTransferTimeouts(5, 60);
    qvr::net::testing::setTransferLimits(2, 1 << 20);
    struct Case {
        const char* path;
        int mode;
        const char* error;  // expected text, or "" for any non-empty text
    };
    const Case cases[] = {
        {"/trickle", 3, ""}, {"/stall", 3, ""}, {"/endless", 3, "the download exceeds 1048576 bytes"},
        {"/trickle", 0, ""}, {"/stall", 0, ""}, {"/endless", 0, "the download exceeds 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
        std::string target = Out("hostile");
        std::string error;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CRQcOBJ__DownloadFile(Url(c.path).c_str(), target.c_str(), c.mode, &error), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        if (*c.error) EXPECT_EQ(error, c.error);
        else EXPECT_FALSE(error.empty());
        // The moniker made its target first: the trickle's few bytes stay
        // as its partial data, but nothing of the endless stream.
        if (c.mode == 3 || std::string(c.path) == "/endless") {
            EXPECT_FALSE(fs::exists(target));
        }
    }
    qvr::net::testing::setTransferLimits(0, 0);

    // The user's download settings set the cap and the deadline of a
    // transfer that names none of its own; values out of range count as
    // absent.
    qvr::HKEY key = nullptr;
    ASSERT_EQ(qvr::regCreateKey(qvr::HKEY_CURRENT_USER, qvr::net::kDownloadKey, qvr::KEY_ALL_ACCESS, &key),
              qvr::ERROR_SUCCESS);
    auto set = [key](const char* name, std::uint32_t value) {
        ASSERT_EQ(qvr::regSetValue(key, name, qvr::REG_DWORD, &value, sizeof value), qvr::ERROR_SUCCESS);
    };
    set(qvr::net::kMaxSizeValue, 1);
    set(qvr::net::kTimeoutValue, 2);
    EXPECT_EQ(qvr::net::transferSetting(qvr::net::kMaxSizeValue, 256, 4096), 1);
    EXPECT_EQ(qvr::net::transferSetting("Absent", 256, 4096), 256);
    std::string error;
    EXPECT_EQ(CRQcOBJ__DownloadFile(Url("/endless").c_str(), Out("set").c_str(), 3, &error), 0);
    EXPECT_EQ(error, "the download exceeds 1048576 bytes");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CRQcOBJ__DownloadFile(Url("/stall").c_str(), Out("set").c_str(), 3, &error), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    set(qvr::net::kMaxSizeValue, 0);
    set(qvr::net::kTimeoutValue, 100000);
    EXPECT_EQ(qvr::net::transferSetting(qvr::net::kMaxSizeValue, 256, 4096), 256);
    EXPECT_EQ(qvr::net::transferSetting(qvr::net::kTimeoutValue, 600, 24 * 3600), 600);
    qvr::regCloseKey(key);
    qvr::regDeleteTree(qvr::HKEY_CURRENT_USER, qvr::net::kDownloadKey);
    EXPECT_FALSE(fs::exists(Out("set")));
}

TEST_F(DownloadTest, FailuresLeaveNoPartialFile) {
    StartHttp();
    WriteFile(Www("ok.bin"), "redirected");
    struct Case {
        std::string url;
        const char* error;  // expected text, or "" for any non-empty text
    };
    const Case cases[] = {
        {Url("/status/404"), "HTTP 404"},
        {Url("/status/500"), "HTTP 500"},
        {Url("/status/403"), "HTTP 403"},
        {Url("/slow"), ""},                                      // stalls: the low-speed abort
        {Url("/redirect?file://" + Www("ok.bin")), ""},          // no redirect to file URLs
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", ""},
        {"ftp://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string target = Out("fail");
        std::string error;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CRQcOBJ__DownloadFile(c.url.c_str(), target.c_str(), 3, &error), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        if (*c.error) EXPECT_EQ(error, c.error);
        else EXPECT_FALSE(error.empty());
        EXPECT_FALSE(fs::exists(target));
    }
    // A redirect to another http URL is followed.
    ASSERT_EQ(CRQcOBJ__DownloadFile(Url("/redirect?" + Url("/f/ok.bin")).c_str(), Out("r").c_str(), 3, nullptr), 1);
    EXPECT_EQ(ReadFile(Out("r")), "redirected");
    // A target that already exists stays untouched when nothing arrives.
    WriteFile(Out("keep"), "kept");
    EXPECT_EQ(CRQcOBJ__DownloadInternet(Url("/status/404").c_str(), Out("keep").c_str(), 1, nullptr), 0);
    EXPECT_EQ(ReadFile(Out("keep")), "kept");
    // A target that cannot be made fails without a transfer text.
    std::string error = "old";
    EXPECT_EQ(CRQcOBJ__DownloadInternet(Url("/f/ok.bin").c_str(), Path("no/dir/x").c_str(), 1, &error), 0);
    EXPECT_EQ(error, "");
}

TEST_F(DownloadTest, AFailedWriteRemovesTheTarget) {
    StartHttp();
    WriteFile(Www("big.bin"), RandomBytes(1 << 20, 3));
    std::string url = Url("/f/big.bin"), target = Out("big");
    // In a child process whose files may not grow beyond 64 KB.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error = "old";
        int r = CRQcOBJ__DownloadInternet(url.c_str(), target.c_str(), 3, &error);
        _exit(r == 0 && error.empty() && !fs::exists(target) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DownloadTest, CredentialsStayOutOfTextsAndTheCache) {
    StartHttp();
    WriteFile(Www("c.bin"), "with credentials");
    std::string base = "http://alice:s3cr3tpw@127.0.0.1:" + std::to_string(http_.port());
    ASSERT_EQ(CRQcOBJ__DownloadFile((base + "/f/c.bin").c_str(), Out("c").c_str(), 1, nullptr), 1);
    EXPECT_EQ(ReadFile(Out("c")), "with credentials");
    EXPECT_EQ(CacheCopies(), 0u);
    const std::string urls[] = {
        base + "/status/404",
        "http://alice:s3cr3tpw@127.0.0.1:" + std::to_string(ClosedPort()) + "/x",
        "http://alice:s3cr3tpw@no-such-host.invalid/x",
    };
    for (const std::string& u : urls) {
        for (int mode : {0, 1}) {
            std::string error;
            EXPECT_EQ(CRQcOBJ__DownloadFile(u.c_str(), Out("c2").c_str(), mode, &error), 0);
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find("s3cr3tpw"), std::string::npos) << error;
            EXPECT_EQ(error.find("alice"), std::string::npos) << error;
        }
    }
}

TEST_F(DownloadTest, FtpDownloadsAndItsCache) {
    WriteFile(Path("ftp_server.py"), kFtpServer);
    fs::create_directories(Path("ftp"));
    const std::string bytes = RandomBytes(150000, 4);
    WriteFile(Path("ftp/d.bin"), bytes);
    utimbuf old{1700000000, 1700000000};
    utime(Path("ftp/d.bin").c_str(), &old);
    Server ftp;
    ASSERT_TRUE(ftp.Start(Path("ftp_server.py"), {Path("ftp"), Path("ftp.log")}));
    const std::string base = "ftp://127.0.0.1:" + std::to_string(ftp.port());
    auto retrievals = [&] {
        std::string log = ReadFile(Path("ftp.log"));
        std::size_t n = 0;
        for (std::size_t at = log.find("CMD RETR"); at != std::string::npos; at = log.find("CMD RETR", at + 1)) ++n;
        return n;
    };
    // Mode 0 is mode 1 for ftp: stored, then revalidated by the file time.
    ASSERT_EQ(CRQcOBJ__DownloadFile((base + "/d.bin").c_str(), Out("d1").c_str(), 0, nullptr), 1);
    EXPECT_EQ(ReadFile(Out("d1")), bytes);
    EXPECT_EQ(retrievals(), 1u);
    ASSERT_EQ(CRQcOBJ__DownloadFile((base + "/d.bin").c_str(), Out("d2").c_str(), 0, nullptr), 1);
    EXPECT_EQ(ReadFile(Out("d2")), bytes);
    EXPECT_EQ(retrievals(), 1u);  // the copy was current
    const std::string changed = RandomBytes(1000, 5);
    WriteFile(Path("ftp/d.bin"), changed);
    utimbuf later{1700000100, 1700000100};
    utime(Path("ftp/d.bin").c_str(), &later);
    ASSERT_EQ(CRQcOBJ__DownloadFile((base + "/d.bin").c_str(), Out("d3").c_str(), 1, nullptr), 1);
    EXPECT_EQ(ReadFile(Out("d3")), changed);
    EXPECT_EQ(retrievals(), 2u);
    // Mode 3 always fetches.
    ASSERT_EQ(CRQcOBJ__DownloadFile((base + "/d.bin").c_str(), Out("d4").c_str(), 3, nullptr), 1);
    EXPECT_EQ(retrievals(), 3u);

    // A user with the right password; a wrong one and a missing file fail.
    const std::string withUser = "ftp://alice:rightpw@127.0.0.1:" + std::to_string(ftp.port());
    ASSERT_EQ(CRQcOBJ__DownloadFile((withUser + "/d.bin").c_str(), Out("u").c_str(), 1, nullptr), 1);
    EXPECT_EQ(ReadFile(Out("u")), changed);
    std::string error;
    const std::string wrong = "ftp://alice:wrongsecret@127.0.0.1:" + std::to_string(ftp.port()) + "/d.bin";
    EXPECT_EQ(CRQcOBJ__DownloadFile(wrong.c_str(), Out("w").c_str(), 1, &error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("wrongsecret"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(Out("w")));
    EXPECT_EQ(CRQcOBJ__DownloadFile((base + "/missing.bin").c_str(), Out("m").c_str(), 1, &error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(Out("m")));
}

TEST_F(DownloadTest, HttpsVerifiesThePeer) {
    if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
    auto makeCert = [&](const std::string& name, const std::string& altName) {
        std::string cmd = "/usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                          " -subj /CN=test -addext subjectAltName=" + altName + " -keyout " + Path(name + ".key") +
                          " -out " + Path(name + ".pem") + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    ASSERT_TRUE(makeCert("good", "IP:127.0.0.1"));
    ASSERT_TRUE(makeCert("other", "DNS:other.example"));
    StartHttp(Path("good.pem"), Path("good.key"));
    WriteFile(Www("s.bin"), "over tls");
    std::string error;
    // Not trusted: refused.
    EXPECT_EQ(CRQcOBJ__DownloadFile(Url("/f/s.bin", "https").c_str(), Out("s").c_str(), 3, &error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(Out("s")));
    EXPECT_EQ(CRQcOBJ__DownloadFile(Url("/f/s.bin", "https").c_str(), Out("s").c_str(), 0, nullptr), 0);
    // Trusted: the prefix with d = 9 (mode 6) downloads.
    qvr::net::testing::setTransferCaFile(Path("good.pem").c_str());
    ASSERT_EQ(CRQcOBJ__DownloadFile(("<DM9>" + Url("/f/s.bin", "https")).c_str(), Out("s").c_str(), 0, nullptr), 1);
    EXPECT_EQ(ReadFile(Out("s")), "over tls");
    // A trusted certificate for another name: refused.
    qvr::net::testing::setTransferCaFile(Path("other.pem").c_str());
    EXPECT_EQ(CRQcOBJ__DownloadFile(Url("/f/s.bin", "https").c_str(), Out("t").c_str(), 3, &error), 0);
    EXPECT_FALSE(fs::exists(Out("t")));
}

}  // namespace
