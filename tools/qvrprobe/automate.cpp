// qvrprobe automate TREE SCRIPT: reads the report tree TREE (a UTF-8
// compact attribute text) and runs the line script SCRIPT (UTF-8) against
// the automation object of its first report, printing one line per call.
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   get OBJ MEMBER [ARG...]       a property get (or a method asked as one)
//   put OBJ MEMBER VALUE          a property put
//   call OBJ MEMBER [ARG...]      a method call
//   let NAME OBJ MEMBER [ARG...]  keeps the object a get or call returns as NAME
//   data NAME DATANAME            a new data object of the run settings as NAME
//   release NAME                  drops the reference NAME holds
//   created 0|1                   sets the report's created (paginated) flag
//   reopen                        reads TREE again; "report" is the new tree's,
//                                 every other object made before goes stale
//   settings                      prints the run settings (data definitions given)
// OBJ is "report" (the first report) or a NAME. Arguments: "text" (a quote
// inside doubled), an integer, a decimal number, true, false or empty.
//
// Printed results: "OBJ.MEMBER = VALUE" with VALUE an integer, a decimal,
// "text" (quotes doubled, a line break as \n), TRUE, FALSE, object or
// empty; "OBJ.MEMBER := VALUE" for a put; a refused call prints
// "OBJ.MEMBER ! CODE DESCRIPTION" (a dispatch error) or
// "OBJ.MEMBER ! 0xHRESULT" (any other failure). Refusals do not stop the
// script. Exit status 1 when TREE or SCRIPT cannot be read or a line is
// malformed (with its line number).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/text_stream.h"
#include "engine/automation_objects.h"
#include "engine/command.h"
#include "engine/report.h"
#include "engine/tree_access.h"
#include "platform/automation/dispatch.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "tools/qvrprobe/probe.h"

namespace {

constexpr const char* kName = "automate";

using qvr::DispatchPtr;
using qvr::Variant;
using qvr::VarType;

// Splits a line into words; a word in double quotes keeps its blanks,
// with "" standing for one quote. quoted tells which words were quoted.
bool splitLine(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted)
{
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size())
            return true;
        std::string word;
        if (line[i] == '"') {
            ++i;
            while (true) {
                if (i >= line.size())
                    return false;  // no closing quote
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        word += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += line[i++];
            }
            quoted.push_back(true);
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
            quoted.push_back(false);
        }
        words.push_back(word);
    }
}

bool parseArgument(const std::string& word, bool isQuoted, Variant* out)
{
    if (isQuoted) {
        *out = Variant::FromStr(qvr::utf8ToUtf16(word));
        return true;
    }
    if (word == "true" || word == "false") {
        *out = Variant::FromBool(word == "true");
        return true;
    }
    if (word == "empty") {
        *out = Variant();
        return true;
    }
    const char* first = word.data();
    const char* last = first + word.size();
    std::int32_t i = 0;
    if (auto [end, ec] = std::from_chars(first, last, i); ec == std::errc() && end == last) {
        *out = Variant::FromI4(i);
        return true;
    }
    double d = 0;
    if (auto [end, ec] = std::from_chars(first, last, d, std::chars_format::fixed); ec == std::errc() && end == last) {
        *out = Variant::FromR8(d);
        return true;
    }
    return false;
}

std::string shownText(const std::u16string& text)
{
    std::string out = "\"";
    for (char c : qvr::utf16ToUtf8(text)) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}

std::string shown(const Variant& v)
{
    switch (v.Type()) {
    case VarType::I4: return std::to_string(v.I4());
    case VarType::R8: {
        char buffer[32];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v.R8());
        return ec == std::errc() ? std::string(buffer, end) : "?";
    }
    case VarType::Bool: return v.BoolValue() ? "TRUE" : "FALSE";
    case VarType::Str: return shownText(v.Str());
    case VarType::Dispatch: return v.Dispatch() ? "object" : "nothing";
    case VarType::Empty: break;
    }
    return "empty";
}

class Script {
public:
    Script(const char* treePath) : m_treePath(treePath) {}

    int open()
    {
        if (qvrprobe::readTree(m_report, kName, m_treePath) != 0)
            return qvrprobe::kExitFailure;
        const CRQcATTRL* reports = rqrc::listOf(&m_report, RQRC_LIST_REPORTS);
        CRQcATTR* first = reports != nullptr ? reports->Get(0) : nullptr;
        if (first == nullptr)
            return qvrprobe::fail(kName, "%s holds no report", m_treePath);
        m_objects["report"] = CRQrcPRO_R::CreateDispatch(&m_report, first);
        return 0;
    }

    // 0, or kExitFailure for a malformed line.
    int run(int number, const std::string& line)
    {
        std::vector<std::string> w;
        std::vector<bool> q;
        if (!splitLine(line, w, q))
            return bad(number, "a quoted text has no closing quote");
        if (w.empty() || (!q[0] && w[0][0] == '#'))
            return 0;
        const std::string& verb = w[0];
        if (verb == "get" || verb == "call" || verb == "put") {
            if (w.size() < 3 || (verb == "put" && w.size() != 4))
                return bad(number, "wrong number of words");
            Variant result;
            return invoke(number, verb, w, q, 1, &result);
        }
        if (verb == "let") {
            if (w.size() < 4)
                return bad(number, "wrong number of words");
            Variant result;
            if (invoke(number, "get", w, q, 2, &result) != 0)
                return qvrprobe::kExitFailure;
            if (result.Type() == VarType::Dispatch && result.Dispatch())
                m_objects[w[1]] = result.Dispatch();
            return 0;
        }
        if (verb == "data" && w.size() == 3) {
            DispatchPtr data;
            try {
                data = CRQrcPRO_D::CreateDispatch(&m_settings, qvr::utf8ToUtf16(w[2]));
            } catch (const qvr::DispatchError& e) {
                return bad(number, ("raises " + std::to_string(e.Info().code)).c_str());
            }
            std::printf("%s = %s\n", w[1].c_str(), data ? "object" : "nothing");
            if (data)
                m_objects[w[1]] = data;
            return 0;
        }
        if (verb == "release" && w.size() == 2) {
            if (m_objects.erase(w[1]) == 0)
                return bad(number, "no object of that name");
            return 0;
        }
        if (verb == "created" && w.size() == 2 && (w[1] == "0" || w[1] == "1")) {
            m_report.SetCreateFlags(w[1] == "1" ? 1 : 0);
            return 0;
        }
        if (verb == "reopen" && w.size() == 1) {
            if (open() != 0)
                return qvrprobe::kExitFailure;
            std::printf("reopened\n");
            return 0;
        }
        if (verb == "settings" && w.size() == 1)
            return printSettings();
        return bad(number, "unknown command or wrong number of words");
    }

private:
    int bad(int number, const char* what)
    {
        return qvrprobe::fail(kName, "line %d: %s", number, what);
    }

    // w[at] is the object, w[at + 1] the member, the rest the arguments.
    int invoke(int number, const std::string& verb, const std::vector<std::string>& w, const std::vector<bool>& q,
               std::size_t at, Variant* result)
    {
        auto found = m_objects.find(w[at]);
        if (found == m_objects.end())
            return bad(number, "no object of that name");
        std::vector<Variant> args;
        for (std::size_t i = at + 2; i < w.size(); ++i) {
            Variant v;
            if (!parseArgument(w[i], q[i], &v))
                return bad(number, "an argument is neither text, a number, true, false nor empty");
            args.push_back(v);
        }
        const std::string label = w[at] + "." + w[at + 1];
        qvr::IDispatch* object = found->second.get();
        qvr::DISPID dispid = qvr::DISPID_UNKNOWN;
        if (object->GetIDsOfNames(qvr::utf8ToUtf16(w[at + 1]), &dispid) != qvr::S_OK) {
            std::printf("%s ! unknown name\n", label.c_str());
            return 0;
        }
        const unsigned kinds = verb == "put"    ? qvr::DISPATCH_PROPERTYPUT
                               : verb == "call" ? qvr::DISPATCH_METHOD
                                                : qvr::DISPATCH_METHOD | qvr::DISPATCH_PROPERTYGET;
        qvr::ExcepInfo excep;
        const qvr::HRESULT hr = object->Invoke(dispid, kinds, args, result, &excep);
        if (hr == qvr::DISP_E_EXCEPTION)
            std::printf("%s ! %d %s\n", label.c_str(), excep.code,
                        shownText(excep.description).c_str());
        else if (hr != qvr::S_OK)
            std::printf("%s ! 0x%08X\n", label.c_str(), static_cast<unsigned>(hr));
        else if (verb == "put")
            std::printf("%s := %s\n", label.c_str(), shown(args[0]).c_str());
        else
            std::printf("%s = %s\n", label.c_str(), shown(*result).c_str());
        return 0;
    }

    int printSettings()
    {
        CRQcFP out;
        if (out.OpenWriteBuffer() != 0 || m_settings.Write(&out, 0, 1) != 0)
            return qvrprobe::fail(kName, "the run settings cannot be written%s", qvrprobe::engineError());
        const char16_t* text = out.GetBuffer();
        if (text != nullptr && !qvrprobe::writeUtf8(kName, text, qvr::u16len(text)))
            return qvrprobe::kExitFailure;
        return 0;
    }

    const char* m_treePath;
    CRQrcRPT m_report;
    CRQrcCMD m_settings;
    // Declared last: released before the report and the settings go.
    std::map<std::string, DispatchPtr> m_objects;
};

int runAutomate(int argc, char** argv)
{
    if (argc != 3)
        return qvrprobe::usage(kName);
    std::string script;
    if (!qvrprobe::readFileBytes(argv[2], script))
        return qvrprobe::fail(kName, "cannot read %s", argv[2]);
    if (script.compare(0, 3, "\xEF\xBB\xBF") == 0)
        script.erase(0, 3);
    Script s(argv[1]);
    if (s.open() != 0)
        return qvrprobe::kExitFailure;
    std::size_t start = 0;
    int number = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        if (s.run(++number, script.substr(start, end - start)) != 0)
            return qvrprobe::kExitFailure;
        start = end + 1;
    }
    if (std::fflush(stdout) != 0)
        return qvrprobe::fail(kName, "cannot write to standard output");
    return 0;
}

const qvrprobe::Registration kAutomate({kName, "TREE.txt SCRIPT",
                                        "runs a line script of property gets, puts and method calls against the "
                                        "automation object of the tree's first report",
                                        runAutomate});

}  // namespace
