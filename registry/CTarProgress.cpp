#include "registry/CTarProgress.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

#include "core/CBackup.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

namespace {

// The backup whose tar task runs now, or null.
CBackup* runningBackup() {
    for (const auto& backup : CBackupContainer::m_globalBackupContainer.m_aBackups) {
        if (backup->m_pIBackup && backup->m_pIBackup->isRunning())
            return backup.get();
    }
    return nullptr;
}

}  // namespace

CTarProgress::Totals CTarProgress::runningTotals(bool inArchiveOnly) {
    Totals totals;
    CBackup* backup = runningBackup();
    if (!backup)
        return totals;
    // A build's tar starts with the first names its scan hands over: the
    // tree is whole once the scan has ended. Until then the totals are not
    // known, and asking costs no walk of the tree (the scan's hand-overs
    // draw the progress).
    if (backup->m_pBuildNames) {
        totals.growing = true;
        return totals;
    }
    backup->walkItems([&](CBackupItem& item) {
        if (!item.isIncluded() || (inArchiveOnly && !item.hasAttr(CBackupItem::attrInArchive)))
            return false;
        if (item.hasAttr(CBackupItem::attrDirectory))
            return true;
        ++totals.files;
        totals.bytes += item.m_nSize;
        return false;
    });
    return totals;
}

CTarProgress::Totals CTarProgress::runningTotals() {
    CBackup* backup = runningBackup();
    const bool restore = backup && backup->m_pIBackup->runningOperation() == CBackupTaskDesc::opRestore;
    return runningTotals(restore);
}

bool CTarProgress::runningReadPosition(quint64& done, quint64& total) {
    // One reader per process: the files of the archive being extracted are
    // looked up once per archive.
    static CTarReadPosition reader;
    static QString readerArchive;
    CBackup* backup = runningBackup();
    if (!backup)
        return false;
    const CBackupTaskDesc::TaskOperation operation = backup->m_pIBackup->runningOperation();
    if (operation != CBackupTaskDesc::opRestore && operation != CBackupTaskDesc::opRestoreRsrcFork)
        return false;
    const QString archive = backup->m_pIBackup->runningArchive();
    if (archive.isEmpty())
        return false;
    if (archive != readerArchive) {
        readerArchive = archive;
        const QString folder = CPath::deletingLastComponent(archive);
        QStringList files;
        for (const QString& file : CBackup::archiveVolumeFiles(folder, CPath::lastComponent(archive)))
            files.append(CPath::join(folder, file));
        if (files.isEmpty())
            files.append(archive);
        reader.setFiles(files);
    }
    if (!reader.read(backup->m_pIBackup->runningProcessId(), done))
        return false;
    total = reader.totalBytes();
    done = std::min(done, total);
    return total > 0;
}

void CTarProgress::startTask() {
    m_bTaskStarted = true;
    m_total = m_totals ? m_totals() : Totals();
    m_done = Totals();
    m_bLongLines = false;
    m_sPartialLine.clear();
    m_nRead = 0;
    m_nReadTotal = 0;
    m_nLastPoll = -1;
    m_clock.start();
}

void CTarProgress::refreshGrowingTotals() const {
    // Growing totals cost nothing to ask for; the tree is walked once, at
    // the first look after the scan.
    if (m_bTaskStarted && m_total.growing && m_totals)
        m_total = m_totals();
}

void CTarProgress::pollReadPosition() const {
    if (!m_bTaskStarted)
        return;
    const qint64 now = elapsedMs();
    if (m_nLastPoll >= 0 && now - m_nLastPoll < 100)
        return;
    m_nLastPoll = now;
    quint64 done = 0, total = 0;
    const bool known = m_readPosition ? m_readPosition(done, total) : runningReadPosition(done, total);
    // Between two volumes, and once tar has closed the archive, the last
    // position found stands.
    if (known && total > 0) {
        // Never backwards within one archive (a decompressor reads ahead,
        // tar reopens a volume).
        const quint64 before = total == m_nReadTotal ? m_nRead : 0;
        m_nReadTotal = total;
        m_nRead = std::max(std::min(done, total), before);
    }
}

bool CTarProgress::hasReadPosition() const {
    pollReadPosition();
    return m_nReadTotal > 0;
}

void CTarProgress::feed(const QString& chunk) {
    if (!m_bTaskStarted)
        startTask();
    // A build and a listing print long lines (mode, owner, size, date,
    // time, name); a restore prints names. Either way one line is one member.
    static const QRegularExpression longLine(QStringLiteral("^([-dlhcbps])\\S*\\s+\\S+\\s+(\\d+)\\s"));
    QString text = m_sPartialLine + chunk;
    const qsizetype lastBreak = text.lastIndexOf(QLatin1Char('\n'));
    m_sPartialLine = text.mid(lastBreak + 1);
    text.truncate(lastBreak < 0 ? 0 : lastBreak);
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = longLine.match(line);
        if (m.hasMatch()) {
            m_bLongLines = true;
            if (m.capturedView(1) != QLatin1String("d")) {
                ++m_done.files;
                m_done.bytes += m.capturedView(2).toULongLong();
            }
        } else if (!line.endsWith(QLatin1Char('/'))) {
            ++m_done.files;
        }
    }
}

double CTarProgress::fraction() const {
    refreshGrowingTotals();
    if (hasReadPosition())
        return double(m_nRead) / double(m_nReadTotal);
    if (m_total.bytes > 0 && m_bLongLines)
        return double(std::min(m_done.bytes, m_total.bytes)) / double(m_total.bytes);
    if (m_total.files > 0)
        return double(std::min(m_done.files, m_total.files)) / double(m_total.files);
    return -1;
}

qint64 CTarProgress::secondsLeft() const {
    const double part = fraction();
    if (part <= 0.01 || part >= 1)
        return -1;
    return qint64(elapsedMs() / 1000.0 * (1 - part) / part);
}

QString CTarProgress::describe() const {
    refreshGrowingTotals();
    if (hasReadPosition()) {
        // An extraction: how much of the archive is read, and the files
        // where tar names them.
        QString files;
        if (m_done.files > 0) {
            files = QString::number(m_done.files);
            if (m_total.files > 0)
                files += QStringLiteral(" of %1").arg(m_total.files);
            files += QStringLiteral(" files, ");
        }
        QString left;
        if (const qint64 seconds = secondsLeft(); seconds >= 0)
            left = QStringLiteral(", %1 left").arg(formatDuration(seconds));
        return QStringLiteral("%1%2 of %3 of the archive read, %4 elapsed%5")
            .arg(files, formatBytes(m_nRead), formatBytes(m_nReadTotal), formatDuration(elapsedMs() / 1000), left);
    }
    QString files = QString::number(m_done.files);
    if (m_total.files > 0)
        files += QStringLiteral(" of %1").arg(m_total.files);
    // A restore prints names only: its bytes are known as a total alone.
    QString bytes;
    if (m_bLongLines)
        bytes = QStringLiteral(", ") + formatBytes(m_done.bytes);
    if (m_total.bytes > 0)
        bytes +=
            (m_bLongLines ? QStringLiteral(" of %1") : QStringLiteral(", %1 in all")).arg(formatBytes(m_total.bytes));
    QString left;
    if (const qint64 seconds = secondsLeft(); seconds >= 0)
        left = QStringLiteral(", %1 left").arg(formatDuration(seconds));
    return QStringLiteral("%1 files%2, %3 elapsed%4").arg(files, bytes, formatDuration(elapsedMs() / 1000), left);
}

QString CTarProgress::formatDuration(qint64 seconds) {
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString CTarProgress::formatBytes(quint64 bytes) {
    // The one unit system of the program (the settings panel's too), in
    // the user's locale: "761.7 KiB".
    return QLocale().formattedDataSize(qint64(bytes), 1);
}
