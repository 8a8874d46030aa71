#include "print/zoom_combo.h"

#include <QAction>
#include <QToolBar>

#include "platform/text/numbers.h"
#include "platform/ui/command_router.h"
#include "platform/ui/qt_text.h"
#include "print/widget_font.h"

using qvr::u16ToQt;

CRQrcZOOM::CRQrcZOOM() : QComboBox(nullptr) {}

CRQrcZOOM::~CRQrcZOOM() = default;

int CRQrcZOOM::Create(QToolBar* toolbar, int commandId, int buttonIndex)
{
    if (toolbar == nullptr)
        return -1;
    m_commandId = commandId;
    // The button at the index gives its place to the combo box.
    const QList<QAction*> actions = toolbar->actions();
    QAction* button = buttonIndex >= 0 && buttonIndex < actions.size() ? actions[buttonIndex] : nullptr;
    setParent(toolbar);
    setEditable(false);
    setFixedWidth(kWidth);
    OnCreate();
    QAction* place = toolbar->insertWidget(button, this);
    place->setData(commandId);
    if (button != nullptr) {
        toolbar->removeAction(button);
    }
    setVisible(true);
    return 0;
}

void CRQrcZOOM::OnCreate()
{
    setFont(qvr::widgetFont(qvr::gothicFont(-12, 6)));
    static const char16_t* const items[] = {u"300%", u"250%", u"200%", u"150%", u"100%", u"75%", u"50%", u"25%",
                                            kPageWidth, kWholePage};
    for (const char16_t* item : items)
        addItem(u16ToQt(item));
    setMaxVisibleItems(count());
    setCurrentIndex(findText(QStringLiteral("100%"), Qt::MatchFixedString));
    // Only a choice of the user is told to the main window.
    connect(this, &QComboBox::activated, this,
            [this] { qvr::sendCommand(qvr::mainCommandWindow(), m_commandId, 0, nullptr); });
}

int CRQrcZOOM::SetZoom(int zoom)
{
    QString text;
    if (zoom < -1) {
        text = u16ToQt(kWholePage);
    } else if (zoom == -1) {
        text = u16ToQt(kPageWidth);
    } else {
        if (zoom < kMinZoom)
            zoom = kMinZoom;
        if (zoom > kMaxZoom)
            zoom = kMaxZoom;
        text = QStringLiteral("%1%").arg(zoom);
    }
    // The first item that begins with the text, as a list box selects.
    int index = findText(text, Qt::MatchStartsWith);
    if (index < 0) {
        addItem(text);
        index = count() - 1;
    }
    setCurrentIndex(index);
    return 0;
}

int CRQrcZOOM::GetZoom() const
{
    const QString shown = currentText().left(kTextLimit - 1);
    if (shown == u16ToQt(kWholePage))
        return -2;
    if (shown == u16ToQt(kPageWidth))
        return -1;
    const std::string ansi = qvr::qtToAnsi(shown);
    return qvr::parseIntPrefix(ansi.c_str());
}
