// The open-file dialog of the system's commands, on the toolkit's file
// dialog. The filter has the "text|patterns|text|patterns||" form, whose
// texts already name their patterns ("Quorvel Report ﾌｧｲﾙ (*.qvd)"): the
// list shows each text as written, and the patterns (";" between them,
// "*.*" for every file) select the files. The dialog is titled "開く".
// User-interface thread only.
#pragma once

#include <QString>

class QWidget;

namespace qvr {

inline constexpr const char16_t* kOpenDialogTitle = u"開く";

// initial: a file to select or a folder to start in (empty: the current
// folder). true with *chosen when the user chose an existing file.
bool runOpenFileDialog(QWidget* parent, const char16_t* filter, const QString& initial, QString* chosen);

// The toolkit's name filters for filter, in its order (for the tests).
QStringList openDialogNameFilters(const char16_t* filter);

}  // namespace qvr
