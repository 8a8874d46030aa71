// Compound files in tests: entries to build trees from, and the
// independent reader (Debian's python3-olefile) as the tests run it:
// tests/support/compound_oracle.py lists a file's entries, and clsidText
// writes a class id the way that listing does.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/compound/compound_file.h"
#include "support/command_output.h"

namespace qvr::testsupport {

inline qvr::compound::Entry compoundStream(const std::u16string& name, std::vector<unsigned char> data)
{
    qvr::compound::Entry e;
    e.name = name;
    e.data = std::move(data);
    return e;
}

inline qvr::compound::Entry compoundStorage(const std::u16string& name, const qvr::compound::ClassId& id,
                                            std::vector<qvr::compound::Entry> children)
{
    qvr::compound::Entry e;
    e.name = name;
    e.storage = true;
    e.classId = id;
    e.children = std::move(children);
    return e;
}

inline std::string compoundOraclePath()
{
    // QVR_TEST_FIXTURES is <tests>/<folder>/fixtures, which need not exist.
    std::string tests = QVR_TEST_FIXTURES;
    for (int i = 0; i < 2; ++i)
        tests.erase(tests.rfind('/'));
    return tests + "/support/compound_oracle.py";
}

// The listing of the file; options as the script takes them ("--data",
// "--report"). Empty when the script cannot run.
inline std::string compoundListing(const std::string& path, const std::string& options = "")
{
    int status = 0;
    std::string out = commandOutput(std::string(QVR_PYTHON) + " '" + compoundOraclePath() + "' '" + path + "' " +
                                        options + " 2>&1",
                                    &status);
    return status == 0 ? out : "oracle failed: " + out;
}

// "-" for the zero id, else the registry form the listing uses.
inline std::string clsidText(const qvr::compound::ClassId& id)
{
    bool zero = true;
    for (auto b : id)
        zero = zero && b == 0;
    if (zero)
        return "-";
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", id[3],
                  id[2], id[1], id[0], id[5], id[4], id[7], id[6], id[8], id[9], id[10], id[11], id[12], id[13],
                  id[14], id[15]);
    return text;
}

// Whether python3-olefile is there.
inline bool haveOlefile()
{
    int status = 0;
    commandOutput(std::string(QVR_PYTHON) + " -c 'import olefile' 2>/dev/null", &status);
    return status == 0;
}

}  // namespace qvr::testsupport
