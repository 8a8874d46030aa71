// Fuzz target for what a page hands the web control as page parameters:
// the "Style" text with its tokens, the numbers, and the text parameters
// (FileName, Data1 to Data5, QvrEraInfo) on a page from the network or a
// local one, replayed into a preview control library (a stand-in that
// logs its calls) when the control's window is made.
//
// Input: UTF-16LE text (an odd last byte is dropped), cut at U+000A into:
// the "Style" value; one value used for every number parameter (Zoom,
// PrintDialogVersion, ScaleMode); FileName; Data1 to Data5; QvrEraInfo;
// the page's address (empty: a local page).
//
// Only the two style bits can be set by tokens, the scale mode is 0 or 1
// whatever the text, and on a page from the network every name that
// reaches the library is an http or https URL.
#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "webcontrol/page_names.h"
#include "webcontrol/qvrfp_control.h"

namespace {

constexpr const char* kTarget = "webcontrol_page_params";

void Require(bool ok, const char* what)
{
    fuzz::Require(ok, kTarget, what);
}

// A URL of the network, after an optional download-mode prefix.
bool IsWebName(std::string_view name)
{
    if (name.size() >= 5 && name.substr(0, 3) == "<DM" && name[4] == '>')
        name.remove_prefix(5);
    return name.rfind("http://", 0) == 0 || name.rfind("https://", 0) == 0;
}

bool IsWebName(const std::u16string& name)
{
    return IsWebName(std::string(name.begin(), name.end()));  // the prefixes are ASCII
}

// The second field of a data line written with every field quoted.
bool SecondQuotedField(const std::string& line, std::string* field)
{
    std::size_t i = 0;
    for (int n = 0; n < 2; ++n) {
        if (i >= line.size() || line[i] != '"')
            return false;
        std::string text;
        for (++i;; ++i) {
            if (i >= line.size())
                return false;
            if (line[i] == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    text += '"';
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            text += line[i];
        }
        if (n == 1) {
            *field = text;
            return true;
        }
        if (i >= line.size())
            return false;  // one field only
        Require(line[i] == ',', "a data line is written with quoted fields");
        ++i;
    }
    return false;
}

struct Standin {
    const char* (*log)() = nullptr;
    void (*clear)() = nullptr;
};

Standin& Library()
{
    static Standin s = [] {
        Standin l;
        void* lib = dlopen(QVR_FUZZ_STANDIN_DIR "libqvrfc10.so", RTLD_NOW | RTLD_LOCAL);
        Require(lib != nullptr, "the stand-in library loads");
        l.log = reinterpret_cast<const char* (*)()>(dlsym(lib, "QvrStandinLog"));
        l.clear = reinterpret_cast<void (*)()>(dlsym(lib, "QvrStandinClear"));
        Require(l.log != nullptr && l.clear != nullptr, "the stand-in has its log");
        return l;
    }();
    return s;
}

void StartApplication()
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_webcontrol_page_params";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        // A refused name is told in a box; no one is there to answer it.
        auto* closer = new QTimer(a);
        QObject::connect(closer, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible())
                    box->accept();
        });
        closer->start(0);
        return a;
    }();
    (void)app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    StartApplication();
    Standin& standin = Library();
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    std::vector<std::u16string> parts;
    for (std::size_t at = 0; parts.size() < 10;) {
        const std::size_t cut = text.find(u'\n', at);
        parts.push_back(text.substr(at, cut == std::u16string::npos ? std::u16string::npos : cut - at));
        if (cut == std::u16string::npos)
            break;
        at = cut + 1;
    }
    parts.resize(10);
    const std::u16string& style = parts[0];
    const std::u16string& number = parts[1];
    const std::u16string& page = parts[9];

    int tokens = 0;
    int mode = 17;
    QvrfpApplyStyleText(style.c_str(), &tokens, &mode);
    Require((tokens & ~0x11) == 0, "only the two style bits");

    const bool web = !QvrfpIsLocalPage(page.c_str());
    for (int i = 2; i <= 7; ++i) {
        std::u16string used, refused;
        if (i == 2 && QvrfpPageName(page.c_str(), parts[i].c_str(), &used) && web && !used.empty())
            Require(IsWebName(used), "a name of a page from the network is an http URL");
        if (i > 2)
            QvrfpPageDataLine(page.c_str(), parts[i].c_str(), &used, &refused);
    }

    QvrfpParamBag bag;
    bag.Set(u"Style", style);
    bag.Set(u"Zoom", number);
    bag.Set(u"PrintDialogVersion", number);
    bag.Set(u"ScaleMode", number);
    static const char16_t* const kText[] = {u"FileName", u"Data1", u"Data2", u"Data3", u"Data4", u"Data5",
                                            u"QvrEraInfo"};
    for (int i = 0; i < 7; ++i)
        if (!parts[static_cast<std::size_t>(i) + 2].empty())
            bag.Set(kText[i], parts[static_cast<std::size_t>(i) + 2]);
    auto* control = new QvrfpControl(QVR_FUZZ_STANDIN_DIR);
    control->SetPageLocation(page.c_str());
    control->Load(&bag);
    Require((control->StyleValue() & ~0x20011) == 0, "the style keeps to its bits");
    Require(control->ScaleModeValue() == 0 || control->ScaleModeValue() == 1, "the scale mode is 0 or 1");
    standin.clear();
    {
        QWidget parent;
        control->CreateControlWindow(&parent);
        const std::string log = standin.log();
        for (std::size_t at = 0; at < log.size();) {
            const std::size_t end = log.find('\n', at);
            const std::string line = log.substr(at, end - at);
            at = end == std::string::npos ? log.size() : end + 1;
            if (!web)
                continue;
            if (line.rfind("open ", 0) == 0) {
                const std::string name = line.substr(5);
                Require(name.empty() || IsWebName(name), "only http URLs are opened for a page from the network");
            } else if (line.rfind("data ", 0) == 0) {
                std::string file;
                if (SecondQuotedField(line.substr(5), &file))
                    Require(file.empty() || IsWebName(file), "only http URLs are data files of a network page");
            }
        }
        control->DestroyControlWindow();
    }
    standin.clear();
    control->Release();
    return 0;
}
