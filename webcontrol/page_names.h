// What a page may name for the control to read: a page loaded from a
// local file may name local paths and URLs alike; a page loaded from the
// network may name only http and https URLs, a relative name being
// resolved against the page's own address. Otherwise a page from the
// network could make the control read (and tell it about) any local file
// the user can read.
#pragma once

#include <string>

// The page's address is local: empty (a container that names none) or a
// "file:" URL.
bool QvrfpIsLocalPage(const char16_t* pageUrl);

// The name to use for name on the page at pageUrl, in *out; false when
// the page may not name it (*out is then name as given). A download-mode
// prefix ("<DM0>" ...) stays in front of the name. An empty name is
// passed on as it is.
bool QvrfpPageName(const char16_t* pageUrl, const char16_t* name, std::u16string* out);

// The same for a data line ("name,file,separator,quotation,flag"): its
// file field is checked, and a line from a page from the network is
// written anew with every field quoted, so that the field checked is the
// field read. *refused receives the refused file name.
bool QvrfpPageDataLine(const char16_t* pageUrl, const char16_t* line, std::u16string* out,
                       std::u16string* refused);
