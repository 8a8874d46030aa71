// The toolkit font of a font description, for the controls of the preview
// windows: the face the description resolves to (through the project's
// face aliases) at the pixel size the drawing device would give it.
#pragma once

#include <QFont>

#include "platform/types/win_types.h"

namespace qvr {

QFont widgetFont(const LOGFONTA& font);

// The description of "ＭＳ ゴシック" with the given height and width and
// the Shift JIS character set, every other field 0.
LOGFONTA gothicFont(int height, int width);

}  // namespace qvr
