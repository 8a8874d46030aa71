// The viewer's print preview on the offscreen platform against the test
// printers: a report set of three one-page reports on different papers
// opens the preview dialog with three pages; the same drawing sent to a
// PDF file gives each page its own paper and orientation (read back with
// poppler's pdfinfo); the dialog's print button runs the viewer's own
// print command, whose print dialog is answered here.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "engine/command.h"
#include "engine/registry_settings.h"
#include "print/print_dialogs.h"
#include "print/print_job.h"
#include "support/command_output.h"
#include "support/list_report.h"
#include "support/temp_dir.h"
#include "support/widget_printer_suite.h"
#include "viewer/document.h"
#include "viewer/view.h"
#include "viewer/viewer_ids.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::testsupport;

// Page sizes in points as pdfinfo gives them, page by page.
std::vector<std::pair<double, double>> pdfSizes(const std::string& pdf)
{
    std::istringstream in(commandOutput("pdfinfo -f 1 -l 99 '" + pdf + "' 2>/dev/null"));
    std::vector<std::pair<double, double>> sizes;
    for (std::string line; std::getline(in, line);) {
        int page = 0;
        double w = 0, h = 0;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3)
            sizes.emplace_back(w, h);
    }
    return sizes;
}

class ViewerPrintPreview : public WidgetPrinterSuite {
protected:
    static void SetUpTestSuite() { SetUpWidgetSuite("print_preview_test", nullptr); }

};

TEST_F(ViewerPrintPreview, ShowsEveryPageOnItsOwnPaperAndPrintsThroughTheViewer)
{
    TempDir dir("qvr_viewer_preview_");
    fs::create_directories(dir.path() + "/reg");
    setenv("QVR_REGISTRY_DIR", (dir.path() + "/reg").c_str(), 1);
    // One page each: A4 upright, A4 landscape, JIS B5 upright.
    const struct {
        int kind, width, height, orientation;
        double points[2];  // the sheet pdfinfo must report
    } papers[] = {
        {9, 21000, 29700, 1, {595.3, 841.9}},
        {9, 21000, 29700, 2, {841.9, 595.3}},
        {13, 18200, 25700, 1, {515.9, 728.5}},
    };
    CRQrcCMD settings;
    CRQrcREG registry;
    CRQraDOC document(settings, &registry);
    CRQrcDOCL& set = document.ReportSet();
    for (std::size_t i = 0; i < std::size(papers); ++i) {
        SCOPED_TRACE(i);
        const std::string folder = dir.path() + "/r" + std::to_string(i);
        fs::create_directories(folder);
        ListReportShape shape;
        shape.rows = 20;
        shape.perPage = 20;
        shape.paperKind = papers[i].kind;
        shape.paperWidth = papers[i].width;
        shape.paperHeight = papers[i].height;
        shape.orientation = papers[i].orientation;
        CRQrcDOCL one;
        ASSERT_TRUE(makeListReport(one, folder, shape));
        ASSERT_EQ(one.GetCurrent()->Save((folder + "/list.qvd").c_str()), 1);
        CRQcERR errors;
        if (i > 0) {
            ASSERT_EQ(set.AddReport(1), 1);
        }
        ASSERT_EQ(set.Open((folder + "/list.qvd").c_str(), &errors), 1);
        ASSERT_EQ(set.Create(&errors), 1);
    }
    ASSERT_EQ(set.GetPageCount(), 3);
    CRQraVIEW view(&document);
    view.resize(600, 500);
    view.show();
    view.OnInitialUpdate();

    int dialogs = 0;
    const auto previous = CRQrcPRINT::sSetDialogHooks({[&](RQrdPrinterDialog&) {
                                                           ++dialogs;
                                                           return kRqrdIdCancel;
                                                       },
                                                       nullptr});
    const std::string png = ::testing::TempDir() + "viewer_print_preview.png";
    const std::string pdf = dir.path() + "/preview.pdf";
    int previewPages = -1;
    bool printFound = false, pageSetupShown = true;
    QTimer::singleShot(0, [&] {
        QPrintPreviewDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d != nullptr && d->isVisible())
                dialog = d;
        if (dialog == nullptr)
            return;
        dialog->resize(900, 700);
        QApplication::processEvents();
        if (auto* widget = dialog->findChild<QPrintPreviewWidget*>()) {
            widget->setAllPagesViewMode();
            previewPages = widget->pageCount();
        }
        QApplication::processEvents();
        dialog->grab().save(QString::fromStdString(png));
        // The drawing the preview asks for, onto a PDF file.
        QPrinter out(QPrinter::HighResolution);
        out.setOutputFormat(QPrinter::PdfFormat);
        out.setOutputFileName(QString::fromStdString(pdf));
        emit dialog->paintRequested(&out);
        for (QAction* action : dialog->findChildren<QAction*>()) {
            const QString text = action->text();
            if (text == QCoreApplication::translate("QPrintPreviewDialog", "Page setup"))
                pageSetupShown = action->isVisible();
            if (text == QCoreApplication::translate("QPrintPreviewDialog", "Print")) {
                printFound = true;
                action->trigger();  // closes the preview and prints
            }
        }
        if (!printFound)
            dialog->reject();
    });
    ASSERT_EQ(view.OnCommand(qvra::ID_FILE_PRINT_PREVIEW), 1);
    CRQrcPRINT::sSetDialogHooks(previous);

    EXPECT_EQ(previewPages, 3);
    EXPECT_FALSE(pageSetupShown);
    EXPECT_TRUE(QImage(QString::fromStdString(png)).width() > 0);
    const auto sizes = pdfSizes(pdf);
    ASSERT_EQ(sizes.size(), std::size(papers));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_NEAR(sizes[i].first, papers[i].points[0], 1.0);
        EXPECT_NEAR(sizes[i].second, papers[i].points[1], 1.0);
    }
    // Each page shows its report's first record.
    const std::string text = commandOutput("pdftotext -q '" + pdf + "' - 2>/dev/null");
    std::size_t at = 0, found = 0;
    while ((at = text.find("R0", at)) != std::string::npos) {
        ++found;
        at += 2;
    }
    EXPECT_EQ(found, 3u) << text;
    // The print button went to the viewer's print command: its dialog was
    // asked and cancelled.
    ASSERT_TRUE(printFound);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(document.ResultCode(), 1);
}

}  // namespace
