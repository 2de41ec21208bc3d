/*
 * Supports tests that run tasks on the engine. runTask starts a command on a backup's driver and
 * spins the event loop until driverIdle holds, while CRecordingBackup consumes the lines handed to
 * it and stores one record per call. To check an archive, members runs tar through runTar and
 * undoes its quoting with decodeEscaped. The fixture works on the one global registry and a static
 * count of running tars, so its TearDown clears both before the next test.
 */
#include "EngineTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <unistd.h>

#include "Processes.h"
#include "core/CBackupItem.h"
#include "engine/CTarCommand.h"
#include "engine/IBackup.h"

QString chunkWriter() {
    return QStringLiteral(VK_CHUNKWRITER);
}

QStringList chunkWriterTask(const QStringList& steps) {
    return QStringList{chunkWriter()} + steps;
}

QList<qint64> childProcesses() {
    QList<qint64> children;
    const qint64 self = ::getpid();
    for (const qint64 pid : processIds()) {
        qint64 parent = 0;
        // A process may end between the listing and this look; processParent then answers false
        // and it is left out.
        if (processParent(pid, &parent) && parent == self)
            children.append(pid);
    }
    return children;
}

QString registryToolPrefix() {
    return CTarCommand::toolPath() + QLatin1Char(':');
}

bool CRecordingBackup::onflyTarLogProcessing(QStringList& log, qsizetype count, bool logDiagnostics,
                                             CBackupTaskDesc::TaskOperation operation) {
    m_iLargestLog = std::max(m_iLargestLog, log.size());
    // count may exceed what the log holds: with count 5 and 3 lines in the log, 3 are taken.
    const qsizetype taken = std::min(count, log.size());
    // Taken before any line is removed, so the last field is the log's size on entry. Without a
    // driver the queue length is recorded as 0.
    Call call{{}, m_pIBackup ? m_pIBackup->cmdVectorSize() : 0, operation, logDiagnostics, log.size()};
    if (m_bCountOnly) {
        for (qsizetype i = 0; i < taken; ++i) {
            ++m_iLinesSeen;
            if (log.at(i) != QStringLiteral("line %1").arg(m_iLinesSeen))
                m_bInOrder = false;
        }
    } else {
        call.lines = log.mid(0, taken);
    }
    // Like the parser: the lines are consumed, and a line of the tool's
    // diagnostics makes the answer false.
    const QString diagnostic = registryToolPrefix();
    bool ok = true;
    for (qsizetype i = 0; i < taken; ++i)
        ok = ok && !log.at(i).startsWith(diagnostic);
    // Removed only now, because the copy and both loops above read the lines by index from the
    // front.
    log.remove(0, taken);
    m_aCalls.push_back(call);
    return ok;
}

QStringList CRecordingBackup::allLines() const {
    QStringList lines;
    for (const Call& call : m_aCalls)
        lines += call.lines;
    return lines;
}

void EngineTest::SetUp() {
    TempHome::SetUp();
    // Set after the base set-up, which resets the registry's preferences, so that nothing there
    // can undo it.
    registry.m_sTarTool = QStringLiteral(VK_GNU_TAR);
}

void EngineTest::TearDown() {
    registry.stopTar();
    registry.resetTaskQueue();
    registry.removeAllBackups();
    CBackup::m_nTarRunning = 0;
    // Runners released from inside their own callbacks go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TempHome::TearDown();
}

CObjPointer<CBackup> EngineTest::addToRegistry(CBackup* backup) {
    CObjPointer<CBackup> entry(backup);
    // The binary search relies on the list already being sorted by lessFunc. An entry equal to
    // existing ones goes in front of them.
    auto pos = std::lower_bound(registry.m_aBackups.begin(), registry.m_aBackups.end(), entry, &CBackup::lessFunc);
    registry.m_aBackups.insert(pos, entry);
    return entry;
}

bool EngineTest::driverIdle(CBackup& backup) {
    // Both conditions are needed: between two queued commands nothing may be running although work
    // is left.
    return !backup.m_pIBackup->isRunning() && backup.m_pIBackup->cmdVectorSize() == 0;
}

bool EngineTest::runTask(CBackup& backup, const QStringList& arguments, CBackupTaskDesc::TaskOperation operation,
                         bool collect, bool trace) {
    backup.m_pIBackup->startTar(arguments, collect, trace, operation);
    // False means that spinUntil's default deadline of 30 seconds passed with the driver still
    // busy.
    return spinUntil([&] { return driverIdle(backup); });
}

QString EngineTest::tracedText() const {
    QString text;
    for (const CRecordingStatus::Line& line : m_status.m_aLog) {
        // The flag is appendLog's withTime, so lines logged with a time are skipped.
        if (!line.flag)
            text += line.text;
    }
    return text;
}

// tar's "escape" quoting in the C locale, undone.
QString decodeEscaped(const QByteArray& line) {
    QByteArray out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 >= line.size()) {
            out += c;
            continue;
        }
        const char next = line.at(++i);
        if (next >= '0' && next <= '7') {
            int value = 0, digits = 0;
            // Reads up to three octal digits, starting at the one already in next: "\303" gives 3,
            // then 24, then 195.
            while (digits < 3 && i < line.size() && line.at(i) >= '0' && line.at(i) <= '7') {
                value = value * 8 + (line.at(i) - '0');
                ++i;
                ++digits;
            }
            // The digit loop stops one past the last digit and the for loop steps on again, so
            // without this the following character would be lost.
            --i;
            out += char(value);
        } else if (next == 'n') {
            out += '\n';
        } else if (next == 't') {
            out += '\t';
        } else {
            out += next;
        }
    }
    // Decoded only once all bytes are collected, because one character can span several escapes:
    // "\303\251" is the two bytes of a single "é".
    return QString::fromUtf8(out);
}

QByteArray runTar(const QStringList& arguments, const QString& workDir) {
    QProcess tar;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    tar.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        tar.setWorkingDirectory(workDir);
    tar.start(QStringLiteral(VK_GNU_TAR), arguments);
    tar.waitForFinished(20000);
    return tar.readAllStandardOutput();
}

// The member names of an archive, without trailing slashes.
QSet<QString> members(const QString& archive) {
    const bool gz = archive.endsWith(QLatin1String(".tgz"));
    // With escape quoting a newline inside a name is printed as "\n", so splitting the output at
    // line ends cannot cut a name in two.
    const QByteArray out = runTar(
        {gz ? QStringLiteral("-tzf") : QStringLiteral("-tf"), archive, QStringLiteral("--quoting-style=escape")});
    QSet<QString> names;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QString name = decodeEscaped(line);
        // The size check keeps a member named just "/" from becoming empty.
        while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        names.insert(name);
    }
    return names;
}

CBackupItem* findItem(CBackupItemsContainer& container, const QString& relative) {
    CBackupItemsContainer* level = &container;
    CBackupItem* found = nullptr;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        found = nullptr;
        for (const auto& child : level->m_aItems) {
            if (child->getName() == part) {
                found = child.get();
                break;
            }
        }
        if (!found)
            return nullptr;
        // An item is itself a container, so the match becomes the level searched for the next
        // name. An empty part, as in "a//b", is looked up like any other name.
        level = found;
    }
    return found;
}
