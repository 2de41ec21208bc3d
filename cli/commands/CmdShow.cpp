// kastell show: every option of a backup.
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "core/CBackupItem.h"
#include "registry/CBackupContainer.h"

namespace Cli {

QString scheduleText(const CBackup& backup);

// Prints in two stages. The option lines, up to the connected age, read the fields as loading the
// definitions left them; reload() then runs, and the items, archives, selected archive and last
// build are read after it. A line moved across that call would show the other state.
int cmdShow(const QStringList& args) {
    CommandLine line(QStringLiteral("show"), QStringLiteral("NAME"),
                     QStringLiteral("Shows every option of the backup, its items, its archives, the selected\n"
                                    "archive and the date of its last build, one \"key: value\" a line."));
    // Exactly one positional argument is accepted, so at(0) below has a value. When parse()
    // answers false, the command ends with the status the parser chose.
    if (!line.parse(args, 1, 1))
        return line.exitCode();
    // The options come from the definitions alone; the items and archives
    // from this backup's whole info file.
    loadRegistryDefinitions();
    CObjPointer<CBackup> b = findBackup(line.positional().at(0));
    // Everything below dereferences b without a further check.
    if (!b)
        return exitFailed;
    auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    // Each filter constant is a mask into m_nFilters. With m_nFilters at 5 (binary 101), a mask of
    // 4 gives "on" and a mask of 2 gives "off".
    auto filter = [&](quint32 bit) { return onOff((b->m_nFilters & bit) != 0); };
    out(QStringLiteral("name: %1").arg(b->m_sName));
    out(QStringLiteral("info file: %1").arg(b->makeBifFileName(CBackupContainer::getBackupsPath())));
    out(QStringLiteral("location: %1").arg(b->m_sDestPath));
    out(QStringLiteral("device: %1").arg(deviceName(b->m_nDeviceType)));
    out(QStringLiteral("device name: %1").arg(b->m_sDeviceName));
    out(QStringLiteral("method: %1").arg(methodName(b->m_nMethod)));
    out(QStringLiteral("compression: %1").arg(CArchiveCompression::keyword(b->compressionType())));
    out(QStringLiteral("size limit: %1").arg(b->m_nSizeLimit));
    out(QStringLiteral("exclude invisible: %1").arg(filter(CBackup::filterInvisible)));
    out(QStringLiteral("exclude finder data: %1").arg(filter(CBackup::filterFinderData)));
    out(QStringLiteral("exclude applications: %1").arg(filter(CBackup::filterApplications)));
    out(QStringLiteral("exclude aliases: %1").arg(filter(CBackup::filterAliases)));
    out(QStringLiteral("exclude by pattern: %1").arg(filter(CBackup::filterPattern)));
    out(QStringLiteral("pattern: %1").arg(b->m_sExcludePattern));
    out(QStringLiteral("schedule: %1").arg(scheduleText(*b)));
    out(QStringLiteral("interval: %1").arg(intervalName(b->m_nIntervalType)));
    // Width 2, base 10 and a "0" fill pad both numbers, so hour 7 and minute 5 print as 07:05.
    out(QStringLiteral("time: %1:%2")
            .arg(b->m_nTimeHH, 2, 10, QLatin1Char('0'))
            .arg(b->m_nTimeMM, 2, 10, QLatin1Char('0')));
    out(QStringLiteral("weekday: %1").arg(b->m_nWeekDay));
    out(QStringLiteral("monthday: %1").arg(b->m_nMonthDay));
    out(QStringLiteral("when connected: %1").arg(b->m_bBuildWhenConnected ? QStringLiteral("on") : QStringLiteral("off")));
    // The age is kept in seconds. Four significant digits without trailing zeros are printed: 5400
    // gives 1.5, 86400 gives 24 and 100000 gives 27.78.
    out(QStringLiteral("connected age: %1 hours").arg(double(b->m_nConnectedBuildAge) / 3600.0, 0, 'g', 4));
    b->reload();
    // Excluded items are listed too, with a suffix. Both values go into one arg() call, which
    // fills the markers in a single pass, so a path that itself contains "%2" stays as it is.
    for (const auto& item : b->m_aItems)
        out(QStringLiteral("item: %1%2")
                .arg(item->getAbsolutePath(), item->isIncluded() ? QString() : QStringLiteral(" (excluded)")));
    for (const QString& archive : b->m_aArchiveNames)
        out(QStringLiteral("archive: %1").arg(archive));
    out(QStringLiteral("selected archive: %1").arg(b->m_sSelectedArchive));
    out(QStringLiteral("last built: %1").arg(formatDate(b->m_pLastBuiltDate)));
    return exitOk;
}

}  // namespace Cli
