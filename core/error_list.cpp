#include "core/error_list.h"

#include <cstdarg>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ansi_format.h"
#include "core/message_table.h"
#include "platform/db/db_error.h"
#include "platform/fs/framework_file.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "platform/ui/msgbox.h"

namespace {

std::u16string_view view(const char16_t* s) { return s ? std::u16string_view(s, qvr::u16len(s)) : std::u16string_view(); }

// The table text of id in the code page, or false when the table has none.
bool tableFormat(unsigned id, std::string& out) {
    const char16_t* text = qvr::messageText(id);
    if (!text) return false;
    out = qvr::systemCodePage().encode(view(text));
    return true;
}

// Longest exception text kept, in bytes.
constexpr std::size_t kExceptionTextMax = 999;

}  // namespace

std::string RQcDbRecordText(const qvr::db::ErrorRecord& record, const char* table) {
    const qvr::CodePage& page = qvr::systemCodePage();
    if (record.provider.empty()) return page.encode(record.description);
    std::string text;
    const std::string provider = page.encode(record.provider);
    if (CRQcERR::SetErrorString(&text, 11014u, provider.c_str(), table ? table : "") != 0)
        return page.encode(record.description);
    return text;
}

CRQcERR::CRQcERR() = default;

CRQcERR::~CRQcERR() = default;

void CRQcERR::Init(int flag) {
    CRQcVAR::Init(flag);
    m_messages.Init(flag);
}

int CRQcERR::Add(unsigned id, ...) {
    std::u16string message;
    try {
        std::string format;
        if (tableFormat(id, format)) {
            va_list args;
            va_start(args, id);
            std::string text;
            try {
                text = qvr::ansiVFormat(format.c_str(), args);
            } catch (...) {
                va_end(args);
                throw;
            }
            va_end(args);
            message = qvr::systemCodePage().decode(text);
        }
    } catch (...) {
        return -1;
    }
    const int slot = GetCount();
    auto* e = static_cast<std::int32_t*>(CRQcVAR::Add());
    if (!e) {
        // Insert may leave a zeroed element behind when its hook fails.
        while (GetCount() > slot) Delete(GetCount() - 1);
        return -1;
    }
    *e = static_cast<std::int32_t>(id);
    if (m_messages.Add(message.c_str()) != 0) {
        Delete(slot);
        return -1;
    }
    return 0;
}

int CRQcERR::GetErrorCode(int i) const {
    if (i < 0) i = 0;
    const auto* e = static_cast<const std::int32_t*>(Get(i));
    return e ? *e : 0;
}

const char16_t* CRQcERR::GetErrorMessage(int i) const { return m_messages.Get(i); }

void CRQcERR::MessageBoxA(const char* frame) const {
    if (GetCount() == 0) return;
    try {
        const qvr::CodePage& cp = qvr::systemCodePage();
        const std::string message = cp.encode(view(m_messages.Get(0)));
        const std::string text = (frame && *frame) ? qvr::ansiFormatFrame(frame, message) : message;
        // The application's message box: OK, with the warning icon it adds
        // to a box that names none.
        qvr::showMessageBox(cp.decode(text), u"", qvr::kMbOk | qvr::kMbIconWarning);
    } catch (...) {
        // Out of memory: nothing can be shown.
    }
}

void CRQcERR::MessageBoxA(unsigned frameId) const {
    std::string frame;
    try {
        if (!tableFormat(frameId, frame)) frame.clear();
    } catch (...) {
        frame.clear();
    }
    MessageBoxA(frame.c_str());
}

int CRQcERR::GetMessageA(unsigned frameId, std::string* out) const {
    if (GetCount() == 0) return 0;
    if (out) {
        try {
            const std::string message = qvr::systemCodePage().encode(view(m_messages.Get(0)));
            std::string frame;
            if (frameId != 0 && tableFormat(frameId, frame))
                *out = qvr::ansiFormatFrame(frame.c_str(), message);
            else
                *out = message;
        } catch (...) {
            // Out of memory: out keeps what it had.
        }
    }
    return GetErrorCode(0);
}

int CRQcERR::SetErrorString(std::string* out, unsigned id, ...) {
    if (!out) return -1;
    try {
        std::string format;
        if (!tableFormat(id, format)) return -1;
        va_list args;
        va_start(args, id);
        std::string text;
        try {
            text = qvr::ansiVFormat(format.c_str(), args);
        } catch (...) {
            va_end(args);
            throw;
        }
        va_end(args);
        *out = std::move(text);
    } catch (...) {
        return -1;
    }
    return 0;
}

int CRQcERR::SetErrorString(std::string* out, const char* format, ...) {
    if (!out || !format) return -1;
    va_list args;
    va_start(args, format);
    try {
        *out = qvr::ansiVFormat(format, args);
    } catch (...) {
        va_end(args);
        return -1;
    }
    va_end(args);
    return 0;
}

int CRQcERR::SetErrorString(std::string* out, const CException* e) {
    if (!out || !e) return -1;
    char buf[kExceptionTextMax + 1] = {};
    e->GetErrorMessage(buf, sizeof buf);
    buf[kExceptionTextMax] = '\0';
    try {
        out->assign(buf);
    } catch (...) {
        return -1;
    }
    return 0;
}

int CRQcERR::SetErrorStringOLEDB(std::string* out) {
    // The database layer leaves the records of its last failure as the
    // thread's error object; taking it clears it.
    if (!out) return -1;
    std::vector<qvr::db::ErrorRecord> records;
    if (!qvr::db::takeErrorInfo(&records) || records.empty()) return -1;
    try {
        std::string text;
        for (const qvr::db::ErrorRecord& r : records) {
            if (!r.description.empty() || !r.provider.empty()) {
                text += RQcDbRecordText(r);
                text += '\n';
            }
            if (!r.source.empty() && r.provider.empty()) {
                text += '[';
                text += qvr::systemCodePage().encode(r.source);
                text += "]\n";
            }
        }
        *out += text;
    } catch (...) {
        return -1;
    }
    return 0;
}
