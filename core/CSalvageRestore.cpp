/*
 * Holds two process-wide flags for a salvage restore and, once extraction is over, compares the
 * backup's recorded items with the folder by lstat, reading no file contents.
 */
#include "core/CSalvageRestore.h"

#include <QFile>
#include <sys/stat.h>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "platform/CPath.h"

namespace {
bool s_bActive = false;
bool s_bDamageSeen = false;
}  // namespace

bool CSalvageRestore::isActive() {
    return s_bActive;
}

// Switching either way also forgets damage noted earlier, so damageSeen() has to be read before
// switching off.
void CSalvageRestore::setActive(bool active) {
    s_bActive = active;
    s_bDamageSeen = false;
}

bool CSalvageRestore::damageSeen() {
    return s_bDamageSeen;
}

void CSalvageRestore::noteDamage() {
    s_bDamageSeen = true;
}

CSalvageRestore::Report CSalvageRestore::compare(const CBackup& backup, const QString& folder) {
    Report report;
    backup.walkItems([&](CBackupItem& item) {
        if (!item.isIncluded())
            return false;
        if (item.hasAttr(CBackupItem::attrInArchive) && !item.hasAttr(CBackupItem::attrDirectory)) {
            const QString member = item.getArchiveRelativePath();
            struct stat info {};
            // lstat looks at a link itself, so a dangling one does not count as missing; only
            // regular files have their size compared.
            if (::lstat(QFile::encodeName(CPath::join(folder, member)).constData(), &info) != 0)
                report.m_aMissing.append(member);
            else if (S_ISREG(info.st_mode) && quint64(info.st_size) != item.m_nSize)
                report.m_aSuspect.append(member);
        }
        return true;
    });
    return report;
}
