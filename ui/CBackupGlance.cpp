/*
 * Sums up a backup's state at one moment and words it for display. The static function of gathers
 * the last build date, the recorded result, the running task and the schedule into a glance; the
 * other methods turn that into text or image names without asking the registry again. The moment
 * passed to of is kept in the glance, so ages and day names are reckoned from it and a glance held
 * for long goes stale. Overdue is a flag beside the status, not a status itself.
 */
#include "ui/CBackupGlance.h"

#include <QLocale>
#include <algorithm>

#include "core/CBackup.h"
#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"
#include "registry/CBackupStates.h"
#include "registry/CScheduleForecast.h"

namespace {

// A result recorded less than this before the last-built date is older
// than that build (the stored dates keep whole seconds).
constexpr qint64 kSameBuildSeconds = 2;

}  // namespace

// The status is settled in order: a running build first, then a build newer than the stored
// result, then the stored result, and last a damaged archive, which overrides all but the running
// build. When nothing matches, the status keeps its initial value.
CBackupGlance CBackupGlance::of(const CBackup& backup, const QDateTime& now) {
    CBackupGlance glance;
    glance.m_pNow = now;
    glance.m_pLastBuilt = backup.m_pLastBuiltDate;
    const CBackupContainer& reg = CBackupContainer::m_globalBackupContainer;
    // The queue's build of this backup has begun and not ended yet.
    const bool buildRuns = reg.m_nProcessingMode == 1 && reg.m_pTaskBackup == &backup && CBackup::m_nTarRunning != 0;
    const CBackupStates::CState stored = CBackupStates::shared().state(backup.m_sName);
    // With a result stored at 10:00:00, a last build at 10:00:02 is 2 seconds later and counts as
    // the same build, so the stored result stands. At 10:00:03 it counts as a newer build, and the
    // old result is set aside.
    const bool builtSinceResult =
        glance.m_pLastBuilt.isValid() &&
        (!stored.resultDate.isValid() || stored.resultDate.secsTo(glance.m_pLastBuilt) > kSameBuildSeconds);
    if (buildRuns)
        glance.m_nStatus = building;
    else if (builtSinceResult || (stored.result == CBackupStates::resultNone && glance.m_pLastBuilt.isValid()))
        glance.m_nStatus = succeeded;  // built by another program since (its own log tells more)
    else if (stored.result == CBackupStates::resultSucceeded)
        glance.m_nStatus = succeeded;
    else if (stored.result == CBackupStates::resultWarnings)
        glance.m_nStatus = withWarnings;
    else if (stored.result == CBackupStates::resultFailed)
        glance.m_nStatus = failed;
    // An archive that verify found damaged or missing outweighs how the
    // last build ended, until a build replaces it (retention drops it).
    if (!buildRuns) {
        for (const QString& archive : stored.damagedArchives) {
            // Only damaged archives the backup still records count. The binary search relies on
            // m_aArchiveNames being sorted by strLessFunc; in another order a damaged archive
            // could be missed.
            if (std::binary_search(backup.m_aArchiveNames.begin(), backup.m_aArchiveNames.end(), archive,
                                   &CBackup::strLessFunc)) {
                glance.m_nStatus = damagedArchive;
                break;
            }
        }
    }
    // With scheduling switched off there is neither a next build nor an overdue mark, whatever the
    // backup's own settings say.
    if (reg.m_bScheduleEnabled) {
        glance.m_pNextBuild = CScheduleForecast::nextBuild(backup, now);
        glance.m_bOverdue = CScheduleForecast::isOverdue(backup, now);
    }
    return glance;
}

QString CBackupGlance::statusText(Status status) {
    switch (status) {
    case succeeded:
        return CStrings::localized("Succeeded");
    case withWarnings:
        return CStrings::localized("With warnings");
    case failed:
        return CStrings::localized("Failed");
    case building:
        return CStrings::localized("Building...");
    case damagedArchive:
        return CStrings::localized("Damaged archive");
    case neverBuilt:
    default:
        return CStrings::localized("Never built");
    }
}

QString CBackupGlance::statusImage(Status status) {
    switch (status) {
    case succeeded:
        return QStringLiteral("statusSucceeded");
    case withWarnings:
        return QStringLiteral("statusWarnings");
    case failed:
        return QStringLiteral("statusFailed");
    case building:
        return QStringLiteral("statusBuilding");
    case damagedArchive:
        // Shares the image of a failed build; the text from statusText tells the two apart.
        return QStringLiteral("statusFailed");
    case neverBuilt:
    default:
        return QStringLiteral("statusNeverBuilt");
    }
}

QString CBackupGlance::statusLine() const {
    if (!m_bOverdue)
        return statusText();
    return CStrings::format(QStringLiteral("%@ \u00b7 %@"), {statusText(), CStrings::localized("Overdue")});
}

// Either part is left out when its date is invalid, so a backup never built and not scheduled gets
// an empty line.
QString CBackupGlance::detailLine() const {
    QStringList parts;
    if (m_pLastBuilt.isValid())
        parts.append(CStrings::localizedFormat("%@ (%@)", {dateTime(m_pLastBuilt), ageText(m_pLastBuilt, m_pNow)}));
    if (m_pNextBuild.isValid())
        parts.append(CStrings::localizedFormat("Next: %@", {dayAndTime(m_pNextBuild, m_pNow)}));
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString CBackupGlance::description() const {
    QStringList sentences;
    sentences.append(CStrings::localizedFormat("Last result: %@.", {statusText()}));
    if (m_bOverdue)
        sentences.append(CStrings::localized("Overdue: not built for more than twice its period."));
    if (m_pLastBuilt.isValid())
        sentences.append(
            CStrings::localizedFormat("Last built %@ (%@).", {dateTime(m_pLastBuilt), ageText(m_pLastBuilt, m_pNow)}));
    if (m_pNextBuild.isValid())
        sentences.append(CStrings::localizedFormat("Next build: %@.", {dayAndTime(m_pNextBuild, m_pNow)}));
    return sentences.join(QLatin1Char('\n'));
}

// Units are whole and rounded down: 119 seconds is "1 minute ago" and 7199 seconds is "1 hour
// ago". A date after now gives negative seconds and reads "just now".
QString CBackupGlance::ageText(const QDateTime& then, const QDateTime& now) {
    const qint64 seconds = then.secsTo(now);
    if (seconds < 60)
        return CStrings::localized("just now");
    if (seconds < 3600) {
        const qint64 minutes = seconds / 60;
        return minutes == 1 ? CStrings::localized("1 minute ago")
                            : CStrings::localizedFormat("%d minutes ago", {QString::number(minutes)});
    }
    if (seconds < 86400) {
        const qint64 hours = seconds / 3600;
        return hours == 1 ? CStrings::localized("1 hour ago")
                          : CStrings::localizedFormat("%d hours ago", {QString::number(hours)});
    }
    const qint64 days = seconds / 86400;
    return days == 1 ? CStrings::localized("1 day ago")
                     : CStrings::localizedFormat("%d days ago", {QString::number(days)});
}

QString CBackupGlance::dayAndTime(const QDateTime& when, const QDateTime& now) {
    const QLocale locale;
    const QDateTime local = when.toLocalTime();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    // Counts calendar days in local time, not spans of 24 hours: at 23:50, a build due at 00:10 is
    // 1 day ahead and reads "Tomorrow".
    const qint64 days = now.toLocalTime().date().daysTo(local.date());
    if (days == 0)
        return CStrings::localizedFormat("Today %@", {time});
    if (days == 1)
        return CStrings::localizedFormat("Tomorrow %@", {time});
    if (days == -1)
        return CStrings::localizedFormat("Yesterday %@", {time});
    // Stops at 6 days because 7 days ahead has the same weekday name as today; from there on, and
    // for dates before yesterday, the full date is shown.
    if (days > 1 && days < 7)
        return CStrings::format(QStringLiteral("%@ %@"), {locale.dayName(local.date().dayOfWeek()), time});
    return dateTime(when);
}

QString CBackupGlance::dateTime(const QDateTime& when) {
    return QLocale().toString(when.toLocalTime(), QLocale::ShortFormat);
}
