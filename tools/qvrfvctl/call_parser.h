// The call lines of qvrfvctl (its command line and script files), read
// into the member calls they name; see main.cpp for the forms. Kept apart
// from the program so that the fuzz target reads lines the same way.
#pragma once

#include <QDBusObjectPath>
#include <QList>
#include <QString>
#include <QVariant>

#include <cctype>
#include <cstdint>
#include <map>
#include <string>

namespace qvrfvctl {

struct Call {
    std::string text;   // as written, for messages
    std::string target; // "" the document, else a variable name
    std::string name;
    bool put = false;
    std::string keep;   // variable for the result
    QList<QVariant> args;
};

inline void skipSpaces(const std::string& s, std::size_t& i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
}

inline std::string identifier(const std::string& s, std::size_t& i)
{
    const std::size_t start = i;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
        ++i;
    return s.substr(start, i - start);
}

class Parser {
public:
    explicit Parser(const std::map<std::string, QString>& vars) : m_vars(vars) {}

    // One argument at i; false with *error.
    bool Argument(const std::string& s, std::size_t& i, QVariant* out, std::string* error) const
    {
        skipSpaces(s, i);
        if (i >= s.size()) {
            *error = "an argument is missing";
            return false;
        }
        if (s[i] == '"') {
            std::string text;
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    const char c = s[++i];
                    text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                } else {
                    text += s[i];
                }
            }
            if (i >= s.size()) {
                *error = "a text has no closing quote";
                return false;
            }
            ++i;
            *out = QString::fromStdString(text);
            return true;
        }
        if (s[i] == '$') {
            ++i;
            const std::string name = identifier(s, i);
            const auto it = m_vars.find(name);
            if (it == m_vars.end()) {
                *error = "no object $" + name;
                return false;
            }
            *out = QVariant::fromValue(QDBusObjectPath(it->second));
            return true;
        }
        const std::size_t start = i;
        while (i < s.size() && s[i] != ',' && s[i] != ')' && s[i] != ' ' && s[i] != '\t')
            ++i;
        const std::string word = s.substr(start, i - start);
        if (word == "true" || word == "false") {
            *out = word == "true";
            return true;
        }
        bool ok = false;
        const qlonglong n = QString::fromStdString(word).toLongLong(&ok);
        if (!ok || n < INT32_MIN || n > INT32_MAX) {
            *error = "not an argument: " + word;
            return false;
        }
        *out = static_cast<int>(n);
        return true;
    }

    bool Parse(const std::string& s, Call* call, std::string* error) const
    {
        call->text = s;
        std::size_t i = 0;
        skipSpaces(s, i);
        if (i < s.size() && s[i] == '$') {
            std::size_t j = i + 1;
            const std::string var = identifier(s, j);
            skipSpaces(s, j);
            if (j < s.size() && s[j] == '=') {
                call->keep = var;
                i = j + 1;
                skipSpaces(s, i);
            }
        }
        if (i < s.size() && s[i] == '$') {
            ++i;
            call->target = identifier(s, i);
            if (i >= s.size() || s[i] != '.' || m_vars.count(call->target) == 0) {
                *error = "no object $" + call->target;
                return false;
            }
            ++i;
        }
        call->name = identifier(s, i);
        if (call->name.empty()) {
            *error = "no member name";
            return false;
        }
        skipSpaces(s, i);
        if (i < s.size() && s[i] == '=') {
            ++i;
            call->put = true;
            QVariant value;
            if (!Argument(s, i, &value, error))
                return false;
            call->args.append(value);
        } else if (i < s.size() && s[i] == '(') {
            ++i;
            skipSpaces(s, i);
            if (i < s.size() && s[i] == ')') {
                ++i;
            } else {
                for (;;) {
                    QVariant value;
                    if (!Argument(s, i, &value, error))
                        return false;
                    call->args.append(value);
                    skipSpaces(s, i);
                    if (i < s.size() && s[i] == ',') {
                        ++i;
                        continue;
                    }
                    if (i < s.size() && s[i] == ')') {
                        ++i;
                        break;
                    }
                    *error = "expected ',' or ')'";
                    return false;
                }
            }
        }
        skipSpaces(s, i);
        if (i != s.size()) {
            *error = "unexpected text after the call";
            return false;
        }
        return true;
    }

private:
    const std::map<std::string, QString>& m_vars;
};

}  // namespace qvrfvctl
