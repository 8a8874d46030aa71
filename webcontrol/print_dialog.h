// QvrfpPrintDialog: the web control's print dialog. A page names a print
// information file (a list of destination sets, each with its printer and
// print settings); the user picks a destination and adjusts page range,
// copies, collation, paper, orientation, tray, zoom and offsets, and the
// outcome is kept as a result set. The dialog prints nothing itself.
//
// Keys of a destination set: 1 name, 2 printer, 7 copies, 8 collate,
// 9 paper ("name" or "#code"), 10 orientation (0 automatic, 1 portrait,
// 2 landscape), 11 tray, 12 zoom (bit 0x1 reduce, 0x2 enlarge), 13 and 14
// offsets in 0.01 mm, 15 paper list and 16 tray list ("name#code",
// comma-separated), 17 description. The result is the chosen set without
// 15 and 16, with 6 the page range text (absent for all pages) and 7 to 14
// as chosen.
#pragma once

#include "webcontrol/attr.h"
#include "webcontrol/wstr.h"

class QDialog;
class QWidget;

// Page-range texts ("1-3,5", "2-", "-3"), checked against the page count.
enum { kPageRangeOk = 0, kPageRangeBadText = 1, kPageRangeOutside = 2 };
int QvrfpCheckPageRange(const char16_t* text, int pageCount);

// The decimal number at the start of text times 100, truncated toward
// zero and computed on the digits, so "0.29" is exactly 29 (0 when no
// number starts there; saturated at the 32-bit range).
int QvrfpHundredths(const char16_t* text);

class QvrfpPrintDialog {
public:
    // The dialog's texts.
    static constexpr const char16_t* kCaption = u"印刷";
    static constexpr const char16_t* kBadRange = u"範囲の指定に誤りがあります。";
    static constexpr const char16_t* kOutsideRange = u"範囲の指定に誤りがあります。範囲を超えたページが指定されています。";

    QvrfpPrintDialog();
    ~QvrfpPrintDialog();
    QvrfpPrintDialog(const QvrfpPrintDialog&) = delete;
    QvrfpPrintDialog& operator=(const QvrfpPrintDialog&) = delete;

    // Reads the print information file (a path, or an http, https or ftp
    // URL), keeps and orders the destinations the printer list names
    // (apostrophe-quoted, comma-separated; all when empty), and takes the
    // option lines ("SetPrintPaper,A4" ...). 1, or 0 when the file is
    // missing or unreadable.
    int Setup(const char16_t* title, int pageCount, int pageCurrent, const char16_t* infoFile,
              const char16_t* printerList, const char16_t* option);
    // Runs the dialog modally: 1 after OK (Result() then holds the
    // outcome), 2 after cancel or closing, -1 when it cannot be shown.
    int Run(QWidget* owner);
    // The dialog window, started but not run (Run makes and deletes one);
    // owned by the caller. Its controls are named by their ids ("1001").
    QDialog* CreateWindow(QWidget* owner);

    const QvrfpAttr& Result() const { return m_result; }
    const QvrfpAttrList& Destinations() const { return m_destinations; }
    const QvrfpAttr& Options() const { return m_options; }
    const char16_t* DefaultDestination() const { return m_default.c_str(); }
    int PageCount() const { return m_pageCount; }

private:
    friend class QvrfpPrintDialogWindow;

    QvrfpWStr m_title;
    int m_pageCount = -1;
    int m_pageCurrent = -1;
    QvrfpAttrList m_destinations;
    QvrfpAttr m_options;
    QvrfpWStr m_default;
    QvrfpAttr m_result;
};

// The control's PrintDialogEx: result is emptied; 3 when setup fails,
// else the dialog's end code, and after OK result holds the outcome.
int QvrfpPrintDialogEx(QWidget* owner, const char16_t* title, int pageCount, int pageCurrent,
                       const char16_t* infoFile, const char16_t* printerList, const char16_t* option,
                       QvrfpAttr* result);
