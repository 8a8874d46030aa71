// CRQcINPUT: a short-lived input control over a rectangle of a parent
// window. The user types or chooses a value and it goes to the commit
// callback on Enter or when the focus leaves the control; Escape abandons
// it. The control is an edit box, a drop-down list, an owner-drawn
// drop-down list or an editable combo box, optionally with a "…" button
// at its right end that asks the button callback for a value.
//
// On every commit the parent is sent command 15008 through the command
// router (sender null). Texts handed to the callbacks and kept by the
// editor are in the system code page.
#pragma once

#include <QPointer>

#include <functional>
#include <string>

#include "core/string_list.h"
#include "platform/types/win_types.h"

class CRQcDC;
class QComboBox;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class CRQcINPUT {
public:
    // Kind flags of Open.
    enum : int {
        kEdit = 0x1,            // edit box (multi-line, no border)
        kList = 0x2,            // drop-down list
        kOwnerDrawList = 0x4,   // drop-down list painted by the draw callback
        kCombo = 0x8,           // editable combo box
        kSorted = 0x10,         // with a list: sorted
        kReadOnly = 0x200,      // with the edit box: read-only
        kButton = 0x10000,      // a "…" button at the right end
    };
    static constexpr int kCommitCommand = 15008;
    static constexpr int kButtonWidth = 16;
    // Characters of the button callback's buffer, its terminating NUL
    // included.
    static constexpr int kButtonBufferSize = 32767;

    // Non-zero keeps the editor open.
    using CommitCallback = std::function<int(CRQcINPUT* editor, const char* text, int userData)>;
    // Fills buffer (capacity characters, NUL included) with a value.
    // Above 0: commit the buffer's text; 0 or below: close.
    using ButtonCallback =
        std::function<int(CRQcINPUT* editor, const char* currentText, char16_t* buffer, int capacity, int userData)>;
    // Paints an item of the owner-drawn list into rect (device pixels).
    using DrawCallback = std::function<int(CRQcINPUT* editor, CRQcDC* dc, const RECT& rect, const char* itemText,
                                           int userData, bool selected)>;

    CRQcINPUT();
    virtual ~CRQcINPUT();
    CRQcINPUT(const CRQcINPUT&) = delete;
    CRQcINPUT& operator=(const CRQcINPUT&) = delete;

    // Opens the controls the kind names over rect (parent coordinates):
    // list item 0 is the current value, items 1 and on the choices of a
    // list. firstKey (a virtual key, 0 for none) is pressed in the edit box
    // or the editable combo box once it is open. 0; -1 for a missing
    // rectangle or parent. A kind naming no control opens nothing.
    int Open(int kind, const CRQcSTR* list, const RECT* rect, int userData, QWidget* parent, int firstKey);
    // Closes the controls and gives the parent the focus. 0.
    int Close();
    // The edit's text, else the combo box's; -1 when neither is open.
    int GetText(std::string* out) const;
    // Hands text to the parent (command 15008) and, when it differs from
    // the initial text, to the commit callback: 1 when the callback keeps
    // the editor open, else the editor is closed and the result is 0.
    int Commit(const char* text);
    // The focus went to gaining (null: to no window of this program).
    int OnKillFocus(QWidget* gaining);
    // The "…" button was clicked: -1 without a button callback, else 0.
    int OnButton();

    bool IsOpen() const;
    // The open controls, null when not open.
    QPlainTextEdit* Edit() const;
    QComboBox* Combo() const;
    QPushButton* Button() const;

    // Set by the user before Open.
    int m_userData = 0;
    LOGFONTA m_font{};  // lfHeight 0: the parent's font
    CommitCallback m_commit;
    ButtonCallback m_buttonCallback;
    DrawCallback m_draw;

    // Used by the controls.
    bool IsOwnControl(const QWidget* w) const;
    // Paints list item index (the selection field when the list is shut)
    // into rect of the painter's device: white, then the draw callback.
    void DrawItem(QPainter* painter, const RECT& rect, int index, bool selected);

private:
    void OpenCombo(int kind, const CRQcSTR* list, const RECT& rect);
    void OpenEdit(int kind, const CRQcSTR* list, const RECT& rect);
    void ApplyFont(QWidget* control, int rectHeight, bool fitHeight);

    QPointer<QWidget> m_parent;
    std::string m_initial;
    bool m_active = false;
    QPointer<QPushButton> m_button;
    QPointer<QComboBox> m_combo;
    QPointer<QPlainTextEdit> m_edit;
};
