// Fuzz target for the web control's print dialog as a page sets it up:
// PrintDialogEx's arguments and the print information file it names. The
// dialog is made (offscreen), every destination is shown, and OK takes
// the result.
//
// Input: two bytes n (little-endian), then n UTF-16LE units of text cut at
// U+000A into the title, the page count, the current page and the
// printer list, the rest being the option lines; the bytes after the text
// are the information file.
//
// The result never holds the paper and tray lists (keys 15 and 16), and
// its copies, orientation and zoom are within their ranges.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/text/codepage.h"
#include "webcontrol/print_dialog.h"

namespace {

constexpr const char* kTarget = "webcontrol_print_setup";

void Require(bool ok, const char* what)
{
    fuzz::Require(ok, kTarget, what);
}

int Number(const std::u16string& text)
{
    const std::string ascii = qvr::utf16ToUtf8(text);
    int v = 0;
    std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    return v;
}

std::u16string Next(std::u16string& text)
{
    const std::size_t cut = text.find(u'\n');
    std::u16string part = text.substr(0, cut);
    text = cut == std::u16string::npos ? std::u16string() : text.substr(cut + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > (1u << 16))
        return 0;
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_webcontrol_print_setup";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
    const std::size_t units = std::min<std::size_t>(data[0] | data[1] << 8, (size - 2) / 2);
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i)
        text.push_back(static_cast<char16_t>(data[2 + 2 * i] | data[3 + 2 * i] << 8));
    const std::u16string title = Next(text);
    const int pageCount = Number(Next(text));
    const int pageCurrent = Number(Next(text));
    const std::u16string printers = Next(text);
    const std::u16string options = text;

    const std::string path = fuzz::TempFolder() + "/info.bin";
    const std::size_t at = 2 + 2 * units;
    Require(fuzz::WriteFile(path, data + at, size - at), "the information file is written");
    const std::u16string info = qvr::utf8ToUtf16(path);

    QvrfpPrintDialog dialog;
    if (!dialog.Setup(title.c_str(), pageCount, pageCurrent, info.c_str(), printers.c_str(), options.c_str()))
        return 0;
    std::unique_ptr<QDialog> window(dialog.CreateWindow(nullptr));
    auto* destinations = window->findChild<QComboBox*>(QStringLiteral("1001"));
    Require(destinations != nullptr, "the dialog has its destination list");
    Require(destinations->count() == dialog.Destinations().Count(), "every destination is listed");
    for (int i = 0; i < destinations->count() && i < 64; ++i)
        destinations->setCurrentIndex(i);
    auto* ok = window->findChild<QPushButton*>(QStringLiteral("1"));
    Require(ok != nullptr, "the dialog has its OK button");
    ok->click();  // all pages: no range to check
    if (dialog.Destinations().Count() == 0) {
        Require(window->result() == 0, "OK without destinations does nothing");
        return 0;
    }
    Require(window->result() == 1, "OK ends the dialog");
    const QvrfpAttr& r = dialog.Result();
    Require(r.Search(15) == nullptr && r.Search(16) == nullptr, "no paper or tray list in the result");
    std::int32_t v = 0;
    Require(r.GetI(7, &v) == 0 && v >= 1, "copies of at least 1");
    Require(r.GetI(10, &v) == 0 && v >= 0 && v <= 2, "an orientation of 0 to 2");
    Require(r.GetI(12, &v) == 0 && v >= 0 && v <= 3, "a zoom of 0 to 3");
    return 0;
}
