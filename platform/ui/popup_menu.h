// Popup menus by command id: a menu of commands and submenus built from a
// table, shown at a point, answering the command chosen. Showing goes
// through one runner that tests replace, since a real popup menu waits
// for the user.
//
// User-interface thread only.
#pragma once

#include <QPoint>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace qvr {

// One row of a menu table: a command (id > 0) with its text, a separator
// (id 0, no text), a submenu (id 0 with a text; its rows follow up to the
// row that ends it, id -1).
struct MenuRow {
    int id;
    const char16_t* text;
};

// Builds the menu of rows (count of them); commands carry their id and
// show no check until checkMenuCommand checks them.
std::unique_ptr<QMenu> buildMenu(const MenuRow* rows, int count, QWidget* parent);
// The item at index of menu (separators count) and the submenu of it.
QMenu* subMenuAt(QMenu& menu, int index);
// Checks the command id (anywhere in the menu) or, with id 0, unchecks
// every command of menu and its submenus.
void checkMenuCommand(QMenu& menu, int id, bool checked);
bool isMenuCommandChecked(const QMenu& menu, int id);

// Shows menu at a screen point and answers the command chosen, 0 for none.
using PopupMenuRunner = std::function<int(QMenu& menu, const QPoint& screenPos)>;
int trackPopupMenu(QMenu& menu, const QPoint& screenPos);
// Installs a runner (empty: the real menu again); returns the previous.
PopupMenuRunner setPopupMenuRunner(PopupMenuRunner runner);

}  // namespace qvr
