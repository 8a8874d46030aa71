#include "print/fax_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/text/codepage.h"

using qvr::fax::FaxValue;

namespace {

std::string orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

//----- CMfRemote

CMfRemote::CMfRemote(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(kId));
    m_state = new QLabel(this);
    m_state->setAlignment(Qt::AlignCenter);
    m_state->setText(QString::fromUtf16(u"FAX コントロールがありません。"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_state);
    setMinimumSize(240, 60);
}

CMfRemote::~CMfRemote() = default;

bool CMfRemote::Attach(std::unique_ptr<qvr::fax::FaxControl> control)
{
    if (control == nullptr)
        return false;
    m_control = std::move(control);
    IsConnected();  // the state shown is the control's own answer
    return true;
}

FaxValue CMfRemote::Invoke(int dispid, const std::vector<FaxValue>& args)
{
    return m_control != nullptr ? m_control->Invoke(dispid, args) : FaxValue{};
}

short CMfRemote::IsConnected()
{
    const auto ready = static_cast<short>(Invoke(qvr::fax::kDispIsConnected, {}).AsNumber());
    if (ready != 0) {
        m_state->setText(QString::fromUtf16(u"FAX 送信の準備ができています。"));
    } else {
        const std::u16string why = m_control != nullptr ? m_control->FailureText() : std::u16string();
        m_state->setText(QString::fromUtf16(u"FAX を送信できません。") +
                         (why.empty() ? QString() : "\n" + QString::fromStdU16String(why)));
    }
    return ready;
}

QString CMfRemote::StateText() const { return m_state->text(); }

std::string CMfRemote::GetPrinterName()
{
    const FaxValue v = Invoke(qvr::fax::kDispGetPrinterName, {});
    return v.kind == FaxValue::kString ? v.text : std::string();
}

int CMfRemote::SetCoverSheet(const char* sheet)
{
    return Invoke(qvr::fax::kDispSetCoverSheet, {FaxValue::Text(sheet)}).AsNumber() != 0;
}

int CMfRemote::SetMemo(const char* memo)
{
    return Invoke(qvr::fax::kDispSetMemo, {FaxValue::Text(memo)}).AsNumber() != 0;
}

int CMfRemote::SetDate(const char* date)
{
    return Invoke(qvr::fax::kDispSetDate, {FaxValue::Text(date)}).AsNumber() != 0;
}

int CMfRemote::SetTime(const char* time)
{
    return Invoke(qvr::fax::kDispSetTime, {FaxValue::Text(time)}).AsNumber() != 0;
}

short CMfRemote::SetDestination(long kind, const char* area, const char* number, const char* a3, int flag,
                                const char* name, const char* a6, const char* company, const char* department,
                                const char* a9, const char* tArea, const char* tNumber, const char* a12)
{
    const FaxValue v = Invoke(qvr::fax::kDispSetDestination,
                              {FaxValue::Long(kind), FaxValue::Text(area), FaxValue::Text(number), FaxValue::Text(a3),
                               FaxValue::Bool(flag != 0), FaxValue::Text(name), FaxValue::Text(a6),
                               FaxValue::Text(company), FaxValue::Text(department), FaxValue::Text(a9),
                               FaxValue::Text(tArea), FaxValue::Text(tNumber), FaxValue::Text(a12)});
    return static_cast<short>(v.AsNumber());
}

//----- CRQrdFAX

CRQrdFAX::CRQrdFAX(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromUtf16(u"まいとーくFAX"));
    setModal(false);
    m_remote = new CMfRemote(this);
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_remote);
}

CRQrdFAX::~CRQrdFAX() = default;

int CRQrdFAX::Create(QWidget* parent)
{
    if (parent != nullptr && parent != parentWidget())
        setParent(parent, windowFlags());
    if (!m_created) {
        if (!m_remote->Attach(qvr::fax::createFaxControl()))
            return 0;
        m_created = true;
    }
    show();
    return 1;
}

std::string CRQrdFAX::GetPrinterName() { return m_remote->GetPrinterName(); }

std::string CRQrdFAX::GetPageFile()
{
    qvr::fax::FaxControl* control = m_remote->GetControl();
    return control != nullptr ? control->PageFile() : std::string();
}

int CRQrdFAX::SetDestination(const char* name, const char* area, const char* number, const char* company,
                             const char* department, const char* date, const char* time, const char* cover,
                             const char* memo, const char* tArea, const char* tNumber)
{
    if (m_remote->IsConnected() == 0)
        return 0;
    const std::string sheet = orEmpty(cover);
    if (!sheet.empty()) {
        const bool none = qvr::systemCodePage().decode(sheet) == u"なし";
        if (!m_remote->SetCoverSheet(none ? nullptr : sheet.c_str()))
            return 0;
    }
    if (!m_remote->SetMemo(orEmpty(memo).c_str()))
        return 0;
    if (!orEmpty(date).empty() && !m_remote->SetDate(date))
        return 0;
    if (!orEmpty(time).empty() && !m_remote->SetTime(time))
        return 0;
    const short accepted = m_remote->SetDestination(
        81, orEmpty(area).c_str(), orEmpty(number).c_str(), nullptr, 0, orEmpty(name).c_str(), nullptr,
        orEmpty(company).c_str(), orEmpty(department).c_str(), nullptr, orEmpty(tArea).c_str(),
        orEmpty(tNumber).c_str(), nullptr);
    return accepted != 0 ? 1 : 0;
}

std::u16string CRQrdFAX::FailureText() const
{
    const qvr::fax::FaxControl* control = m_remote->GetControl();
    return control != nullptr ? control->FailureText() : std::u16string();
}

void CRQrdFAX::SetCancelCheck(std::function<bool()> check)
{
    if (qvr::fax::FaxControl* control = m_remote->GetControl())
        control->SetCancelCheck(std::move(check));
}

void CRQrdFAX::PlaceBeside(const QWidget* other)
{
    if (other == nullptr || !other->isVisible())
        return;
    const QRect busy = other->frameGeometry();
    const QScreen* screen = other->screen() != nullptr ? other->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    const QSize size = frameGeometry().size();
    const int gap = 8;
    // Right of it, left of it, below, above; the first that fits on the
    // screen, else the right with the screen's edge kept.
    const QPoint places[] = {
        {busy.right() + 1 + gap, busy.top()},
        {busy.left() - gap - size.width(), busy.top()},
        {busy.left(), busy.bottom() + 1 + gap},
        {busy.left(), busy.top() - gap - size.height()},
    };
    QPoint at = places[0];
    for (const QPoint& p : places) {
        if (area.isEmpty() || area.contains(QRect(p, size))) {
            at = p;
            break;
        }
    }
    if (!area.isEmpty() && !area.contains(QRect(at, size))) {
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    move(at);
}

int CRQrdFAX::EndRow()
{
    const FaxValue v = m_remote->Invoke(qvr::fax::kDispEndRow, {});
    return v.kind == FaxValue::kBool && v.number == 0 ? 0 : 1;
}
