// CRQrcPAGEBAR: the page navigation bar. First and previous buttons at the
// left, next and last at the right, and between them a field showing the
// current page and the page count as "%d/%d"; a click on the field opens
// an edit box for typing a page number. The owner sets count and page; the
// bar asks the owner's page-change callback before it moves for the user.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

#include "platform/types/win_types.h"
#include "platform/ui/command_router.h"
#include "platform/ui/image_list.h"
#include "print/inplace_input.h"
#include "print/page_button.h"

class CRQrcPAGEBAR : public QWidget {
public:
    static constexpr int kDefaultCommandId = 15007;
    static constexpr int kFirstId = 15011;
    static constexpr int kPreviousId = 15013;
    static constexpr int kNextId = 15015;
    static constexpr int kLastId = 15014;
    // Non-zero refuses the change to page (1-based).
    using PageCallback = std::function<int(int page, void* userData)>;

    CRQrcPAGEBAR();
    ~CRQrcPAGEBAR() override;

    // A child of parent over rect (WS_VISIBLE shows it); a non-zero id
    // replaces 15007. 0; -1 without parent or when creation fails.
    int Create(std::uint32_t style, const RECT& rect, QWidget* parent, int id);
    // -1 for a count below 1 (the page is not adjusted), else 0.
    int SetPageCount(int count);
    // Page kept within 1 and the count. With notify, the callback may
    // refuse (-1, nothing changes). 0.
    int SetPage(int page, int notify);
    // -1 for a null function, else 0.
    int SetCallback(PageCallback callback, void* userData);
    // The page editor's commit: goes to the typed page. 0 (closes it).
    int OnInputCommit(CRQcINPUT* editor, const char* text, int userData);

    int GetPage() const { return m_page; }
    int GetPageCount() const { return m_pageCount; }
    int CommandId() const { return m_commandId; }
    CRQcINPUT& Input() { return m_input; }
    CRQrcPAGEBTN& FirstButton() { return m_first; }
    CRQrcPAGEBTN& PreviousButton() { return m_previous; }
    CRQrcPAGEBTN& NextButton() { return m_next; }
    CRQrcPAGEBTN& LastButton() { return m_last; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int OnCreate();
    int OnButton(int id);
    RECT FieldRect() const;

    qvr::ImageList m_images;
    CRQrcPAGEBTN m_first;
    CRQrcPAGEBTN m_previous;
    CRQrcPAGEBTN m_next;
    CRQrcPAGEBTN m_last;
    CRQcINPUT m_input;
    int m_commandId = kDefaultCommandId;
    int m_pageCount = 1;
    int m_page = 1;
    PageCallback m_callback;
    void* m_userData = nullptr;
    qvr::CommandHandler m_commands;
};
