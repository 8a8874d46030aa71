#include "engine/sort_list.h"

const char16_t* const kRqrcSortTitles[kSortColumns] = {
    u"キー",       u"方法",       u"P出力先",    u"F氏名",   u"F市外局番", u"F番号",      u"F会社",
    u"F所属",      u"F日付",      u"F時刻",      u"F送付状", u"Fメモ",     u"T市外局番",  u"T番号",
    u"開始ページ", u"終了ページ", u"",           u"用紙",    u"方向",      u"トレイ",     u"ズーム",
    u"結果",       u"エラー内容",
};

RQrcSortList::RQrcSortList() { Reset(); }

void RQrcSortList::Reset()
{
    m_file.Clear();
    for (int& c : m_columns)
        c = -1;
    m_default = -1;
}

int RQrcSortList::Load(const char* path)
{
    Reset();
    if (path == nullptr || m_file.Load(path) != 1 || m_file.GetCount() < 2) {
        Reset();
        return 0;
    }
    for (int c = 0; c < kSortColumns; ++c)
        if (RQrcSortFromFile(c))
            m_columns[c] = m_file.SearchColumn(kRqrcSortTitles[c]);
    if (m_columns[kSortKey] < 0 || m_columns[kSortMethod] < 0) {
        Reset();
        return 0;
    }
    m_default = m_file.SearchRow(m_columns[kSortKey], u"*");
    return 1;
}

int RQrcSortList::GetRecordCount() const
{
    const int rows = m_file.GetCount();
    return rows > 1 ? rows - 1 : 0;
}

int RQrcSortList::FileColumn(int column) const
{
    return column >= 0 && column < kSortColumns ? m_columns[column] : -1;
}

int RQrcSortList::Match(const char16_t* value) const
{
    if (value != nullptr && value[0] != 0) {
        const int record = m_file.SearchRow(m_columns[kSortKey], value);
        if (record > 0)
            return record;
    }
    return m_default;
}

const char16_t* RQrcSortList::Cell(int record, int column) const
{
    const int c = FileColumn(column);
    if (c < 0 || record < 1 || record >= m_file.GetCount())
        return nullptr;
    return m_file.GetText(c, record);
}
