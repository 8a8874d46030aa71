// Temporary files of the web control: new files in the temporary folder
// named after the local time to the millisecond, a counter of names made
// within that millisecond and the thread.
#pragma once

#include <ctime>

#include "webcontrol/wstr.h"

// Makes a new file (mode 0600, never an existing one) named
// folder + prefix + "_" + yyyymmddhhmmssmmm + "_" + counter + "_" +
// thread + extension into out (code-page text). An empty prefix is "tmp",
// without a folder the temporary folder ($TMPDIR, else /tmp) is used, and
// without an extension ".tmp". Returns the open descriptor, or -1 when out
// is null or shorter than 260 bytes, the name does not fit, or the file
// cannot be made.
int MakeUniqueTempFile(char* out, int outSize, const char* prefix, const char* folder, const char* extension);

// Makes such a file with the prefix "qvr2000" in the temporary folder,
// closes it and stores its name; the name, or null.
const char16_t* MakeTempFileName(QvrfpWStr* name);

namespace qvrfp_testing {
// Replaces the clock the names are stamped with (null: the real clock).
void SetTempNameClock(timespec (*clock)());
}  // namespace qvrfp_testing
