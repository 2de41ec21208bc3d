#pragma once
// The versions of a file across the archives of one backup, and the search
// of names across them, newest archive first. Answered from the archive
// marks of the backup's tree; a recorded archive the marks do not cover
// (imported, or built by an earlier version) is listed with tar first, and
// what that listing learned stays in the tree (the backup is then marked
// modified, so its info file keeps it).
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "core/CObjPointer.h"

class CBackup;
class CBackupItem;

struct CArchiveHit {
    QString m_sArchive;  // the archive's file name
    QString m_sMember;   // the member name in the archive
    QString m_sPath;     // where the item belongs on disk
    quint64 m_nSize = 0;
    QDateTime m_pModificationDate;  // the file's date in the archive (local time)
    bool m_bDirectory = false;
    // Not the same as the file on disk now (size or date), or not on disk.
    bool m_bDiffersFromDisk = true;
};

class CArchiveFinder {
public:
    explicit CArchiveFinder(CBackup& backup) : m_pBackup(&backup) {}

    // The recorded archives newest first, by the time in their names.
    QStringList archivesNewestFirst() const;
    // The recorded archives whose members the marks do not hold.
    QStringList unmarkedArchives() const;
    // Lists each of them with tar (see CBackup::listArchiveIntoMarks); an
    // archive that is not there or cannot be read is named in m_aErrors
    // and left out of the answers. False when any could not be listed.
    bool markAllArchives();

    // The member name of path: an absolute path inside a top-level item,
    // or a member name ("Tree/sub/a.txt"); empty when it lies in no
    // top-level item.
    QString memberNameOf(const QString& path) const;
    // The tree's item of a member name (or path); none when it has none.
    CObjPointer<CBackupItem> itemOf(const QString& path) const;

    // Every archive that holds path, newest first (marking the archives
    // the marks do not cover first, unless markFirst is false).
    std::vector<CArchiveHit> versionsOf(const QString& path, bool markFirst = true);
    // Every item in any archive whose name matches pattern, newest archive
    // first, then by member name: with "*" or "?" the whole name matches
    // the wildcard pattern, otherwise the name holds the text; letter case
    // is ignored.
    std::vector<CArchiveHit> find(const QString& pattern, bool markFirst = true);
    static bool nameMatches(const QString& pattern, QStringView name);

    // The archives that could not be listed, each with its reason.
    QStringList m_aErrors;
    // The archives listed with tar for the last answer.
    QStringList m_aListed;

private:
    // The archives that answer: recorded and covered by the marks, by key.
    void collectAnsweringArchives();
    void addHitsOf(CBackupItem& item, std::vector<CArchiveHit>& hits) const;
    CBackup* m_pBackup;
    QHash<qint64, QString> m_aAnswering;
    // Their keys in the order of their builds (a run of marks spans them).
    std::vector<qint64> m_aAnsweringOrder;
};
