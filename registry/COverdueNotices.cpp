/*
 * Walks the registry's open backups and turns each overdue one into a notice, unless the shared
 * states hold a recent one. Collecting and recording happen in the same pass, so the caller has to
 * deliver what it gets.
 */
#include "registry/COverdueNotices.h"

#include <QLocale>

#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"
#include "registry/CBackupStates.h"
#include "registry/CScheduleForecast.h"

QList<COverdueNotices::CNotice> COverdueNotices::take(const QDateTime& now) {
    QList<CNotice> notices;
    const CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    if (!registry.m_bScheduleEnabled)
        return notices;
    CBackupStates& states = CBackupStates::shared();
    for (const auto& backup : registry.m_aBackups) {
        if (!CScheduleForecast::isOverdue(*backup, now))
            continue;
        const QDateTime told = states.state(backup->m_sName).overdueNotified;
        // Told 23 hours ago skips the backup, exactly 86400 seconds ago does not. A record later
        // than now, as after the clock was set back, does not silence it either.
        if (told.isValid() && told.secsTo(now) < 86400 && told <= now)
            continue;
        states.setOverdueNotified(backup->m_sName, now);
        notices.append(
            {backup->m_sName, CStrings::localized("Backup overdue"),
             CStrings::localizedFormat(
                 "The backup \"%@\" has not been built since %@.",
                 {backup->m_sName, QLocale().toString(backup->m_pLastBuiltDate.toLocalTime(), QLocale::ShortFormat)})});
    }
    return notices;
}
