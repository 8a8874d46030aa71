// CRQrcRPT: page sort keys and the sort table.
#include "engine/report.h"

// The sort table needs the pages' sort values, which pagination gives;
// until they are computed no table can be built, and the sort list file
// given is only remembered.
int CRQrcRPT::CreateSortInfo(const char* path)
{
    m_sortListFile = path != nullptr ? path : "";
    return 0;
}
