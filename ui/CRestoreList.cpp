/*
 * Turns the browser's rows into the lines tar reads. The order of the rows carries meaning,
 * because a "-C" applies to the names after it: a top-level row has to come before the rows below
 * it.
 */
#include "ui/CRestoreList.h"

#include "core/CBackupItem.h"
#include "platform/CPath.h"

void CRestoreList::addBackupItemToRestoreArray(QStringList* list, const CBackupItem* item, bool useOriginPath) {
    if (!list || !item)
        return;
    item->appendToRestoreList(*list, useOriginPath);
}

QStringList CRestoreList::toOriginal(const std::vector<Row>& rows) {
    QStringList list;
    for (const Row& row : rows) {
        if (!row.item)
            continue;
        if (row.selected) {
            addBackupItemToRestoreArray(&list, row.item, true);
        } else if (!row.item->m_pParent && row.item->hasAttr(CBackupItem::attrDirectory) &&
                   !row.item->m_sPath.isNull()) {
            // An unselected top-level folder "/srv/data/docs" gives "-C" and "/srv/data", without
            // naming the folder itself.
            const QString folder = CPath::deletingLastComponent(row.item->m_sPath);
            if (!folder.isEmpty())
                list << QStringLiteral("-C") << folder;
        }
    }
    return list;
}

QStringList CRestoreList::toFolder(const std::vector<Row>& rows) {
    QStringList list;
    for (const Row& row : rows) {
        if (row.item && row.selected)
            addBackupItemToRestoreArray(&list, row.item, false);
    }
    return list;
}

bool CRestoreList::hasMemberNames(const QStringList& list) {
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i) == QLatin1String("-C")) {
            // Skips the folder so that it is not taken for a member: "-C", "/srv" names none,
            // while "-C", "/srv", "docs" names one.
            ++i;  // the folder
            continue;
        }
        return true;
    }
    return false;
}
