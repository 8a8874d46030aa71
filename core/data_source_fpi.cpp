// The one operation a CSV source needs of the print-image package
// container (OpenCsvFpi): copying an entry, decompressed, into a byte
// stream. The data is read from the entry itself; nothing is extracted
// to a file.
#include "core/data_source.h"
#include "core/fpi.h"

bool RQcFpiReadEntry(CRQcFPI& fpi, int entry, CRQcFPB& out) { return fpi.ReadEntry(entry, &out, 1) == 1; }
