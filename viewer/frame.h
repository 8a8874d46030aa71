// CRQraFRAME: the viewer's main window: a toolbar carrying the zoom
// combo, a one-pane status bar, the menus of its template, and the view
// as its client. It is the main command window: menu and toolbar
// commands come to it through the command router and go on to the view,
// the document or the application.
//
// User-interface thread only.
#pragma once

#include <QMainWindow>

#include <string>

#include "platform/ui/command_router.h"

class CRQraVIEW;
class CRQrcZOOM;
class QAction;
class QLabel;
class QStatusBar;
class QToolBar;

class CRQraFRAME : public QMainWindow {
public:
    CRQraFRAME();
    ~CRQraFRAME() override;

    // Stores the template (130 or 135), builds menus, toolbar, combo and
    // status bar around the view and places the window where the
    // application's run settings say. false when a part cannot be made.
    bool LoadFrame(int resourceId, CRQraVIEW* view);
    int GetResourceId() const { return m_resourceId; }

    CRQraVIEW* View() const { return m_view; }
    CRQrcZOOM* ZoomCombo() const { return m_zoom; }
    QToolBar* ToolBar() const { return m_toolBar; }

    // The status text override shown for the idle message.
    void SetStatusOverride(const std::u16string& text) { m_statusOverride = text; }
    const std::u16string& GetStatusOverride() const { return m_statusOverride; }
    // The text of a message id for the status bar: the override (when
    // not empty) or "ﾚﾃﾞｨ" for the idle message.
    std::u16string GetMessageString(int id) const;
    // What the status bar shows now.
    QString StatusText() const;

    // The window text: the document's title alone while automation or a
    // run type other than 1 is in the application's run settings, else
    // the title and the application name.
    void OnUpdateFrameTitle();
    // Enabled and checked states of the commands after a change.
    void UpdateCommandUI();

    int OnCommand(const qvr::Command& command);

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QAction* AddCommand(QMenu* menu, const char16_t* text, int id);
    void ShowMessage(int id);

    std::u16string m_statusOverride;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_message = nullptr;
    QToolBar* m_toolBar = nullptr;
    CRQrcZOOM* m_zoom = nullptr;
    int m_resourceId = 0;
    CRQraVIEW* m_view = nullptr;
    qvr::CommandHandler m_commands;
};
