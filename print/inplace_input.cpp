#include "print/inplace_input.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <cstring>

#include "platform/gdi/qpainter_device.h"
#include "platform/text/codepage.h"
#include "platform/ui/command_router.h"
#include "platform/ui/keys.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_defs.h"
#include "print/widget_font.h"
#include "render/dc.h"

using qvr::ansiToQt;
using qvr::qtToAnsi;

namespace {

// Height of a list's selection field and of its items.
constexpr int kFieldHeight = 12;
constexpr int kItemHeight = 14;
// The selection field and the 3-pixel frame above and below it.
constexpr int kComboHeight = kFieldHeight + 6;

// A control of the editor: hands its keys, focus and clicks to the
// editor until the editor lets it go.
class InputPart {
public:
    explicit InputPart(CRQcINPUT* owner) : m_owner(owner) {}
    virtual ~InputPart() = default;
    void Detach() { m_owner = nullptr; }

protected:
    // Enter commits the control's text and Escape closes; true for a key
    // the editor took. The edit box drops Ctrl+Enter (no commit, no line).
    bool TakeKey(QKeyEvent* e, bool dropCtrlEnter)
    {
        if (m_owner == nullptr)
            return false;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (!(dropCtrlEnter && (e->modifiers() & Qt::ControlModifier))) {
                std::string text;
                m_owner->GetText(&text);
                m_owner->Commit(text.c_str());
            }
            return true;
        }
        if (e->key() == Qt::Key_Escape) {
            m_owner->Close();
            return true;
        }
        return false;
    }
    void LostFocus(QFocusEvent* e)
    {
        // The control's own dropped list takes the focus for a while; that
        // is no leaving.
        if (m_owner != nullptr && e->reason() != Qt::PopupFocusReason)
            m_owner->OnKillFocus(QApplication::focusWidget());
    }
    CRQcINPUT* m_owner;
};

class InputEdit final : public QPlainTextEdit, public InputPart {
public:
    InputEdit(CRQcINPUT* owner, QWidget* parent) : QPlainTextEdit(parent), InputPart(owner) {}

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (!TakeKey(e, true))
            QPlainTextEdit::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QPlainTextEdit::focusOutEvent(e);
        LostFocus(e);
    }
};

class InputCombo final : public QComboBox, public InputPart {
public:
    InputCombo(CRQcINPUT* owner, QWidget* parent, bool ownerDrawn)
        : QComboBox(parent), InputPart(owner), m_ownerDrawn(ownerDrawn)
    {
    }

protected:
    bool event(QEvent* e) override
    {
        // Every key is the control's: Tab does not move to another window.
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                keyPressEvent(k);
                return true;
            }
        }
        return QComboBox::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (!TakeKey(e, false))
            QComboBox::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QComboBox::focusOutEvent(e);
        LostFocus(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        if (!m_ownerDrawn || m_owner == nullptr) {
            QComboBox::paintEvent(e);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText.clear();
        option.currentIcon = QIcon();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        m_owner->DrawItem(&painter, RECT{field.left(), field.top(), field.right() + 1, field.bottom() + 1},
                          currentIndex(), false);
    }

private:
    bool m_ownerDrawn;
};

// The items of the dropped list: of fixed height, and painted by the
// editor when the list is owner-drawn.
class InputItemDelegate final : public QStyledItemDelegate {
public:
    InputItemDelegate(CRQcINPUT* owner, bool ownerDrawn, QObject* parent)
        : QStyledItemDelegate(parent), m_owner(owner), m_ownerDrawn(ownerDrawn)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_ownerDrawn) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QRect r = option.rect;
        m_owner->DrawItem(painter, RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, index.row(),
                          (option.state & QStyle::State_Selected) != 0);
    }

private:
    CRQcINPUT* m_owner;
    bool m_ownerDrawn;
};

class InputButton final : public QPushButton, public InputPart {
public:
    InputButton(CRQcINPUT* owner, QWidget* parent) : QPushButton(QStringLiteral("…"), parent), InputPart(owner)
    {
        connect(this, &QPushButton::clicked, this, [this] {
            if (m_owner != nullptr)
                m_owner->OnButton();
        });
    }

protected:
    void focusOutEvent(QFocusEvent* e) override
    {
        QPushButton::focusOutEvent(e);
        LostFocus(e);
    }
};

void retire(QWidget* w)
{
    if (w == nullptr)
        return;
    if (auto* part = dynamic_cast<InputPart*>(w))
        part->Detach();
    w->hide();
    // Closing often happens inside the control's own key or click
    // handler: the window goes once that handler has returned.
    w->deleteLater();
}

}  // namespace

CRQcINPUT::CRQcINPUT() = default;

CRQcINPUT::~CRQcINPUT()
{
    m_active = false;
    QWidget* controls[] = {m_button, m_combo, m_edit};
    for (QWidget* w : controls) {
        if (w != nullptr) {
            if (auto* part = dynamic_cast<InputPart*>(w))
                part->Detach();
            delete w;
        }
    }
}

int CRQcINPUT::Open(int kind, const CRQcSTR* list, const RECT* rect, int userData, QWidget* parent, int firstKey)
{
    Close();
    m_parent = parent;
    m_userData = userData;
    if (rect == nullptr || parent == nullptr)
        return -1;
    RECT r = *rect;
    if (kind & kButton) {
        m_button = new InputButton(this, parent);
        m_button->setGeometry(r.right - kButtonWidth, r.top, kButtonWidth, r.bottom - r.top);
        m_button->setFocusPolicy(Qt::StrongFocus);
        ApplyFont(m_button, 0, false);
        m_button->show();
        r.right -= kButtonWidth;
    }
    if (kind & (kList | kOwnerDrawList | kCombo)) {
        OpenCombo(kind, list, r);
    } else if (kind & kEdit) {
        OpenEdit(kind, list, r);
        qvr::postVirtualKey(m_edit, firstKey);
    }
    if ((kind & kCombo) && !(kind & (kList | kOwnerDrawList)) && m_combo != nullptr)
        qvr::postVirtualKey(m_combo, firstKey);
    m_initial = (list != nullptr && list->GetCount() > 0) ? qvr::systemCodePage().encode((*list)[0]) : std::string();
    m_active = true;
    return 0;
}

void CRQcINPUT::OpenCombo(int kind, const CRQcSTR* list, const RECT& r)
{
    const bool ownerDrawn = (kind & (kList | kOwnerDrawList)) == kOwnerDrawList;
    const bool editable = !(kind & (kList | kOwnerDrawList));
    auto* combo = new InputCombo(this, m_parent, ownerDrawn);
    m_combo = combo;
    combo->setEditable(editable);
    if (editable)
        combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setItemDelegate(new InputItemDelegate(this, ownerDrawn, combo));
    combo->setMaxVisibleItems(200 / kItemHeight);
    combo->setGeometry(r.left, r.top - 1, r.right - r.left, kComboHeight);
    ApplyFont(combo, 0, false);

    const bool sorted = (kind & kSorted) != 0;
    const auto add = [&](const QString& text) {
        int at = combo->count();
        if (sorted) {
            at = 0;
            while (at < combo->count() && combo->itemText(at).compare(text, Qt::CaseInsensitive) <= 0)
                ++at;
        }
        combo->insertItem(at, text);
        return at;
    };
    // Texts go through the code page, as the control would hold them.
    const auto itemText = [&](int i) { return ansiToQt(qvr::systemCodePage().encode((*list)[i])); };
    const int n = list != nullptr ? list->GetCount() : 0;
    for (int i = 1; i < n; ++i) {
        const QString text = itemText(i);
        if (combo->findText(text, Qt::MatchFixedString) < 0)
            add(text);
    }
    const QString current = n > 0 ? itemText(0) : QString();
    int index = combo->findText(current, Qt::MatchFixedString);
    if (index < 0)
        index = add(current);
    combo->setCurrentIndex(index);
    // A choice made with the list shut (arrow keys, or a click that closed
    // the list) commits at once, as Enter would.
    QObject::connect(combo, &QComboBox::activated, combo, [combo] { qvr::postVirtualKey(combo, VK_RETURN); });
    combo->show();
    combo->setFocus(Qt::OtherFocusReason);
    combo->showPopup();
}

void CRQcINPUT::OpenEdit(int kind, const CRQcSTR* list, const RECT& r)
{
    auto* edit = new InputEdit(this, m_parent);
    m_edit = edit;
    edit->setFrameStyle(QFrame::NoFrame);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->document()->setDocumentMargin(0);
    edit->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    ApplyFont(edit, r.bottom - r.top, true);
    const bool readOnly = (kind & kReadOnly) != 0;
    edit->setReadOnly(readOnly);
    const int n = list != nullptr ? list->GetCount() : 0;
    edit->setPlainText(n > 0 ? ansiToQt(qvr::systemCodePage().encode((*list)[0])) : QString());
    if (!readOnly) {
        edit->selectAll();
        edit->ensureCursorVisible();
    }
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
}

void CRQcINPUT::ApplyFont(QWidget* control, int rectHeight, bool fitHeight)
{
    LOGFONTA lf = m_font;
    lf.lfEscapement = 0;
    if (lf.lfHeight == 0)
        return;  // the parent's font
    if (fitHeight) {
        // The edit box keeps its text within its rectangle.
        if ((lf.lfHeight > 0 && rectHeight < lf.lfHeight) || (lf.lfHeight < 0 && rectHeight < -lf.lfHeight))
            lf.lfHeight = rectHeight;
    }
    control->setFont(qvr::widgetFont(lf));
}

int CRQcINPUT::Close()
{
    m_active = false;
    retire(m_button);
    retire(m_combo);
    retire(m_edit);
    m_button = nullptr;
    m_combo = nullptr;
    m_edit = nullptr;
    if (m_parent != nullptr)
        m_parent->setFocus(Qt::OtherFocusReason);
    return 0;
}

int CRQcINPUT::GetText(std::string* out) const
{
    if (out == nullptr)
        return -1;
    if (m_edit != nullptr) {
        *out = qtToAnsi(m_edit->toPlainText());
        return 0;
    }
    if (m_combo != nullptr) {
        *out = qtToAnsi(m_combo->currentText());
        return 0;
    }
    return -1;
}

int CRQcINPUT::Commit(const char* text)
{
    if (text != nullptr && IsOpen()) {
        // Deliberate departure: the editor stops committing on focus loss
        // while it hands the text over. A parent or callback that moves the
        // focus (to a message box, another window) would otherwise commit
        // the same text a second time from inside the first commit.
        const bool wasActive = m_active;
        m_active = false;
        const std::string value = text;  // the callback may change what text points at
        qvr::sendCommand(m_parent.data(), kCommitCommand, 0, nullptr);
        if (value != m_initial && m_commit && IsOpen()) {
            if (m_commit(this, value.c_str(), m_userData) != 0) {
                m_active = wasActive && IsOpen();
                return 1;
            }
        }
    }
    Close();
    return 0;
}

int CRQcINPUT::OnKillFocus(QWidget* gaining)
{
    if (!m_active || IsOwnControl(gaining))
        return 0;
    std::string text;
    GetText(&text);
    Commit(text.c_str());
    return 0;
}

int CRQcINPUT::OnButton()
{
    if (!m_buttonCallback)
        return -1;
    std::string current;
    GetText(&current);
    std::u16string buffer(kButtonBufferSize, u'\0');
    // A dialog of the callback takes the focus: that is no commit.
    m_active = false;
    const int answer = m_buttonCallback(this, current.c_str(), buffer.data(), kButtonBufferSize, m_userData);
    if (!IsOpen())
        return 0;  // the callback closed the editor
    m_active = true;
    // Deliberate departure: the callback is told the buffer's capacity,
    // and a text that fills it to the end is cut before the last unit.
    buffer[kButtonBufferSize - 1] = u'\0';
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    if (answer > 0)
        Commit(qvr::systemCodePage().encode(buffer).c_str());
    else
        Close();
    return 0;
}

bool CRQcINPUT::IsOpen() const
{
    return m_edit != nullptr || m_combo != nullptr || m_button != nullptr;
}

QPlainTextEdit* CRQcINPUT::Edit() const { return m_edit; }
QComboBox* CRQcINPUT::Combo() const { return m_combo; }
QPushButton* CRQcINPUT::Button() const { return m_button; }

bool CRQcINPUT::IsOwnControl(const QWidget* w) const
{
    // Up through the parents, across window boundaries: a combo box's
    // dropped list is a window of its own.
    for (const QWidget* p = w; p != nullptr; p = p->parentWidget()) {
        if (p == m_edit || p == m_combo || p == m_button)
            return true;
    }
    return false;
}

void CRQcINPUT::DrawItem(QPainter* painter, const RECT& rect, int index, bool selected)
{
    if (m_combo == nullptr || m_combo->count() == 0)
        return;
    painter->fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - 1 - rect.top), Qt::white);
    if (!m_draw)
        return;
    const std::string text = index >= 0 && index < m_combo->count() ? qtToAnsi(m_combo->itemText(index)) : std::string();
    std::unique_ptr<CDC> device = qvr::gdi::CreatePainterDevice(painter);
    CRQcDC dc;
    if (dc.SpecifyDC(device.get(), 1, 2) < 0)
        return;
    m_draw(this, &dc, rect, text.c_str(), m_userData, selected);
    dc.DeleteDC();
}
