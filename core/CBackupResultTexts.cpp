// The lines that tell the user what a finished task did: how many files,
// and where.
#include "core/CBackup.h"
#include "platform/CHomeFolder.h"
#include "platform/CStrings.h"

QString CBackup::restoredFilesText() const {
    const QString count = QString::number(m_nRestoredFiles);
    if (m_sRestoreTarget.isEmpty()) {
        return m_nRestoredFiles == 1 ? CStrings::localized("Restored 1 file to its place")
                                     : CStrings::localizedFormat("Restored %@ files to their places", {count});
    }
    const QString where = CHomeFolder::abbreviated(m_sRestoreTarget);
    return m_nRestoredFiles == 1 ? CStrings::localizedFormat("Restored 1 file to %@", {where})
                                 : CStrings::localizedFormat("Restored %@ files to %@", {count, where});
}
