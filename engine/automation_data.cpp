// The data object: records for one data definition in a temporary CSV
// file.
//
// Deliberate departure: the file is UTF-16LE with a byte-order mark
// (which the CSV reader detects) rather than code-page text, so that
// values the system code page cannot hold arrive as they were given.
#include <cstdio>

#include "core/temp_file.h"
#include "engine/automation_objects.h"
#include "engine/command.h"
#include "platform/fs/file_open.h"
#include "platform/text/codepage.h"

using qvr::DispatchMember;
using qvr::DispatchPtr;
using qvr::Variant;
using qvr::VarType;

namespace {

constexpr int kInitialFields = 20;

const DispatchMember kDataMembers[] = {
    {CRQrcPRO_D::kValues, u"Values", DispatchMember::kGetPut, VarType::Str},
    {CRQrcPRO_D::kMaxFieldCount, u"MaxFieldCount", DispatchMember::kGetPut, VarType::I4},
    {CRQrcPRO_D::kClose, u"Close", qvr::DISPATCH_METHOD, VarType::I4},
    {CRQrcPRO_D::kSetValue, u"SetValue", qvr::DISPATCH_METHOD, VarType::I4, 2, {VarType::I4, VarType::Str}},
    {CRQrcPRO_D::kAddRecord, u"AddRecord", qvr::DISPATCH_METHOD, VarType::I4},
};

}  // namespace

DispatchPtr CRQrcPRO_D::CreateDispatch(CRQrcCMD* settings, const std::u16string& dataName)
{
    if (settings == nullptr || dataName.empty())
        return DispatchPtr();
    DispatchPtr object = DispatchPtr::Adopt(new CRQrcPRO_D(settings, dataName));
    auto* data = static_cast<CRQrcPRO_D*>(object.get());
    char name[260];
    // A file that cannot be made or written fails the construction with
    // 11001; the object goes away with the release of object, and its
    // destructor deletes a file it made.
    data->m_file = CreateUniqueTempFile(name, static_cast<int>(sizeof name), "qvr2000", nullptr, ".tmp");
    if (data->m_file == nullptr)
        RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
    data->m_fileName = name;
    data->m_values.assign(kInitialFields, std::u16string());
    static constexpr unsigned char kMark[2] = {0xFF, 0xFE};
    if (std::fwrite(kMark, 1, sizeof kMark, data->m_file) != sizeof kMark)
        RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
    return object;
}

CRQrcPRO_D::CRQrcPRO_D(CRQrcCMD* settings, const std::u16string& dataName)
    : m_settings(settings), m_settingsAlive(settings->GetLifetime()), m_dataName(dataName)
{
}

CRQrcPRO_D::~CRQrcPRO_D()
{
    if (m_file != nullptr)
        std::fclose(m_file);
    if (!m_fileName.empty())
        std::remove(qvr::osPathFromAnsi(m_fileName).c_str());
}

std::span<const DispatchMember> CRQrcPRO_D::Members() const { return kDataMembers; }

void CRQrcPRO_D::write(std::u16string_view text)
{
    if (m_file == nullptr)
        RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
    std::string bytes;
    bytes.reserve(text.size() * 2 + 4);
    auto unit = [&bytes](char16_t c) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    };
    // Line ends as CR LF; a CR LF already there stays one line end.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            unit(u'\r');
        unit(text[i]);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
}

void CRQrcPRO_D::addRecord()
{
    if (m_file == nullptr)
        RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
    std::u16string record;
    for (const std::u16string& value : m_values) {
        record += u'"';
        for (char16_t c : value) {
            if (c == u'"')
                record += u'"';
            record += c;
        }
        record += u"\",";
    }
    record += u"\n";
    for (std::u16string& value : m_values)
        value.clear();
    write(record);
}

void CRQrcPRO_D::close()
{
    if (m_settingsAlive.expired())
        RQrcRaiseMessage(RQRC_MSG_NO_OBJECT);
    if (m_settings == nullptr || m_file == nullptr || m_dataName.empty() || m_fileName.empty())
        RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0)
        RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);  // the file is deleted with the object
    const std::u16string file = qvr::systemCodePage().decode(m_fileName);
    if (m_settings->SetDirectFileCsv(m_dataName.c_str(), file.c_str(), u",", u"\"", 2) != 0 ||
        m_settings->SetRemoveFileName(m_fileName.c_str()) != 0)
        RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
    m_fileName.clear();
}

void CRQrcPRO_D::Call(const DispatchMember& member, unsigned kind, std::span<const Variant> args, Variant& result)
{
    const bool isGet = kind == qvr::DISPATCH_PROPERTYGET;
    switch (member.dispid) {
    case kValues:
        if (isGet) {
            result = Variant::FromStr(u"");
        } else {
            if (m_file == nullptr)
                RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
            write(args[0].Str() + u"\n");
        }
        break;
    case kMaxFieldCount:
        if (isGet) {
            result = Variant::FromI4(static_cast<int>(m_values.size()));
        } else {
            const int n = args[0].I4();
            if (n < 0 || n > kMaxFields)
                RQrcRaiseMessage(RQRC_MSG_FIELD_RANGE);
            m_values.resize(static_cast<std::size_t>(n));
        }
        break;
    case kClose:
        close();
        result = Variant::FromI4(0);
        break;
    case kSetValue: {
        const int n = args[0].I4();
        if (n < 0 || n >= static_cast<int>(m_values.size()))
            RQrcRaiseMessage(RQRC_MSG_FIELD_RANGE);
        m_values[static_cast<std::size_t>(n)] = args[1].Str();
        result = Variant::FromI4(0);
        break;
    }
    case kAddRecord:
        addRecord();
        result = Variant::FromI4(0);
        break;
    }
}
