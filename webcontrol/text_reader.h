// QvrfpTextReader: splits delimited text (comma-separated by default)
// into records of fields, from a UTF-16 string or a byte stream read in
// one of five character modes.
//
// A record: fields separated by the separator; a field that begins with
// the quotation mark is quoted, and in it the separator and the record end
// are ordinary characters (a record end is kept as CR LF) and a doubled
// mark stands for one. CR is dropped everywhere. With trimming on, blanks
// before a field are skipped (trailing blanks of an unquoted field stay).
// A field keeps at most 9999 characters. Text after a closing mark that is
// not the separator or a record end is kept together with the mark, and
// the field counts as quoted again.
#pragma once

#include <cstddef>
#include <string>

#include "webcontrol/field_list.h"

class QvrfpStream;

class QvrfpTextReader {
public:
    // Character modes of an attached byte stream.
    enum Mode {
        kCodePage = 0,  // the system code page (lead byte + trail byte)
        kEucJp = 1,
        kUtf8 = 2,      // sequences of at most three bytes
        kUtf16Le = 3,
        kBytes = 16,    // one byte a character, unconverted
    };
    static constexpr std::size_t kMaxField = 9999;

    char16_t separator = u',';
    char16_t quote = u'"';
    char16_t recordEnd = u'\n';
    char16_t recordEnd2 = 0;  // 0: none
    bool trim = true;

    // Reads text (len units, or up to its NUL when len is npos); the text
    // is copied. 0 for a null text.
    int OpenString(const char16_t* text, std::size_t len = std::u16string::npos);
    // Reads the stream (not owned) from its position; 0 when it is null,
    // not readable or the mode is unknown.
    int Attach(QvrfpStream* stream, int mode);
    void Close();

    // The next record into fields (emptied first): 1 when a record was
    // read (it may have no fields: an empty line), 0 at the end of the
    // text or when nothing is open.
    int GetRecord(QvrfpFieldList& fields);

private:
    int Next();        // the next character, -1 at the end
    int NextByte();    // of the attached stream, -1 at the end
    int DecodeCodePage(int lead);
    int DecodeEucJp(int lead);
    int DecodeUtf8(int lead);
    bool IsRecordEnd(int c) const { return c == recordEnd || (recordEnd2 != 0 && c == recordEnd2); }

    bool m_open = false;
    std::u16string m_text;
    std::size_t m_pos = 0;
    QvrfpStream* m_stream = nullptr;
    int m_mode = kCodePage;
    int m_pushedByte = -1;  // a byte read ahead and not yet used
};

// Reads the first record of text into fields (emptied first): 1, or 0
// only when the reader cannot start. An empty or null text gives no
// fields.
int SplitFields(QvrfpFieldList& fields, const char16_t* text, char16_t separator = u',', char16_t quote = u'"',
                char16_t recordEnd = u'\n', char16_t recordEnd2 = 0);
