/*
 * Runs xorriso's device scan and turns its text output into a list of drives. list() blocks its
 * caller until the scan ends or times out, then hands the merged output to parse(), which keeps
 * the lines that describe a drive. The exit code is not looked at, so a scan that finds no drive
 * simply gives an empty list.
 */
#include "burn/CDiscDrives.h"

#include <QProcess>
#include <QRegularExpression>

#include "burn/CXorrisoCommand.h"
#include "platform/CChildProcess.h"

QList<CDiscDrive> CDiscDrives::parse(const QStringList& lines) {
    // "R:1: 0  -dev '/dev/sr0' rwrw-- :  'VENDOR' 'MODEL'"; the packet
    // prefix is optional.
    static const QRegularExpression form(
        QStringLiteral("^(?:[RIM]:\\d+: ?)?\\s*\\d+\\s+-dev\\s+'([^']+)'\\s+(\\S+)\\s*:\\s*'([^']*)'\\s*'([^']*)'"));
    QList<CDiscDrive> drives;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = form.match(line);
        if (!m.hasMatch())
            continue;
        CDiscDrive drive;
        drive.device = m.captured(1);
        const QString permissions = m.captured(2);
        // In "rwrw--" the letter at index 1 is the one that tells whether this user may write.
        drive.writable = permissions.size() >= 2 && permissions.at(1) == QLatin1Char('w');
        drive.vendor = m.captured(3).simplified();
        drive.model = m.captured(4).simplified();
        // trimmed() drops the joining space when vendor or model is empty.
        drive.displayName = QStringList{drive.vendor, drive.model}.join(QLatin1Char(' ')).trimmed();
        if (drive.displayName.isEmpty())
            drive.displayName = drive.device;
        drives.append(drive);
    }
    return drives;
}

QList<CDiscDrive> CDiscDrives::list(const QString& xorriso) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    CChildProcess::dieWithParent(process);
    process.start(CXorrisoCommand::program(xorriso), CXorrisoCommand::devices());
    // A scan of the buses takes a few seconds at most; a drive that hangs
    // must not hang the caller.
    if (!process.waitForStarted())
        return {};
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits without limit after the kill, so that the process has ended before its QProcess is
        // destroyed.
        process.waitForFinished(-1);
        return {};
    }
    return parse(QString::fromUtf8(process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}
