// CRQcERR: the error list of an operation, what the user sees of a failure.
//
// The open, print and automation paths add (message id, message) pairs;
// the message is the message table's text of the id (core/message_table.h)
// filled with the caller's arguments. When the operation ends its caller
// shows the first entry in a message box, usually framed by message 11007,
// or turns it into an automation error. Technical failures go to the
// process-wide error record instead (core/error_record.h).
//
// Elements of the array are the int32 message ids, in the order added;
// message i belongs to id i. Results: 0 success, -1 failure.
//
// Code-page arguments are read and copied before anything else happens, so
// an argument may be the latest result of RQcT_WtoA; none of these
// functions touches the shared conversion buffer. (Two arguments can never
// both be RQcT_WtoA results: the second conversion overwrites the first
// before the call. Convert the others through their own CRQcS::GetA.)
// Use on the user-interface thread only.
#pragma once

#include <string>

#include "core/string_list.h"
#include "core/var_array.h"

class CException;
namespace qvr::db {
struct ErrorRecord;
}

// The text of a database error record as the user reads it, in the code
// page: its description; for a record that refuses a provider the database
// layer cannot serve, message 11014 with the provider as the connection and
// table (code page; NULL: nothing) as the table, so that the refusal reads
// in the program's own words.
std::string RQcDbRecordText(const qvr::db::ErrorRecord& record, const char* table = nullptr);

class CRQcERR : public CRQcVAR {
public:
    CRQcERR();
    ~CRQcERR() override;

    // Clears ids and messages together, so that they always pair up.
    void Init(int flag = 0) override;

    // Appends id and its message: the table text of id formatted
    // printf-style in the system code page (see core/ansi_format.h: "%s"
    // takes const char*, "%d" an int) and converted to UTF-16. An id
    // without text gets an empty message. 0, or -1 with the list unchanged
    // when the entry cannot be stored.
    int Add(unsigned id, ...);

    // Id i; a negative i gives the first id. 0 when there is none.
    int GetErrorCode(int i) const;
    // Message i (UTF-16), or NULL.
    const char16_t* GetErrorMessage(int i) const;

    // Shows the first message in an OK message box (through
    // qvr::showMessageBox); nothing happens when the list is empty. A
    // non-empty frame is a code-page printf format whose "%s" receives the
    // message.
    void MessageBoxA(const char* frame) const;
    // The same with the table text of frameId as the frame; an id without
    // text gives no frame.
    void MessageBoxA(unsigned frameId) const;
    void MessageBoxA(int frameId) const { MessageBoxA(static_cast<unsigned>(frameId)); }

    // The first id, or 0 (out untouched) when the list is empty. out, when
    // given, receives the first message in the code page, framed by the
    // table text of frameId when that id is not 0 and has text.
    int GetMessageA(unsigned frameId, std::string* out) const;

    // out := the table text of id formatted with the arguments (code-page
    // printf). -1 (out untouched) when id has no text or out is NULL.
    static int SetErrorString(std::string* out, unsigned id, ...);
    // out := format formatted with the arguments. -1 for a NULL out or format.
    static int SetErrorString(std::string* out, const char* format, ...);
    // out := the exception's own text, at most 999 bytes. -1 for NULL arguments.
    static int SetErrorString(std::string* out, const CException* e);
    // Appends the texts of the current database error object: each
    // record's text (RQcDbRecordText) and "\n", then "[source]\n" (not for
    // a refused provider). 0 when there was one, -1 otherwise (out
    // untouched).
    static int SetErrorStringOLEDB(std::string* out);

private:
    CRQcSTR m_messages;
};
