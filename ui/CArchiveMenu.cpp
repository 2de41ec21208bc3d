#include "ui/CArchiveMenu.h"

#include <QFileInfo>
#include <QHash>

#include <utility>

#include "core/CBackup.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"

QString CArchiveMenu::allIncrementalTitle() {
    return CStrings::localized("All incremental archives");
}

QString CArchiveMenu::allIncrementalSelection() {
    // The leading dot marks the choice for the restore and the listing; it
    // is part of the selection, never of the shown title.
    return QLatin1Char('.') + allIncrementalTitle();
}

QList<CArchiveMenu::Entry> CArchiveMenu::entries(CBackup* backup, int* chosen) {
    QList<Entry> list;
    if (chosen)
        *chosen = -1;
    if (!backup)
        return list;

    QChar letter;
    switch (backup->m_nMethod) {
    case methodFull:
        letter = QLatin1Char('f');
        break;
    case methodIncremental:
        letter = QLatin1Char('i');
        break;
    case methodVersions:
        letter = QLatin1Char('v');
        break;
    }
    // The folder as it is, without looking for a disc.
    const QString folder = backup->getAbsolutePathName(false, false);
    QList<Entry> archives;
    const std::vector<QString>& names = backup->m_aArchiveNames;
    for (qsizetype i = qsizetype(names.size()) - 1; i >= 0; --i) {
        const QString& name = names[size_t(i)];
        if (!name.startsWith(letter))
            continue;
        const bool present = folder.startsWith(QLatin1Char('/')) && QFileInfo::exists(CPath::join(folder, name));
        archives.append({CBackup::archiveDisplayText(name), int(i), present, name, name});
    }
    // Builds within one minute get their seconds, so no two entries read
    // the same (the shown time ends with the minutes).
    QHash<QString, int> shownCount;
    for (const Entry& entry : std::as_const(archives))
        ++shownCount[entry.title];
    for (Entry& entry : archives) {
        if (shownCount.value(entry.title) > 1 && CBackup::isArchiveFileName(entry.name))
            entry.title += QLatin1Char(':') + entry.name.mid(16, 2);
    }

    if (backup->m_nMethod == methodIncremental && archives.size() >= 2) {
        list.append({allIncrementalTitle(), kAllIncrementalTag, true, allIncrementalSelection(), QString()});
        list.append({QString(), kSeparatorTag, false, QString(), QString()});
    }
    list.append(archives);
    if (archives.isEmpty())
        list.append({CStrings::localized("Not found"), kNotFoundTag, true, QString(), QString()});

    if (chosen) {
        *chosen = 0;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!list.at(i).isSeparator() && !backup->m_sSelectedArchive.isEmpty() &&
                list.at(i).name == backup->m_sSelectedArchive) {
                *chosen = int(i);
                break;
            }
        }
    }
    return list;
}
