#pragma once
// What the restore, listing and resource-fork tests share: backups built and
// restored through the registry's queue with the real GNU tar, a clock that
// gives every archive its own second, extended attributes, and a snapshot of
// a folder tree (raw names, kinds, contents, modification times, link
// targets, resource forks and Finder codes) to compare trees byte for byte.
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "EngineTestSupport.h"

// One entry of a tree snapshot, keyed by its raw path below the root.
struct CTreeEntry {
    char kind = '?';     // 'f' file, 'd' folder, 'l' link
    QByteArray content;  // file bytes or link target
    qint64 mtime = 0;    // seconds (tar keeps whole seconds)
    QByteArray fork;     // resource fork attribute
    bool hasCodes = false;
    quint32 creator = 0;
    quint32 type = 0;

    bool operator==(const CTreeEntry& o) const {
        return kind == o.kind && content == o.content && (kind == 'l' || mtime == o.mtime) && fork == o.fork &&
               hasCodes == o.hasCodes && creator == o.creator && type == o.type;
    }
};
using CTreeSnapshot = QMap<QByteArray, CTreeEntry>;

// The tree below root (root itself not included); names as raw bytes.
CTreeSnapshot snapshotTree(const QString& root);
// A readable list of the differences, empty when equal.
QString diffTrees(const CTreeSnapshot& expected, const CTreeSnapshot& actual);

bool setAttribute(const QString& path, const char* name, const QByteArray& value);
QByteArray attribute(const QString& path, const char* name);
void setFork(const QString& path, const QByteArray& fork);
void setCodes(const QString& path, quint32 creator, quint32 type, const QByteArray& rest = QByteArray(24, '\0'));
void setModified(const QString& path, const QDateTime& when);
// Removes a tree whatever its names (Qt cannot name bytes that are not UTF-8).
void removeTree(const QString& path);

class FlowTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    CObjPointer<CBackup> makeBackup(const QString& name, const QString& dest, bool compressed = true);
    // Every selected backup through the registry's queue; waits until all is idle.
    void buildSelected();
    void restoreSelected(const QString& folder, const std::optional<QStringList>& files = std::nullopt);
    bool waitIdle();
    QString archivePath(CBackup& backup, size_t index) const;
    QString newestArchive(CBackup& backup) const;
    QString lastStatus() const;
    // The restore list files of every restore started, as written (read
    // while the backup's temporary files still exist).
    QStringList m_aSeenLists;
};
