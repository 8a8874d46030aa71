#include "print/progress_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>


namespace {

QString qs(const char16_t* text) { return text != nullptr ? QString::fromUtf16(text) : QString(); }

// The bar's range travels in 16-bit words.
int word(int value) { return std::clamp(value, 0, 0xFFFF); }

}  // namespace

CRQrdPROGRESS::CRQrdPROGRESS() = default;

bool CRQrdPROGRESS::Create(QWidget* parent) {
    if (m_created) return true;
    setParent(parent, Qt::Dialog);
    setModal(false);
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromUtf16(u"印刷中"));
    auto* grid = new QGridLayout(this);
    auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setReadOnly(true);
        e->setMinimumWidth(260);
        return e;
    };
    auto label = [this](int id) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::number(id));
        return l;
    };
    grid->addWidget(new QLabel(QString::fromUtf16(u"ドキュメント名:"), this), 0, 0);
    grid->addWidget(m_name = edit(kIdName), 0, 1, 1, 2);
    grid->addWidget(new QLabel(QString::fromUtf16(u"プリンタ名:"), this), 1, 0);
    grid->addWidget(m_printer = edit(kIdPrinter), 1, 1, 1, 2);
    grid->addWidget(new QLabel(QString::fromUtf16(u"出力先:"), this), 2, 0);
    grid->addWidget(m_output = edit(kIdOutput), 2, 1, 1, 2);
    grid->addWidget(m_first = label(kIdFirst), 3, 1);
    grid->addWidget(m_last = label(kIdLast), 3, 2);
    grid->addWidget(m_page = label(kIdPage), 4, 0, 1, 3, Qt::AlignHCenter);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QString::number(kIdProgress));
    m_bar->setTextVisible(false);
    grid->addWidget(m_bar, 5, 0, 1, 3);
    auto* cancel = new QPushButton(QString::fromUtf16(u"ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QString::number(kIdCancel));
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    grid->addWidget(cancel, 6, 0, 1, 3, Qt::AlignHCenter);
    m_created = true;
    OnInitDialog();
    return true;
}

int CRQrdPROGRESS::OnInitDialog() { return 1; }

void CRQrdPROGRESS::OnCancel() { m_cancel = 1; }

void CRQrdPROGRESS::reject() { OnCancel(); }

void CRQrdPROGRESS::SetName(const char16_t* text) {
    if (m_name != nullptr) m_name->setText(qs(text));
}

void CRQrdPROGRESS::SetPrinter(const char16_t* text) {
    if (m_printer != nullptr) m_printer->setText(qs(text));
}

void CRQrdPROGRESS::SetOutput(const char16_t* text) {
    if (m_output != nullptr) m_output->setText(qs(text));
}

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
