// Qt's own texts (the buttons and labels of its file, print and message
// dialogs) in Japanese, the language of every other text of the system:
// the toolkit's translation catalogue "qtbase_ja" from its translations
// folder, installed once into the running application.
#pragma once

namespace qvr {

// Installs the catalogue into the current application (nothing without
// one; once per application). true when it is installed.
bool loadQtTranslations();

}  // namespace qvr
