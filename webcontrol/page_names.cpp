/*
 * Decides which names a page may hand to the control. A name on a page from the network is
 * resolved against the page's address and passes only if the result is http or https with a host.
 * A data line is split, its second field put through the same test, and the line then rebuilt from
 * the fields.
 */
#include "webcontrol/page_names.h"

#include <QString>
#include <QUrl>

#include "platform/text/u16string.h"
#include "webcontrol/field_list.h"
#include "webcontrol/text_reader.h"

namespace {

QString qs(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The length of a download-mode prefix at the start of name, or 0.
std::size_t modePrefix(const std::u16string& name)
{
    // Any one character may stand between "<DM" and ">": "<DM0>a.csv" gives 5, "a.csv" gives 0.
    return name.size() >= 5 && name.compare(0, 3, u"<DM") == 0 && name[4] == u'>' ? 5 : 0;
}

}  // namespace

bool QvrfpIsLocalPage(const char16_t* pageUrl)
{
    if (pageUrl == nullptr || *pageUrl == 0)
        return true;
    const QUrl page(QString::fromUtf16(pageUrl));
    return page.isValid() && page.scheme() == QStringLiteral("file");
}

bool QvrfpPageName(const char16_t* pageUrl, const char16_t* name, std::u16string* out)
{
    *out = name != nullptr ? name : u"";
    if (out->empty() || QvrfpIsLocalPage(pageUrl))
        return true;
    const std::size_t prefix = modePrefix(*out);
    const QUrl page(QString::fromUtf16(pageUrl));
    const QUrl named(qs(out->substr(prefix)));
    if (!page.isValid() || !named.isValid())
        return false;
    const QUrl resolved = page.resolved(named);
    const QString scheme = resolved.scheme();
    if (!resolved.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        resolved.host().isEmpty())
        return false;
    *out = out->substr(0, prefix) + resolved.toString(QUrl::FullyEncoded).toStdU16String();
    return true;
}

bool QvrfpPageDataLine(const char16_t* pageUrl, const char16_t* line, std::u16string* out,
                       std::u16string* refused)
{
    *out = line != nullptr ? line : u"";
    refused->clear();
    if (out->empty() || QvrfpIsLocalPage(pageUrl))
        return true;
    QvrfpFieldList fields;
    SplitFields(fields, out->c_str(), u',', u'"', u'\n');
    std::u16string written;
    for (int i = 0; i < fields.Count(); ++i) {
        std::u16string field = fields.Get(i);
        if (i == 1 && !QvrfpPageName(pageUrl, fields.Get(i), &field)) {
            *refused = fields.Get(i);
            return false;
        }
        if (i > 0)
            written += u',';
        // Quotes inside a field are doubled, so they cannot end it early: a"b becomes "a""b".
        written += u'"';
        for (char16_t c : field) {
            written += c;
            if (c == u'"')
                written += u'"';
        }
        written += u'"';
    }
    *out = written;
    return true;
}
