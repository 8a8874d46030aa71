#include "webcontrol/download.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>

#include <string>
#include <thread>

#include "platform/net/internet.h"
#include "platform/net/url_transfer.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "webcontrol/stream.h"

namespace {

bool startsWith(const char16_t* text, const char16_t* prefix)
{
    return qvr::u16ncmp(text, prefix, qvr::u16len(prefix)) == 0;
}

void setError(QvrfpWStr* errorText, const std::string& utf8)
{
    if (errorText != nullptr)
        *errorText = qvr::utf8ToUtf16(utf8).c_str();
}

// Runs work, on the user-interface thread off it: the windows go on
// painting meanwhile (user input waits, so that nothing the page's window
// offers can start again while this call is under way).
template <class F>
void runOffTheUiThread(F work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(app) == nullptr || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
    worker.join();
}

}  // namespace

int ClassifyUrl(const char16_t* text)
{
    if (text == nullptr || *text == 0)
        return kUrlNone;
    if (startsWith(text, u"http://") || startsWith(text, u"https://"))
        return kUrlHttp;
    if (startsWith(text, u"ftp://"))
        return kUrlFtp;
    if (startsWith(text, u"file://"))
        return kUrlFile;
    return kUrlPath;
}

int DownloadToStream(const char16_t* url, QvrfpStream* target, QvrfpWStr* errorText)
{
    if (errorText != nullptr)
        errorText->Clear();
    if (url == nullptr || *url == 0 || target == nullptr || !target->IsWritable())
        return 0;
    const int kind = ClassifyUrl(url);
    if (kind == kUrlHttp || kind == kUrlFtp) {
        // Reload, no cache write, binary; the proxies the system has set
        // up. Unlike a plain read of whatever comes back, an error status
        // fails (an error page is not the file), and a server that stalls
        // is given up after the transfer's time limits.
        const std::uint32_t flags = qvr::net::kUrlFlagReload | qvr::net::kUrlFlagNoCacheWrite |
                                    qvr::net::kUrlFlagBinary;
        // Unlike a read without end, the download stops at its cap and its
        // deadline, and the page's window keeps painting while it runs.
        const std::string utf8 = qvr::utf16ToUtf8(url);
        // The settings are read once, before the transfer starts.
        const std::int64_t maxBytes = std::int64_t{qvr::net::transferSetting(kQvrfpMaxSizeValue, kQvrfpMaxDownloadMiB,
                                                                                qvr::net::kMaxSettingMiB)}
                                      << 20;
        const long deadline = qvr::net::transferSetting(kQvrfpTimeoutValue, kQvrfpDownloadDeadlineSeconds,
                                                        qvr::net::kMaxSettingSeconds);
        qvr::net::FetchResult r;
        runOffTheUiThread([&] {
            r = qvr::net::internetFetch(
                utf8, flags, qvr::net::InternetAccess::kPreconfigured,
                [target](const char* data, std::size_t size) {
                    return target->Write(data, static_cast<int>(size)) == 1;
                },
                maxBytes, deadline);
        });
        if (!r.ok)
            setError(errorText, r.sinkFailed ? std::string("write failed") : r.error);
        return r.ok ? 1 : 0;
    }
    QvrfpStream source;
    if (!source.Open(kind == kUrlFile ? url + qvr::u16len(u"file://") : url, 0)) {
        setError(errorText, "cannot open " + qvr::utf16ToUtf8(url));
        return 0;
    }
    if (!target->CopyFrom(source, -1)) {
        setError(errorText, "copy failed");
        return 0;
    }
    return 1;
}

int DownloadToFile(const char16_t* url, const char16_t* file, QvrfpWStr* errorText)
{
    QvrfpStream out;
    if (!out.Open(file, 1)) {
        if (errorText != nullptr)
            *errorText = u"cannot open the target file";
        return 0;
    }
    // The file ends where the data ends: an older, longer content must not
    // survive behind a shorter download.
    return DownloadToStream(url, &out, errorText) && out.Truncate() ? 1 : 0;
}
