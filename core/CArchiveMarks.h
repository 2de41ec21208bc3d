#pragma once
// The archive marks of one item: which archives of its backup hold it, and
// the item's size and modification date in each. A build and a listing mark
// every member they read; the versions of a file and the search across
// archives are answered from the marks without reading the archives again.
// An archive is named by a key made from its file name (kind and time of
// build), so marks need no table and stay valid while names come and go.
// One mark may stand for a run of archives: every archive of the backup's
// recorded list from m_nArchive to m_nLastArchive, by time of build, holds
// the item with that size, date and kind of entry (an unchanged file costs
// one mark whatever the number of builds). Whoever reads the marks expands
// a run against the archives recorded (and marked) now; pruning trims and
// splits runs when archives go or are read again.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <memory>
#include <span>
#include <vector>

class CUDArch;

struct CArchiveMark {
    qint64 m_nArchive = 0;      // archiveKey of the archive's name
    quint64 m_nSize = 0;        // bytes
    qint64 m_nModSeconds = 0;   // the stored date (tar's wall-clock time as UTC)
    bool m_bDirectory = false;  // a folder in that archive
    qint64 m_nLastArchive = 0;  // the run's last archive; 0: m_nArchive alone

    qint64 lastArchive() const { return m_nLastArchive != 0 ? m_nLastArchive : m_nArchive; }
    bool isRun() const { return m_nLastArchive != 0 && m_nLastArchive != m_nArchive; }
    bool sameEntry(const CArchiveMark& other) const {
        return m_nSize == other.m_nSize && m_nModSeconds == other.m_nModSeconds && m_bDirectory == other.m_bDirectory;
    }
};

class CArchiveMarks {
public:
    // The key of an archive's name: its kind ("full", "incr", "vers") and
    // its 14-digit time stamp; 0 for a name that is not an archive's.
    static qint64 archiveKey(const QString& archiveName);
    // The order of archives by time of build (then kind), of their keys.
    static bool buildsBefore(qint64 a, qint64 b);

    // Adds the mark of archive, or replaces the one that starts there (a
    // run spanning it must have been split by retain first).
    void set(const CArchiveMark& mark);
    // The same, but when previous (the newest marked archive built before
    // mark's) ends a mark of the same size, date and kind, that mark's run
    // grows to mark's archive instead.
    void extend(const CArchiveMark& mark, qint64 previous);
    // The mark whose run spans archive by time of build; none when none.
    const CArchiveMark* find(qint64 archive) const;
    // Keeps of each run only the archives of recorded (keys in the order
    // of buildsBefore), without except: ends are moved onto recorded
    // archives, a run is split around except, and a mark that keeps no
    // archive goes. True when anything changed.
    bool retain(const std::vector<qint64>& recorded, qint64 except = 0);
    bool isEmpty() const { return m_nCount == 0; }
    void clear() {
        m_pMarks.reset();
        m_nCount = 0;
    }
    std::span<const CArchiveMark> marks() const { return {m_pMarks.get(), m_nCount}; }

    // The XML form: "KEY:SIZE:SECONDS[:d]" for each mark ("KEY-LAST:..."
    // for a run), separated by blanks. Unreadable pieces are passed over.
    QString toText() const;
    void fromText(const QString& text);
    // The binary form: a count, then key, size, seconds and the folder flag
    // of each mark; then, when any mark is a run, a count and for each run
    // the index of its mark and its last key (readers that stop after the
    // marks read each run as its first archive only).
    void write(CUDArch& ar) const;
    void read(CUDArch& ar);

private:
    std::span<CArchiveMark> all() { return {m_pMarks.get(), m_nCount}; }
    // Takes marks as the whole list (sorted by archive).
    void assign(const std::vector<CArchiveMark>& marks);
    void insertAt(size_t index, const CArchiveMark& mark);

    // Held at their exact number: every item of a built tree has marks,
    // mostly one, so a vector's own size and spare room would cost more
    // than the marks themselves.
    std::unique_ptr<CArchiveMark[]> m_pMarks;
    quint32 m_nCount = 0;
};
