// CRQraPRO: the preview control's property page (dialog 200, caption
// "General"). The control has no property to set here: the page shows one
// line saying so and exchanges nothing.
#pragma once

#include <QWidget>

class CRQraPRO : public QWidget {
public:
    static constexpr int kTemplate = 200;
    static constexpr const char16_t* kText = u"プロパティで設定できる情報はありません。";

    explicit CRQraPRO(QWidget* parent = nullptr);
    // The page exchanges no property: nothing to read or write.
    void DoDataExchange() {}
};

// The framework's property frame around the page: a modal dialog over
// owner titled with the control's user type name, the page on a tab
// "General", and the buttons OK and Cancel. The dialog's answer (1 OK, 0
// cancelled).
int RQraShowPropertyFrame(QWidget* owner);
