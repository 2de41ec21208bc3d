/*
 * Keeps a list of marks sorted by time of build, one per starting key, in an array of exactly
 * their number. archiveKey turns an archive's name into a number, and buildsBefore is the order
 * that the sort and the binary searches share. set and extend add one mark at a time; retain and
 * read rebuild the whole list through assign. storedLast brings the ends of runs into one form, so
 * that an end of 0 means a single archive. fromText and read add to the marks already held instead
 * of starting afresh.
 */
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

// The kind goes above the 14 digits: full20261216235959n gives 1 * 10^14 + 20261216235959 =
// 120261216235959, and an incr name with the same stamp gives 220261216235959. Only the first
// letter decides the kind; the next three are not looked at. One character at least must follow
// the stamp, hence the 19. Kinds count from 1, so 0 stays free for "not an archive".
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

// The remainder drops the kind, so an older incr archive comes before a newer full one although
// its key is the larger number. Comparing whole keys would break the searches here. The kind only
// settles equal stamps.
bool CArchiveMarks::buildsBefore(qint64 a, qint64 b) {
    const qint64 stampA = a % kStampRange, stampB = b % kStampRange;
    return stampA != stampB ? stampA < stampB : a < b;
}

namespace {

bool startsBefore(const CArchiveMark& m, qint64 key) {
    return CArchiveMarks::buildsBefore(m.m_nArchive, key);
}

// The sort has to be stable: marks of one key stay in their order of arrival, and the loop lets
// the later one overwrite the earlier.
void sortAndKeepLast(std::vector<CArchiveMark>& marks) {
    std::stable_sort(marks.begin(), marks.end(), [](const CArchiveMark& a, const CArchiveMark& b) {
        return CArchiveMarks::buildsBefore(a.m_nArchive, b.m_nArchive);
    });
    std::vector<CArchiveMark> unique;
    unique.reserve(marks.size());
    for (const CArchiveMark& mark : marks) {
        if (!unique.empty() && unique.back().m_nArchive == mark.m_nArchive)
            unique.back() = mark;
        else
            unique.push_back(mark);
    }
    marks = std::move(unique);
}

// A run's last key as it is stored: 0 when the run is one archive, or when
// last would lie before first.
qint64 storedLast(qint64 first, qint64 last) {
    return last != 0 && CArchiveMarks::buildsBefore(first, last) ? last : 0;
}

}  // namespace

void CArchiveMarks::assign(const std::vector<CArchiveMark>& marks) {
    if (marks.empty()) {
        clear();
        return;
    }
    auto fresh = std::make_unique<CArchiveMark[]>(marks.size());
    std::copy(marks.begin(), marks.end(), fresh.get());
    m_pMarks = std::move(fresh);
    m_nCount = quint32(marks.size());
}

void CArchiveMarks::insertAt(size_t index, const CArchiveMark& mark) {
    auto fresh = std::make_unique<CArchiveMark[]>(m_nCount + 1);
    const auto marks = all();
    std::copy(marks.begin(), marks.begin() + qsizetype(index), fresh.get());
    fresh[index] = mark;
    std::copy(marks.begin() + qsizetype(index), marks.end(), fresh.get() + index + 1);
    // The span still reads the old array, so it is replaced only after both halves are copied.
    // Pointers given out by find end here.
    m_pMarks = std::move(fresh);
    ++m_nCount;
}

void CArchiveMarks::set(const CArchiveMark& mark) {
    CArchiveMark stored = mark;
    stored.m_nLastArchive = storedLast(mark.m_nArchive, mark.m_nLastArchive);
    const auto marks = all();
    auto at = std::lower_bound(marks.begin(), marks.end(), mark.m_nArchive, &startsBefore);
    if (at != marks.end() && at->m_nArchive == mark.m_nArchive)
        *at = stored;
    else
        insertAt(size_t(at - marks.begin()), stored);
}

void CArchiveMarks::extend(const CArchiveMark& mark, qint64 previous) {
    const qint64 key = mark.m_nArchive;
    const auto marks = all();
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
        // Marked again in the same reading (a member the log names twice):
        // the run gives up the archive unless the entry is the same.
        if (it->isRun() && it->m_nLastArchive == key) {
            if (it->sameEntry(mark))
                return;
            // The run lets go of key before set adds it as a mark of its own, or two marks would
            // cover it. With short keys: a run 10-30 marked again at 30 becomes 10-20 when
            // previous is 20, and 10 alone when previous is 10.
            it->m_nLastArchive = previous != 0 ? storedLast(it->m_nArchive, previous) : 0;
            break;
        }
        if (previous != 0 && it->lastArchive() == previous && buildsBefore(previous, key) && it->sameEntry(mark)) {
            auto next = it.base();  // the mark after it
            // The run grows only while key lies before the next mark's start, which keeps the
            // marks sorted and apart. If key already has a mark of its own, next is that mark, the
            // test fails and set replaces it.
            if (next == marks.end() || buildsBefore(key, next->m_nArchive)) {
                it->m_nLastArchive = key;
                return;
            }
            break;
        }
    }
    CArchiveMark single = mark;
    single.m_nLastArchive = 0;
    set(single);
}

const CArchiveMark* CArchiveMarks::find(qint64 archive) const {
    const auto all = marks();
    // Finds the first mark that starts after archive; the one before it is the only candidate.
    // With marks 10-30 and 50, asking for 20 gives the run, while 40 steps back to the same run,
    // lies past its end and gives none.
    auto at = std::upper_bound(all.begin(), all.end(), archive,
                               [](qint64 key, const CArchiveMark& m) { return buildsBefore(key, m.m_nArchive); });
    if (at == all.begin())
        return nullptr;
    --at;
    return at->m_nArchive == archive || (at->isRun() && !buildsBefore(at->m_nLastArchive, archive)) ? &*at : nullptr;
}

// Both searches rely on recorded being sorted by buildsBefore. With 10, 20, 30 and 40 recorded and
// 30 excepted, a run 10-40 becomes 10-20 and 40. If 20 is merely missing from recorded, the run
// stays 10-40 and counts as unchanged, since only its ends are stored.
bool CArchiveMarks::retain(const std::vector<qint64>& recorded, qint64 except) {
    std::vector<CArchiveMark> kept;
    kept.reserve(m_nCount);
    bool changed = false;
    auto keepPiece = [&](const CArchiveMark& mark, std::vector<qint64>::const_iterator from,
                         std::vector<qint64>::const_iterator to) {
        if (from == to)
            return;
        CArchiveMark piece = mark;
        piece.m_nArchive = *from;
        piece.m_nLastArchive = storedLast(*from, *(to - 1));
        kept.push_back(piece);
    };
    for (const CArchiveMark& mark : marks()) {
        const auto from = std::lower_bound(recorded.begin(), recorded.end(), mark.m_nArchive, &buildsBefore);
        const auto to = std::upper_bound(recorded.begin(), recorded.end(), mark.lastArchive(), &buildsBefore);
        const auto split = except != 0 ? std::find(from, to, except) : to;
        const size_t before = kept.size();
        if (split == to) {
            keepPiece(mark, from, to);
        } else {
            keepPiece(mark, from, split);
            keepPiece(mark, split + 1, to);
        }
        // Unchanged means exactly one piece with the same two ends. The count is tested first
        // because kept may still be empty, and back() needs an element.
        if (kept.size() != before + 1 || kept.back().m_nArchive != mark.m_nArchive ||
            kept.back().m_nLastArchive != mark.m_nLastArchive)
            changed = true;
    }
    assign(kept);
    return changed;
}

QString CArchiveMarks::toText() const {
    QString text;
    for (const CArchiveMark& mark : marks()) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QString::number(mark.m_nArchive);
        if (mark.isRun())
            text += QLatin1Char('-') + QString::number(mark.m_nLastArchive);
        text +=
            QLatin1Char(':') + QString::number(mark.m_nSize) + QLatin1Char(':') + QString::number(mark.m_nModSeconds);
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
        // Only the key field is split at the dash, so a negative date in the third field can still
        // be read.
        const QStringList keys = fields.at(0).split(QLatin1Char('-'));
        if (keys.size() > 2)
            continue;
        bool okKey = false, okLast = true, okSize = false, okTime = false;
        CArchiveMark mark;
        mark.m_nArchive = keys.at(0).toLongLong(&okKey);
        if (keys.size() == 2)
            mark.m_nLastArchive = keys.at(1).toLongLong(&okLast);
        mark.m_nSize = fields.at(1).toULongLong(&okSize);
        mark.m_nModSeconds = fields.at(2).toLongLong(&okTime);
        mark.m_bDirectory = fields.size() == 4 && fields.at(3) == QLatin1String("d");
        if (okKey && okLast && okSize && okTime && mark.m_nArchive > 0 && mark.m_nLastArchive >= 0)
            set(mark);
    }
}

void CArchiveMarks::write(CUDArch& ar) const {
    const auto all = marks();
    ar << uint32_t(all.size());
    uint32_t runs = 0;
    for (const CArchiveMark& mark : all) {
        ar << qint64(mark.m_nArchive) << quint64(mark.m_nSize) << qint64(mark.m_nModSeconds) << mark.m_bDirectory;
        runs += mark.isRun() ? 1 : 0;
    }
    // Without runs nothing follows the marks, and read tells the two cases apart only by the bytes
    // left in ar. The marks therefore have to be the last thing in it.
    if (runs == 0)
        return;
    ar << runs;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].isRun())
            ar << uint32_t(i) << qint64(all[i].m_nLastArchive);
    }
}

void CArchiveMarks::read(CUDArch& ar) {
    const uint32_t count = ar.ReadCount(8 + 8 + 8 + 1);
    std::vector<CArchiveMark> marks(count);
    for (CArchiveMark& mark : marks)
        ar >> mark.m_nArchive >> mark.m_nSize >> mark.m_nModSeconds >> mark.m_bDirectory;
    // The runs' ends, by the index of their marks in the file.
    if (ar.GetBytesLeft() > 0) {
        const uint32_t runs = ar.ReadCount(4 + 8);
        for (uint32_t i = 0; i < runs; ++i) {
            uint32_t index = 0;
            qint64 last = 0;
            ar >> index >> last;
            // index counts the marks in file order, so the ends are set before the list is
            // filtered and sorted. An index past the marks, or a last key of 0 or less, is passed
            // over.
            if (index < marks.size() && last > 0)
                marks[index].m_nLastArchive = storedLast(marks[index].m_nArchive, last);
        }
    }
    // The marks already held go in first, so that for an equal key the one from the file wins.
    std::vector<CArchiveMark> merged(this->marks().begin(), this->marks().end());
    merged.reserve(merged.size() + marks.size());
    for (const CArchiveMark& mark : marks) {
        if (mark.m_nArchive > 0)
            merged.push_back(mark);
    }
    // Sorted once (a file may hold them in any order), the last of a key kept.
    sortAndKeepLast(merged);
    assign(merged);
}
