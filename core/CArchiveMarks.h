#pragma once
// The archive marks of one item: which archives of its backup hold it, and
// the item's size and modification date in each. A build and a listing mark
// every member they read; the versions of a file and the search across
// archives are answered from the marks without reading the archives again.
// An archive is named by a key made from its file name (kind and time of
// build), so marks need no table and stay valid while names come and go.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <vector>

class CUDArch;

struct CArchiveMark {
    qint64 m_nArchive = 0;      // archiveKey of the archive's name
    quint64 m_nSize = 0;        // bytes
    qint64 m_nModSeconds = 0;   // the stored date (tar's wall-clock time as UTC)
    bool m_bDirectory = false;  // a folder in that archive
};

class CArchiveMarks {
public:
    // The key of an archive's name: its kind ("full", "incr", "vers") and
    // its 14-digit time stamp; 0 for a name that is not an archive's.
    static qint64 archiveKey(const QString& archiveName);

    // Adds the mark of archive, or replaces the one there.
    void set(const CArchiveMark& mark);
    const CArchiveMark* find(qint64 archive) const;
    // Drops every mark whose archive is not in keep; true when one went.
    bool keepOnly(const QSet<qint64>& keep);
    bool remove(qint64 archive);
    bool isEmpty() const { return m_aMarks.empty(); }
    const std::vector<CArchiveMark>& marks() const { return m_aMarks; }

    // The XML form: "KEY:SIZE:SECONDS[:d]" for each mark, separated by
    // blanks. Unreadable pieces are passed over.
    QString toText() const;
    void fromText(const QString& text);
    // The binary form: a count, then key, size, seconds and the folder flag.
    void write(CUDArch& ar) const;
    void read(CUDArch& ar);

private:
    std::vector<CArchiveMark> m_aMarks;
};
