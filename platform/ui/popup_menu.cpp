/*
 * Builds a menu tree from a flat table of rows and stores each command's id in its action's data,
 * which checking, querying and tracking then go by. An installed runner takes the place of showing
 * the menu; without one, the call blocks until the user chooses or dismisses it.
 */
#include "platform/ui/popup_menu.h"

#include <QAction>
#include <QMenu>

#include <vector>

#include "platform/ui/qt_text.h"

namespace qvr {
namespace {

PopupMenuRunner& runner()
{
    static PopupMenuRunner r;
    return r;
}

// Depth first. The action that opens a submenu is entered but not passed to f, so f sees commands
// only.
void forEachCommand(const QMenu& menu, const std::function<void(QAction*)>& f)
{
    for (QAction* a : menu.actions()) {
        if (QMenu* sub = a->menu())
            forEachCommand(*sub, f);
        else if (!a->isSeparator())
            f(a);
    }
}

}  // namespace

std::unique_ptr<QMenu> buildMenu(const MenuRow* rows, int count, QWidget* parent)
{
    auto top = std::make_unique<QMenu>(parent);
    // The menus still being filled, innermost last. The rows {0, "A"}, {5, "B"}, {-1}, {6, "C"}
    // put 5 into the submenu A and 6 into the top menu.
    std::vector<QMenu*> open{top.get()};
    for (int i = 0; i < count; ++i) {
        const MenuRow& row = rows[i];
        QMenu* current = open.back();
        if (row.id == -1) {
            // A surplus end row is ignored: the top menu stays on the stack, so back() is valid
            // for the next row.
            if (open.size() > 1)
                open.pop_back();
        } else if (row.id == 0 && row.text == nullptr) {
            current->addSeparator();
        } else if (row.id == 0) {
            open.push_back(current->addMenu(u16ToQt(row.text)));
        } else {
            QAction* a = current->addAction(u16ToQt(row.text));
            a->setData(row.id);
        }
    }
    return top;
}

QMenu* subMenuAt(QMenu& menu, int index)
{
    const QList<QAction*> actions = menu.actions();
    if (index < 0 || index >= actions.size())
        return nullptr;
    // Null also when the item is a command or a separator.
    return actions[index]->menu();
}

void checkMenuCommand(QMenu& menu, int id, bool checked)
{
    forEachCommand(menu, [&](QAction* a) {
        // Only a checked command is checkable: the toolkit draws an empty
        // box beside every checkable one.
        if (id == 0 || a->data().toInt() == id) {
            a->setCheckable(checked);
            a->setChecked(checked);
        }
    });
}

bool isMenuCommandChecked(const QMenu& menu, int id)
{
    bool found = false;
    forEachCommand(menu, [&](QAction* a) { found = found || (a->data().toInt() == id && a->isChecked()); });
    return found;
}

int trackPopupMenu(QMenu& menu, const QPoint& screenPos)
{
    if (runner())
        return runner()(menu, screenPos);
    QAction* chosen = menu.exec(screenPos);
    return chosen != nullptr ? chosen->data().toInt() : 0;
}

PopupMenuRunner setPopupMenuRunner(PopupMenuRunner r)
{
    PopupMenuRunner previous = std::move(runner());
    runner() = std::move(r);
    return previous;
}

}  // namespace qvr
