#include "core/CArchiveMarks.h"

#include <QStringList>
#include <algorithm>

#include "core/UDArch.h"

namespace {

// The kind of an archive by the first letter of its name.
int kindOf(QChar letter) {
    switch (letter.unicode()) {
    case 'f':
        return 1;
    case 'i':
        return 2;
    case 'v':
        return 3;
    default:
        return 0;
    }
}

constexpr qint64 kStampRange = 100000000000000LL;  // 10^14: 14 digits

}  // namespace

qint64 CArchiveMarks::archiveKey(const QString& archiveName) {
    // "full20261216235959n...": a method word of 4 letters, 14 digits.
    if (archiveName.size() < 19)
        return 0;
    const int kind = kindOf(archiveName.at(0));
    if (kind == 0)
        return 0;
    qint64 stamp = 0;
    for (int i = 4; i < 18; ++i) {
        const QChar c = archiveName.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        stamp = stamp * 10 + (c.unicode() - '0');
    }
    return kind * kStampRange + stamp;
}

void CArchiveMarks::set(const CArchiveMark& mark) {
    auto at = std::lower_bound(m_aMarks.begin(), m_aMarks.end(), mark.m_nArchive,
                               [](const CArchiveMark& m, qint64 key) { return m.m_nArchive < key; });
    if (at != m_aMarks.end() && at->m_nArchive == mark.m_nArchive)
        *at = mark;
    else
        m_aMarks.insert(at, mark);
}

const CArchiveMark* CArchiveMarks::find(qint64 archive) const {
    auto at = std::lower_bound(m_aMarks.begin(), m_aMarks.end(), archive,
                               [](const CArchiveMark& m, qint64 key) { return m.m_nArchive < key; });
    return at != m_aMarks.end() && at->m_nArchive == archive ? &*at : nullptr;
}

bool CArchiveMarks::keepOnly(const QSet<qint64>& keep) {
    const auto end = std::remove_if(m_aMarks.begin(), m_aMarks.end(),
                                    [&](const CArchiveMark& m) { return !keep.contains(m.m_nArchive); });
    const bool removed = end != m_aMarks.end();
    m_aMarks.erase(end, m_aMarks.end());
    return removed;
}

bool CArchiveMarks::remove(qint64 archive) {
    auto at = std::lower_bound(m_aMarks.begin(), m_aMarks.end(), archive,
                               [](const CArchiveMark& m, qint64 key) { return m.m_nArchive < key; });
    if (at == m_aMarks.end() || at->m_nArchive != archive)
        return false;
    m_aMarks.erase(at);
    return true;
}

QString CArchiveMarks::toText() const {
    QString text;
    for (const CArchiveMark& mark : m_aMarks) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QString::number(mark.m_nArchive) + QLatin1Char(':') + QString::number(mark.m_nSize) + QLatin1Char(':') +
                QString::number(mark.m_nModSeconds);
        if (mark.m_bDirectory)
            text += QLatin1String(":d");
    }
    return text;
}

void CArchiveMarks::fromText(const QString& text) {
    for (const QString& piece : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList fields = piece.split(QLatin1Char(':'));
        if (fields.size() < 3 || fields.size() > 4)
            continue;
        bool okKey = false, okSize = false, okTime = false;
        CArchiveMark mark;
        mark.m_nArchive = fields.at(0).toLongLong(&okKey);
        mark.m_nSize = fields.at(1).toULongLong(&okSize);
        mark.m_nModSeconds = fields.at(2).toLongLong(&okTime);
        mark.m_bDirectory = fields.size() == 4 && fields.at(3) == QLatin1String("d");
        if (okKey && okSize && okTime && mark.m_nArchive > 0)
            set(mark);
    }
}

void CArchiveMarks::write(CUDArch& ar) const {
    ar << uint32_t(m_aMarks.size());
    for (const CArchiveMark& mark : m_aMarks)
        ar << qint64(mark.m_nArchive) << quint64(mark.m_nSize) << qint64(mark.m_nModSeconds) << mark.m_bDirectory;
}

void CArchiveMarks::read(CUDArch& ar) {
    const uint32_t count = ar.ReadCount(8 + 8 + 8 + 1);
    m_aMarks.reserve(m_aMarks.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        CArchiveMark mark;
        ar >> mark.m_nArchive >> mark.m_nSize >> mark.m_nModSeconds >> mark.m_bDirectory;
        if (mark.m_nArchive > 0)
            m_aMarks.push_back(mark);
    }
    // Sorted once (a file may hold them in any order), the last of a key kept.
    std::stable_sort(m_aMarks.begin(), m_aMarks.end(),
                     [](const CArchiveMark& a, const CArchiveMark& b) { return a.m_nArchive < b.m_nArchive; });
    std::vector<CArchiveMark> unique;
    unique.reserve(m_aMarks.size());
    for (const CArchiveMark& mark : m_aMarks) {
        if (!unique.empty() && unique.back().m_nArchive == mark.m_nArchive)
            unique.back() = mark;
        else
            unique.push_back(mark);
    }
    m_aMarks = std::move(unique);
}
