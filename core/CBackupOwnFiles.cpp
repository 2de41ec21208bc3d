// The backup's own files: its folder in the location (archives, the info
// file next to them, the resource-fork staging folder), its info files in
// the backups folder and its temporary files. A backup whose location lies
// inside what it backs up (a home folder backed up into ~/Backups) would
// otherwise archive its own earlier archives and the archive being written,
// and a restore to the original places would write over them.
#include <QDir>
#include <QFileInfo>
#include <vector>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/IBackupHost.h"
#include "platform/CPath.h"

namespace {

QString cleanAbsolute(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    return QDir::cleanPath(path);
}

// The path as the file system resolves it (links followed); for a path that
// is not there (yet), its parent's resolved path joined with its name.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return parent.isEmpty() ? path : CPath::join(parent, info.fileName());
}

bool isAtOrBelow(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty())
        return false;
    return path == folder || folder == QLatin1String("/") || path.startsWith(folder + QLatin1Char('/'));
}

void appendOnce(QStringList& list, const QString& text) {
    if (!text.isEmpty() && !list.contains(text))
        list.append(text);
}

}  // namespace

QStringList CBackup::getOwnPaths(const QStringList& temporary) const {
    QStringList paths;
    if (isValidName(m_sName)) {
        appendOnce(paths, cleanAbsolute(CPath::join(m_sDestPath, m_sName)));
        const QString backups = IBackupHost::host().backupsPath();
        for (const char* extension : {".bif", ".bifx"})
            appendOnce(paths, cleanAbsolute(backups + QLatin1Char('/') + m_sName + QLatin1String(extension)));
    }
    for (const QString& path : temporary)
        appendOnce(paths, cleanAbsolute(path));
    return paths;
}

QStringList CBackup::ownMemberNames(const QString& folder, const QStringList& ownPaths, QStringList* found) const {
    // The folders that members come from or go to, each with the name the
    // members below it begin with: a top-level item's name from (or back
    // to) the places of origin, none when extracting into a folder. Paths
    // are compared as given and as the file system resolves them (a
    // location reached through a link is the same folder).
    struct Base {
        QString folder;
        QString prefix;
    };
    std::vector<Base> bases;
    if (!folder.isEmpty()) {
        const QString target = cleanAbsolute(folder);
        bases.push_back({target, QString()});
        bases.push_back({resolved(target), QString()});
    } else {
        for (const auto& item : m_aItems) {
            const QString top = cleanAbsolute(item->getAbsolutePath());
            if (top.isEmpty())
                continue;
            bases.push_back({top, item->getArchiveRelativePath()});
            bases.push_back({resolved(top), item->getArchiveRelativePath()});
        }
    }
    QStringList members;
    for (const QString& own : ownPaths) {
        bool inside = false;
        for (const QString& path : {own, resolved(own)}) {
            for (const Base& base : bases) {
                if (base.folder.isEmpty())
                    continue;
                // A top-level item inside the backup's own folder is all
                // the backup's own.
                if (!base.prefix.isNull() && base.folder != path && isAtOrBelow(base.folder, path)) {
                    appendOnce(members, base.prefix);
                    inside = true;
                    continue;
                }
                if (!isAtOrBelow(path, base.folder))
                    continue;
                QString member;
                if (base.prefix.isNull()) {
                    if (path == base.folder)
                        continue;  // the folder itself: see isInOwnFolder
                    member = path.mid(base.folder == QLatin1String("/") ? 1 : base.folder.size() + 1);
                } else {
                    member = base.folder == QLatin1String("/") ? path : base.prefix + path.mid(base.folder.size());
                }
                appendOnce(members, member);
                inside = true;
            }
        }
        if (inside && found)
            appendOnce(*found, own);
    }
    return members;
}

bool CBackup::isInOwnFolder(const QString& folder) const {
    const QString target = cleanAbsolute(folder);
    if (target.isEmpty())
        return false;
    const QString own = cleanAbsolute(CPath::join(m_sDestPath, m_sName));
    if (own.isEmpty() || !isValidName(m_sName))
        return false;
    return isAtOrBelow(target, own) || isAtOrBelow(resolved(target), resolved(own));
}
