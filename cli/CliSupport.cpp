/*
 * Holds the steps that commands are put together from: parse the line, load the registry, find and
 * select backups, lock them, run the task queue and save. Functions that find, lock or save a
 * backup print their own error before they answer none, false or a failing status, so the caller
 * can simply end; the value parsers and findMember stay silent and leave the message to the
 * caller. Queued work goes on inside the event loop of waitUntilIdle. The selection is a flag in
 * the backups themselves, so it must be set before buildSelectedAndWait.
 */
#include "cli/CliSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "cli/CCliSignals.h"
#include "cli/CCliStatus.h"
#include "cli/CTerminalAlerts.h"
#include "core/CBackupItem.h"
#include "core/CBackupLock.h"
#include "registry/CBackupContainer.h"
#include "registry/CTarProgress.h"

namespace Cli {

// Ends the bar first so that the message starts on a clean line.
int error(const QString& message) {
    status().finishProgress();
    std::fprintf(stderr, "kastell: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    return exitFailed;
}

void out(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
}

CommandLine::CommandLine(const QString& command, const QString& synopsis, const QString& description)
    : m_sCommand(command), m_sSynopsis(synopsis) {
    m_parser.setApplicationDescription(description);
    // Options may follow the names: in "burn Docs -q" the -q is an option, not a second name.
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    m_parser.addOption(
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")));
    m_parser.addOption(
        QCommandLineOption({QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("Write no status lines.")));
}

void CommandLine::addOption(const QString& name, const QString& description, const QString& valueName) {
    m_parser.addOption(QCommandLineOption(name, description, valueName));
}

bool CommandLine::parse(const QStringList& args, int minPositional, int maxPositional) {
    // The parser skips the first argument as the program's name, so one is put in front; without
    // it the first real argument would be lost.
    if (!m_parser.parse(QStringList{QStringLiteral("kastell")} + args)) {
        QString text = m_parser.errorText();
        while (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        m_nExitCode = error(QStringLiteral("%1 (see \"kastell %2 --help\").").arg(text, m_sCommand));
        return false;
    }
    // Checked before the number of arguments, so --help works without the names a command
    // requires.
    if (m_parser.isSet(QStringLiteral("help"))) {
        QString help = m_parser.helpText();
        // Qt's first line names the program alone.
        const qsizetype end = help.indexOf(QLatin1Char('\n'));
        help = QStringLiteral("Usage: kastell %1 %2").arg(m_sCommand, m_sSynopsis) + help.mid(end);
        std::printf("%s", help.toLocal8Bit().constData());
        m_nExitCode = exitOk;
        return false;
    }
    status().setQuiet(m_parser.isSet(QStringLiteral("quiet")));
    const qsizetype count = m_parser.positionalArguments().size();
    if (count < minPositional || (maxPositional >= 0 && count > maxPositional)) {
        m_nExitCode =
            error(QStringLiteral("wrong number of arguments; usage: kastell %1 %2").arg(m_sCommand, m_sSynopsis));
        return false;
    }
    return true;
}

namespace {

// Outside the application bundle the tar tool is the system's GNU tar.
void resolveTarTool() {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    // A tool that can run is kept. Otherwise the names that mean GNU tar are tried before plain
    // tar, which on some systems is another implementation; if none is found, the path stays as it
    // was.
    if (QFileInfo(registry.getTarToolPath()).isExecutable())
        return;
    for (const char* name : {"gnutar", "gtar", "tar"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (!path.isEmpty()) {
            registry.setTarTool(path);
            return;
        }
    }
}

}  // namespace

// The order matters: loading the backups may run tar to list an archive, so the tool must be
// settled first.
void loadRegistry() {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.loadPreferences();
    resolveTarTool();
    registry.loadRecentBackups();
    // Loading may list archives (an imported backup); those end first.
    waitUntilIdle();
}

void loadRegistryDefinitions() {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.loadPreferences();
    resolveTarTool();
    registry.loadRecentBackupDefinitions();
}

CObjPointer<CBackup> findBackup(const QString& name) {
    const CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    CObjPointer<CBackup> backup = registry.findBackup(name);
    if (backup)
        return backup;
    // Goes from the most specific reason to the plainest; the empty pointer is answered after
    // whichever message was printed.
    if (const CDamagedInfoFile* damaged = registry.findDamagedInfoFile(name))
        error(damaged->message());
    else if (!registry.backupsFolderProblem().isEmpty())
        error(registry.backupsFolderProblem());
    else
        error(QStringLiteral("there is no backup named \"%1\".").arg(name));
    return backup;
}

void printProblemFiles(const std::vector<CObjPointer<CBackup>>& backups, bool restore) {
    const QString logPath = CBackupContainer::m_globalBackupContainer.m_sLogFilePath;
    bool any = false;
    for (const auto& backup : backups) {
        const auto& files = backup->problemFiles();
        const size_t count = backup->problemFileCount();
        if (count == 0)
            continue;
        any = true;
        status().finishProgress();
        std::fprintf(
            stderr, "kastell: %s\n",
            (restore ? QStringLiteral("tar could not restore %1 of backup \"%2\":")
                     : QStringLiteral("tar could not read %1 of backup \"%2\":"))
                .arg(count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count), backup->m_sName)
                .toLocal8Bit()
                .constData());
        // The remainder is taken from the total and not from the list, so it holds even if the
        // list is shorter: 25 files, all listed, show 10 and "and 15 more"; 5 files with 3 listed
        // show 3 and "and 2 more".
        const size_t shown = std::min<size_t>(files.size(), 10);
        for (size_t i = 0; i < shown; ++i)
            std::fprintf(stderr, "  %s (%s)\n", files[i].path.toLocal8Bit().constData(),
                         files[i].reason.toLocal8Bit().constData());
        if (count > shown)
            std::fprintf(stderr, "  and %zu more\n", count - shown);
    }
    if (any && !logPath.isEmpty())
        std::fprintf(stderr, "kastell: the session log tells every one: %s\n", logPath.toLocal8Bit().constData());
    std::fflush(stderr);
}

CObjPointer<CBackup> loadNamedBackup(const CommandLine& line) {
    loadRegistry();
    return findBackup(line.positional().at(0));
}

void selectOnly(const CObjPointer<CBackup>& backup) {
    CBackupContainer::m_globalBackupContainer.makeSingleSelection(backup);
}

// Checks the names in a first pass and changes the selection in a second, so an error leaves the
// old selection in place. A name given twice appears twice in the answer but counts once in
// selectedCount. An empty list clears the selection and answers an empty vector.
std::optional<std::vector<CObjPointer<CBackup>>> selectNamed(const QStringList& names,
                                                             const std::function<QString(const CBackup&)>& refuse) {
    std::vector<CObjPointer<CBackup>> chosen;
    for (const QString& name : names) {
        CObjPointer<CBackup> backup = findBackup(name);
        if (!backup)
            return std::nullopt;
        const QString why = refuse ? refuse(*backup) : QString();
        if (!why.isEmpty()) {
            error(why);
            return std::nullopt;
        }
        chosen.push_back(backup);
    }
    for (const auto& backup : CBackupContainer::m_globalBackupContainer.m_aBackups)
        backup->m_bSelected = false;
    for (const auto& backup : chosen)
        backup->m_bSelected = true;
    return chosen;
}

int selectedCount() {
    int count = 0;
    for (const auto& backup : CBackupContainer::m_globalBackupContainer.m_aBackups)
        count += backup->m_bSelected ? 1 : 0;
    return count;
}

// The tally is reset before the queue starts, so the outcomes answered belong to this run alone. A
// caller can then pass the number of backups it selected to exitCode.
CCliStatus& buildSelectedAndWait() {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    CCliStatus& st = status();
    st.setTotalsProvider([] { return CTarProgress::runningTotals(false); });
    st.resetOutcomes();
    CCliSignals::guard();
    registry.buildSelectedBackups(&st);
    waitUntilIdle();
    registry.m_pMainWnd = &st;
    return st;
}

void waitUntilIdle() {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    // Both conditions are needed: one covers the registry's queue, the other tar tasks that are
    // still pending.
    auto idle = [&] { return registry.m_nProcessingMode == 0 && !CBackup::isAnyTarTaskPending(); };
    CCliSignals::guard();
    if (!idle()) {
        QEventLoop loop;
        QTimer poll;
        // Polling inside the loop lets other events run in between. Each poll that finds work left
        // ticks the bar, and at 20 ms a poll the 100 ms throttle draws about every fifth time.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (idle())
                loop.quit();
            else
                status().tick();
        });
        poll.start(20);
        loop.exec();
    }
    status().finishProgress();
}

void addWaitOption(CommandLine& line) {
    line.addOption(QStringLiteral("wait"),
                   QStringLiteral("When a backup is busy in another program, wait for it instead of failing."));
}

// The reload comes after the lock is taken, when other programs that take the lock can no longer
// change the backup. On an error, locks already taken for earlier backups stay held.
int lockBackups(const std::vector<CObjPointer<CBackup>>& backups, bool wait) {
    for (const auto& backup : backups) {
        // Held until the program ends (after the command's last save).
        qint64 holder = 0;
        QString failure;
        // A failed acquire with a text is a real error and ends the command even with wait.
        // Without a text the lock is busy, and the attempt is repeated every 100 ms; the sleep
        // blocks this thread, so no events run meanwhile.
        while (!CBackupLock::acquire(backup->m_sName, &holder, &failure)) {
            if (!failure.isEmpty())
                return error(failure);
            if (!wait)
                return error(CBackupLock::busyText(backup->m_sName, holder));
            // A signal ends the program here the usual way.
            QThread::msleep(100);
        }
        // The other program may have built or changed it meanwhile.
        backup->reloadIfChangedOnDisk();
    }
    return exitOk;
}

bool save(const CObjPointer<CBackup>& backup) {
    if (backup->save())
        return true;
    error(QStringLiteral("the info file of \"%1\" could not be written.").arg(backup->m_sName));
    return false;
}

bool saveModified() {
    bool saved = true;
    // A copy, so the loop stays valid if a save changes the registry's list. One failed save does
    // not stop the others.
    const std::vector<CObjPointer<CBackup>> backups = CBackupContainer::m_globalBackupContainer.m_aBackups;
    for (const auto& backup : backups) {
        if (backup->m_bModified && !save(backup))
            saved = false;
    }
    return saved;
}

std::optional<bool> parseOnOff(const QString& text) {
    const QString t = text.toLower();
    if (t == QLatin1String("on") || t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("off") || t == QLatin1String("no") || t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<qint64> parseNumber(const QString& text, qint64 min, qint64 max) {
    bool ok = false;
    // Base 10 rejects "0x10", and a number too large for 64 bits clears ok, so it cannot wrap into
    // the range.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

QString methodName(CBMethodType method) {
    switch (method) {
    case methodFull:
        return QStringLiteral("full");
    case methodIncremental:
        return QStringLiteral("incremental");
    case methodVersions:
        return QStringLiteral("versions");
    }
    // A value outside the enumeration shows as its number; deviceName and intervalName do the
    // same.
    return QString::number(int(method));
}

QString deviceName(CBDeviceType type) {
    switch (type) {
    case devStartupVolume:
        return QStringLiteral("startup");
    case devLocalVolume:
        return QStringLiteral("volume");
    case devDiscWriter:
        return QStringLiteral("disc");
    case devDiskImage:
        return QStringLiteral("image");
    }
    return QString::number(int(type));
}

QString intervalName(CBSchedIntervalType type) {
    switch (type) {
    case intervalDaily:
        return QStringLiteral("daily");
    case intervalWeekly:
        return QStringLiteral("weekly");
    case intervalMonthly:
        return QStringLiteral("monthly");
    }
    return QString::number(int(type));
}

QString formatDate(const QDateTime& date) {
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QStringLiteral("never");
}

// Checks the top-level item alone; whether the rest of the path exists is left to findMember. A
// relative path's first component is compared without regard to case, but the path is answered as
// typed, not in the item's spelling.
QString memberPath(CBackup& backup, const QString& member) {
    QString path = QDir::cleanPath(member);
    if (QDir::isAbsolutePath(path)) {
        // An absolute path below a top-level item: the member name begins
        // with that item's name.
        for (const auto& item : backup.m_aItems) {
            const QString top = item->getAbsolutePath();
            const QString parent = QFileInfo(top).path();
            // The added slash keeps "/data/Docs2" from matching the item "/data/Docs". For
            // "/data/Docs/a.txt" the parent "/data" has 5 characters, so mid(6) gives
            // "Docs/a.txt"; below the root the parent is the slash itself and one character is
            // cut, not two.
            if (path == top || path.startsWith(top + QLatin1Char('/')))
                return parent == QLatin1String("/") ? path.mid(1) : path.mid(parent.size() + 1);
        }
        return QString();
    }
    const QString first = path.section(QLatin1Char('/'), 0, 0);
    for (const auto& item : backup.m_aItems) {
        if (item->getName().compare(first, Qt::CaseInsensitive) == 0)
            return path;
    }
    return QString();
}

// Walks down one component at a time, so that an unlisted folder can be listed before its children
// are sought: "Docs/sub/a.txt" is looked up as Docs, then Docs/sub, then the whole.
CObjPointer<CBackupItem> findMember(CBackup& backup, const QString& member) {
    const QString path = memberPath(backup, member);
    if (path.isEmpty())
        return {};
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    CObjPointer<CBackupItem> parent;
    for (int depthWanted = 1; depthWanted <= components.size(); ++depthWanted) {
        bool found = false;
        int depth = 1;
        CObjPointer<CBackupItem> item = backup.tarFindBackupItem(components.mid(0, depthWanted), found, depth);
        // If the first component is missing, no folder has been reached that could be listed.
        // Further down, the parent is listed once and a second miss ends the search.
        if (!found) {
            // List the folder reached so far, as the browser does when a
            // folder is opened, and look again.
            if (!parent)
                return {};
            parent->addSubItmesFromDisk(&backup, false, false, false);
            item = backup.tarFindBackupItem(components.mid(0, depthWanted), found, depth);
            if (!found)
                return {};
        }
        parent = item;
    }
    return parent;
}

}  // namespace Cli
