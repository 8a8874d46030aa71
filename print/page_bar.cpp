#include "print/page_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstdio>
#include <cstring>

#include "platform/text/numbers.h"
#include "platform/ui/system_metrics.h"
#include "platform/ui/window_defs.h"
#include "print/widget_font.h"

namespace {

constexpr COLORREF kImageMask = 0xFF00FF;
constexpr int kImageWidth = 16;

}  // namespace

CRQrcPAGEBAR::CRQrcPAGEBAR() : QWidget(nullptr) {}

CRQrcPAGEBAR::~CRQrcPAGEBAR()
{
    m_commands.reset();
}

int CRQrcPAGEBAR::Create(std::uint32_t style, const RECT& rect, QWidget* parent, int id)
{
    if (parent == nullptr)
        return -1;
    if (id != 0)
        m_commandId = id;
    setParent(parent);
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (OnCreate() != 0)
        return -1;
    setVisible((style & WS_VISIBLE) != 0);
    return 0;
}

int CRQrcPAGEBAR::OnCreate()
{
    if (!m_images.load(qvr::kBitmapPageBar, kImageWidth, kImageMask))
        return -1;
    struct Button {
        CRQrcPAGEBTN* button;
        int id;
        int image;
    } const buttons[] = {
        {&m_first, kFirstId, 0}, {&m_previous, kPreviousId, 1}, {&m_next, kNextId, 2}, {&m_last, kLastId, 3}};
    for (const Button& b : buttons) {
        if (b.button->Create(WS_VISIBLE, RECT{}, this, b.id, &m_images, b.image) == 0)
            return -1;
    }
    m_commands = qvr::registerCommandHandler(this, [this](const qvr::Command& c) { return OnButton(c.id); });
    QResizeEvent e(size(), size());
    resizeEvent(&e);
    return 0;
}

int CRQrcPAGEBAR::SetPageCount(int count)
{
    if (count <= 0)
        return -1;
    m_pageCount = count;
    repaint();
    return 0;
}

int CRQrcPAGEBAR::SetPage(int page, int notify)
{
    if (page < 1)
        page = 1;
    if (page > m_pageCount)
        page = m_pageCount;
    if (notify == 1 && m_callback && m_callback(page, m_userData) != 0)
        return -1;
    m_page = page;
    repaint();
    return 0;
}

int CRQrcPAGEBAR::SetCallback(PageCallback callback, void* userData)
{
    if (!callback)
        return -1;
    m_callback = std::move(callback);
    m_userData = userData;
    return 0;
}

int CRQrcPAGEBAR::OnInputCommit(CRQcINPUT*, const char* text, int)
{
    // Text that is no number reads as 0, which is page 1.
    SetPage(qvr::parseIntPrefix(text), 1);
    return 0;
}

int CRQrcPAGEBAR::OnButton(int id)
{
    if (id != kFirstId && id != kPreviousId && id != kNextId && id != kLastId)
        return 0;
    if (m_input.IsOpen())
        m_input.Close();
    switch (id) {
    case kFirstId:
        if (m_page != 1)
            SetPage(1, 1);
        break;
    case kPreviousId:
        if (m_page >= 2)
            SetPage(m_page - 1, 1);
        break;
    case kNextId:
        if (m_page < m_pageCount)
            SetPage(m_page + 1, 1);
        break;
    case kLastId:
        if (m_page < m_pageCount)
            SetPage(m_pageCount, 1);
        break;
    }
    return 0;
}

RECT CRQrcPAGEBAR::FieldRect() const
{
    const int w = width(), h = height();
    return RECT{2 * h, 0, w - 2 * h, h};
}

void CRQrcPAGEBAR::resizeEvent(QResizeEvent*)
{
    const int w = width(), h = height();
    m_first.setGeometry(0, 0, h, h);
    m_previous.setGeometry(h, 0, h, h);
    m_next.setGeometry(w - 2 * h, 0, h, h);
    m_last.setGeometry(w - h, 0, h, h);
}

void CRQrcPAGEBAR::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const RECT f = FieldRect();
    const QRect field(f.left, f.top, f.right - f.left, f.bottom - f.top);
    painter.fillRect(field, qvr::toQColor(qvr::sysColor(COLOR_WINDOW)));
    qvr::drawEdge(painter, f, EDGE_RAISED, BF_RECT);
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", m_page, m_pageCount);
    painter.setFont(qvr::widgetFont(qvr::gothicFont(-12, 6)));
    painter.setPen(qvr::toQColor(qvr::sysColor(COLOR_WINDOWTEXT)));
    painter.drawText(field, Qt::AlignCenter | Qt::TextSingleLine, QString::fromLatin1(text));
}

void CRQrcPAGEBAR::mousePressEvent(QMouseEvent* e)
{
    // Taken, so that the release comes here.
    e->accept();
}

void CRQrcPAGEBAR::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_input.m_font = qvr::gothicFont(-12, 6);
    m_input.m_commit = [this](CRQcINPUT* editor, const char* text, int userData) {
        return OnInputCommit(editor, text, userData);
    };
    char page[16];
    std::snprintf(page, sizeof page, "%d", m_page);
    CRQcSTR list;
    const std::u16string text(page, page + std::strlen(page));
    list.Add(text.c_str());
    const RECT field = FieldRect();
    m_input.Open(CRQcINPUT::kEdit, &list, &field, 0, this, 0);
}
