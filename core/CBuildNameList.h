#pragma once
// The names a build gives tar, decided item by item while the build's disk
// scan refreshes the tree: tar reads exactly these (with "--no-recursion")
// instead of walking the tree again. An item is listed when it is included
// and on disk, is not one of the backup's own files, and, for an
// incremental build, is not an archived file unchanged since; what is not
// listed is not entered either. A top-level item goes by its folder ("-C")
// and name, every other item by its stored path. A package shown as one
// file, and a folder the scan could not list, are given to tar with
// "--recursion": tar then stores the package's contents, and reports the
// folder it cannot read, as it always did. So is an entry whose name is
// not UTF-8 (the tree cannot name it as it is on disk): tar stores it, and
// what lies below it, by its name on disk. Entries end in a NUL, in the
// form of CTarListWriter.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

class CBackupItem;

// What the scan's listing of one folder tells a build besides its names.
struct CFolderListing {
    // The folder could not be listed.
    bool unreadable = false;
    // Entries whose names are not UTF-8: the tree holds them only under a
    // name that differs from the one on disk.
    QList<QByteArray> rawNames;
};

class CBuildNameList {
public:
    // ownMembers: member names of the backup's own files (left out, with
    // everything below them).
    CBuildNameList(bool incremental, QSet<QString> ownMembers);

    // Called by the scan for every refreshed item, with what the listing
    // of its folder found. Answers whether the scan goes on into the
    // item's folder.
    bool itemScanned(const CBackupItem& item, const CFolderListing& listing);

    // Called by the scan between items: hands the entries on once enough
    // have gathered (see setSink). A stop request (CStopRequest) stops the
    // list here: the scan then ends, and nothing more is handed on.
    void scanStep();
    bool isStopped() const { return m_bStopped; }
    // Receives the entries gathered so far (and empties them); the scan
    // calls it every few thousand names and once at the end.
    void setSink(std::function<void(QByteArray&)> sink) { m_sink = std::move(sink); }
    void flush();

    int topLevelNames() const { return m_iTopLevelNames; }
    qint64 names() const { return m_iNames; }
    // CAttributeNames bits of the listed items, or'ed together (unknown
    // when any item's attributes could not be listed).
    quint8 attributeBits() const { return m_nAttributeBits; }

    // Whether an archived file is as it was stored (the incremental rule).
    static bool isUnchangedSinceArchived(const CBackupItem& item);
    // A file, or a package shown as one file.
    static bool isFileLike(const CBackupItem& item);

private:
    void appendName(const QByteArray& line, bool recursive);

    bool m_bIncremental;
    QSet<QString> m_aOwnMembers;
    QByteArray m_aEntries;
    std::function<void(QByteArray&)> m_sink;
    int m_iTopLevelNames = 0;
    qint64 m_iNames = 0;
    quint8 m_nAttributeBits = 0;
    bool m_bStopped = false;
};
