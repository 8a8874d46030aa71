/*
 * Builds a small modeless window once and lets its caller push texts, page range and current page
 * into it. Create fills the control pointers; each setter tests the ones it uses, so a run without
 * a dialog can make the same calls. SetRange has to come before SetPos, because the bar ignores
 * positions outside its range. Nothing here lowers m_cancel again; a caller that reuses the object
 * does that through CancelFlag().
 */
#include "print/progress_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>


namespace {

// A null text becomes an empty string, so passing NULL blanks the field.
QString qs(const char16_t* text) { return text != nullptr ? QString::fromUtf16(text) : QString(); }

// The bar's range travels in 16-bit words.
int word(int value) { return std::clamp(value, 0, 0xFFFF); }

}  // namespace

// The window: closing it (Esc, the title bar) is the cancel button.
class CRQrdPROGRESS::ProgressWindow : public QDialog {
public:
    ProgressWindow(QWidget* parent, CRQrdPROGRESS* owner) : QDialog(parent), m_owner(owner) {}
    // QDialog's close handling calls reject() and ignores the close event if the window is still
    // visible afterwards. Not calling QDialog::reject() here is what keeps the window open.
    void reject() override { m_owner->OnCancel(); }

private:
    CRQrdPROGRESS* m_owner;
};

CRQrdPROGRESS::CRQrdPROGRESS() = default;
CRQrdPROGRESS::~CRQrdPROGRESS() = default;

bool CRQrdPROGRESS::Create(QWidget* parent) {
    if (m_window != nullptr) return true;
    // Widgets need a QApplication; the cast also gives null for a plain QCoreApplication, so a
    // console run gets false here.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
    m_window = std::make_unique<ProgressWindow>(parent, this);
    QDialog* w = m_window.get();
    w->setModal(false);
    w->setObjectName(QString::number(kTemplate));
    w->setWindowTitle(QString::fromUtf16(u"印刷中"));
    auto* grid = new QGridLayout(w);
    auto edit = [w](int id) {
        auto* e = new QLineEdit(w);
        e->setObjectName(QString::number(id));
        e->setReadOnly(true);
        e->setMinimumWidth(260);
        return e;
    };
    auto label = [w](int id) {
        auto* l = new QLabel(w);
        l->setObjectName(QString::number(id));
        return l;
    };
    grid->addWidget(new QLabel(QString::fromUtf16(u"ドキュメント名:"), w), 0, 0);
    grid->addWidget(m_name = edit(kIdName), 0, 1, 1, 2);
    grid->addWidget(new QLabel(QString::fromUtf16(u"プリンタ名:"), w), 1, 0);
    grid->addWidget(m_printer = edit(kIdPrinter), 1, 1, 1, 2);
    grid->addWidget(new QLabel(QString::fromUtf16(u"出力先:"), w), 2, 0);
    grid->addWidget(m_output = edit(kIdOutput), 2, 1, 1, 2);
    grid->addWidget(m_first = label(kIdFirst), 3, 1);
    grid->addWidget(m_last = label(kIdLast), 3, 2);
    grid->addWidget(m_page = label(kIdPage), 4, 0, 1, 3, Qt::AlignHCenter);
    m_bar = new QProgressBar(w);
    m_bar->setObjectName(QString::number(kIdProgress));
    m_bar->setTextVisible(false);
    grid->addWidget(m_bar, 5, 0, 1, 3);
    auto* cancel = new QPushButton(QString::fromUtf16(u"ｷｬﾝｾﾙ"), w);
    cancel->setObjectName(QString::number(kIdCancel));
    QObject::connect(cancel, &QPushButton::clicked, w, [this] { OnCancel(); });
    grid->addWidget(cancel, 6, 0, 1, 3, Qt::AlignHCenter);
    OnInitDialog();
    return true;
}

void CRQrdPROGRESS::Show() {
    if (m_window == nullptr) return;
    m_window->show();
    // A window can be enabled while its parent is disabled, so the cancel button takes clicks even
    // when the owner is locked.
    m_window->setEnabled(true);
}

int CRQrdPROGRESS::OnInitDialog() { return 1; }

void CRQrdPROGRESS::OnCancel() { m_cancel = 1; }

void CRQrdPROGRESS::SetName(const char16_t* text) {
    if (m_name != nullptr) m_name->setText(qs(text));
}

void CRQrdPROGRESS::SetPrinter(const char16_t* text) {
    if (m_printer != nullptr) m_printer->setText(qs(text));
}

void CRQrdPROGRESS::SetOutput(const char16_t* text) {
    if (m_output != nullptr) m_output->setText(qs(text));
}

// The labels show the true numbers, the bar clamped ones: for pages 1 to 70000 the bar runs from 1
// to 65535, and SetPos(70000) also becomes 65535, which is in range and fills the bar.
void CRQrdPROGRESS::SetRange(int first, int last) {
    if (m_first == nullptr || m_last == nullptr || m_bar == nullptr) return;
    m_first->setText(QString::fromUtf16(u"開始ﾍﾟｰｼﾞ: %1").arg(first));
    m_last->setText(QString::fromUtf16(u"終了ﾍﾟｰｼﾞ: %1").arg(last));
    m_bar->setRange(word(first), word(last));
}

void CRQrdPROGRESS::SetPos(int page) {
    if (m_page == nullptr || m_bar == nullptr) return;
    m_page->setText(QString::fromUtf16(u"%1 ﾍﾟｰｼﾞの印刷中").arg(page));
    m_bar->setValue(word(page));
}
