// The system code page at process start: CP932 (by any of its names) comes
// from the tables built into the library and opens no iconv conversion;
// another page still has its tables made from iconv. This program counts
// the conversions opened by standing in for iconv_open ahead of the C
// library; each case runs in a process of its own.
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> g_opens{0};

}  // namespace

extern "C" void* iconv_open(const char* to, const char* from)
{
    using Open = void* (*)(const char*, const char*);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "iconv_open"));
    ++g_opens;
    return real(to, from);
}

namespace qvr {
namespace {

TEST(CodePageStartDeathTest, Cp932OpensNoIconvConversion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* env;  // NULL: unset
        bool iconv;       // the page's tables come from iconv
    } cases[] = {
        {nullptr, false}, {"CP932", false}, {"ms932", false}, {"Windows-31J", false},
        {"UTF-8", false},  {"CP1252", true},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                if (c.env)
                    setenv("QVR_CODEPAGE", c.env, 1);
                else
                    unsetenv("QVR_CODEPAGE");
                const CodePage& page = systemCodePage();
                bool ok = std::strcmp(page.name(), c.env ? c.env : "CP932") == 0;
                if (!c.iconv && std::strcmp(page.name(), "UTF-8") != 0)
                    ok = ok && ansiToUtf8("A\x82\xA0\xB1") == "A\xE3\x81\x82\xEF\xBD\xB1" &&
                         utf8ToAnsi("\xE3\x83\xBB\xEF\xBD\xB1") == "\x81\x45\xB1" && page.isLeadByte(0x81);
                const int opens = g_opens.load();
                std::_Exit(ok && (opens > 0) == c.iconv ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.env ? c.env : "(unset)");
    }
}

}  // namespace
}  // namespace qvr
