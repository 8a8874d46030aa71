// CRQrcZOOM: the zoom combo box of the viewer's toolbar. It lists fixed
// zoom steps and the two fit modes; a choice of the user sends its command
// id to the application's main window (through the command router), which
// then reads GetZoom. SetZoom shows a zoom set elsewhere.
#pragma once

#include <QComboBox>

class QToolBar;

class CRQrcZOOM : public QComboBox {
public:
    static constexpr int kWidth = 120;
    static constexpr int kMinZoom = 10;
    static constexpr int kMaxZoom = 500;
    static constexpr int kTextLimit = 32;  // characters read of the shown text, NUL included
    static constexpr const char16_t* kWholePage = u"ﾍﾟｰｼﾞ全体を表示";
    static constexpr const char16_t* kPageWidth = u"ﾍﾟｰｼﾞ幅を基準";

    CRQrcZOOM();
    ~CRQrcZOOM() override;

    // Puts the combo box in the toolbar in place of the button at
    // buttonIndex (at the end when there is none), 120 pixels wide. 0;
    // -1 without toolbar.
    int Create(QToolBar* toolbar, int commandId, int buttonIndex);
    // Shows a zoom: -2 (any value below -1) whole page, -1 page width,
    // else a percentage within 10 and 500, added to the list when it is
    // not one of its items. 0.
    int SetZoom(int zoom);
    // The zoom shown: -2 whole page, -1 page width, else the leading
    // number of the text ("150%" gives 150).
    int GetZoom() const;

    int CommandId() const { return m_commandId; }

private:
    void OnCreate();

    int m_commandId = 0;
};
