// Sort list files written by Python's csv module (tests/support/
// sort_list_writer.py) in a given encoding, from records of UTF-8 texts.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/command_output.h"

namespace qvr::testsupport {

using CsvRecords = std::vector<std::vector<std::string>>;

inline std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes records to path in encoding ("utf-16", "cp932"); false when
// Python fails.
inline bool writeSortList(const std::string& path, const CsvRecords& records, const std::string& encoding)
{
    std::string json = "[";
    for (std::size_t r = 0; r < records.size(); ++r) {
        json += r ? ",[" : "[";
        for (std::size_t f = 0; f < records[r].size(); ++f)
            json += (f ? "," : "") + jsonString(records[r][f]);
        json += "]";
    }
    json += "]";
    const std::string jsonPath = path + ".json";
    std::ofstream(jsonPath, std::ios::binary) << json;
    int status = 0;
    commandOutput(std::string(QVR_PYTHON) + " '" + QVR_TEST_FIXTURES + "/../../support/sort_list_writer.py' '" +
                      jsonPath + "' '" + path + "' " + encoding,
                  &status);
    return status == 0;
}

}  // namespace qvr::testsupport
