// kastell: the backup operations of Velmora Kastell from a terminal.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "cli/CCliStatus.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/CPropertyList.h"
#include "platform/CTimeZone.h"
#include "registry/CBackupContainer.h"
#include "registry/CScheduleTimers.h"

namespace {

void printLine(const QString& text) {
    std::printf("%s\n", text.toLocal8Bit().constData());
}

int fail(const QString& message) {
    std::fprintf(stderr, "kastell: %s\n", message.toLocal8Bit().constData());
    return 1;
}

void printDefinition(const CBackup& backup, const QString& infoFile) {
    QVariantMap dict;
    backup.saveToDict(dict);
    dict.remove(QStringLiteral("SubItems"));
    printLine(QStringLiteral("Backup \"%1\"").arg(backup.m_sName));
    if (!infoFile.isEmpty())
        printLine(QStringLiteral("Info file: %1").arg(infoFile));
    for (const auto& item : backup.m_aItems)
        printLine(QStringLiteral("Item: %1").arg(item->getAbsolutePath()));
    printLine(QString::fromUtf8(CPropertyList::toXml(dict)).trimmed());
}

int createBackup(const QStringList& args, const QString& dest, bool xml, const QString& method) {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    if (args.isEmpty())
        return fail(QStringLiteral("create needs a backup name"));
    registry.m_nBackupInfoFormat = xml ? 0 : 1;
    registry.loadRecentBackups();
    CObjPointer<CBackup> backup = registry.addNewBackup(args.first());
    if (!backup)
        return fail(QStringLiteral("\"%1\" can't be used as a backup name").arg(args.first()));
    if (!dest.isEmpty())
        backup->setDestPath(QFileInfo(dest).absoluteFilePath());
    const QStringList methods{QStringLiteral("full"), QStringLiteral("incremental"), QStringLiteral("versions")};
    if (!method.isEmpty()) {
        if (!methods.contains(method)) {
            registry.removeBackup(backup);
            return fail(QStringLiteral("--method takes full, incremental or versions"));
        }
        backup->m_nMethod = CBMethodType(methods.indexOf(method));
    }
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QFileInfo info(args.at(i));
        if (!info.exists())
            return fail(QStringLiteral("\"%1\" does not exist").arg(args.at(i)));
        const size_t before = backup->m_aItems.size();
        backup->addItemFromDisk(QDir::cleanPath(info.absoluteFilePath()));
        if (backup->m_aItems.size() == before)
            return fail(QStringLiteral("the backup holds an item named \"%1\" already").arg(info.fileName()));
    }
    if (!backup->save())
        return fail(QStringLiteral("the info file of \"%1\" could not be written").arg(backup->m_sName));
    printDefinition(*backup, backup->makeBifFileName(CBackupContainer::getBackupsPath()));
    return 0;
}

void waitUntilIdle();

// Outside the application bundle the tar tool is the system's GNU tar.
void resolveTarTool() {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.loadPreferences();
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

// Builds the named backups through the task queue and waits until it is
// idle. 0: every build succeeded; 1: some completed with warnings or errors;
// 2: some failed or did not start.
int buildBackups(const QStringList& names, CCliStatus& status) {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    if (names.isEmpty())
        return fail(QStringLiteral("build needs a backup name"));
    resolveTarTool();
    registry.loadRecentBackups();
    for (const auto& backup : registry.m_aBackups)
        backup->m_bSelected = false;
    for (const QString& name : names) {
        CObjPointer<CBackup> backup = registry.findBackup(name);
        if (!backup)
            return fail(QStringLiteral("no backup named \"%1\"").arg(name));
        backup->m_bSelected = true;
    }
    status.setKeepHistory(true);
    const qsizetype first = status.statusLines().size();
    registry.buildSelectedBackups(&status);
    waitUntilIdle();
    registry.saveAllBackups();

    int succeeded = 0, warnings = 0;
    for (qsizetype i = first; i < status.statusLines().size(); ++i) {
        const QString& line = status.statusLines().at(i);
        if (line.endsWith(QLatin1String("has succeeded")))
            ++succeeded;
        else if (line.endsWith(QLatin1String("has completed with warnings or errors...")))
            ++warnings;
    }
    if (succeeded + warnings < names.size())
        return 2;
    return warnings ? 1 : 0;
}

// Waits on the event loop until no task queue and no tar process runs.
void waitUntilIdle() {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (registry.m_nProcessingMode == 0 && CBackup::m_nTarRunning == 0)
            loop.quit();
    });
    poll.start(50);
    loop.exec();
}

// The application's schedule in the foreground: every 10 seconds the due
// backups are built; with once, one check, waiting for its builds.
int runSchedule(bool once, CCliStatus& status) {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    resolveTarTool();
    registry.loadRecentBackups();
    if (!registry.m_bScheduleEnabled)
        return fail(QStringLiteral("scheduling is switched off in the preferences (ScheduleEnabled)"));
    if (once) {
        const int queued = registry.buildScheduledBackups(&status);
        waitUntilIdle();
        registry.saveAllBackups();
        std::printf("%d\n", queued);
        return 0;
    }
    CScheduleTimers timers(&status);
    timers.startSchedule();
    return QCoreApplication::exec();
}

int showBackup(const QStringList& args) {
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.loadRecentBackups();
    if (args.isEmpty()) {
        for (const auto& backup : registry.m_aBackups)
            printLine(backup->m_sName);
        return 0;
    }
    CObjPointer<CBackup> backup = registry.findBackup(args.first());
    if (!backup)
        return fail(QStringLiteral("no backup named \"%1\"").arg(args.first()));
    printDefinition(*backup, QString());
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    CTimeZone::pinLocal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kastell"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Velmora Kastell from a terminal.\n\n"
        "Commands:\n"
        "  create NAME [PATH...]   define a backup of the given folders and files (--dest, --method, --xml)\n"
        "  build NAME...           build the named backups and wait for the end\n"
        "  schedule [--once]       build scheduled backups when due (--once: check once; prints the number built)\n"
        "  list                    list the backups\n"
        "  show NAME               print a backup's definition"));
    parser.addHelpOption();
    QCommandLineOption destOption(QStringList{QStringLiteral("d"), QStringLiteral("dest")},
                                  QStringLiteral("Folder that holds the backup's archive folder."),
                                  QStringLiteral("folder"));
    QCommandLineOption xmlOption(QStringLiteral("xml"), QStringLiteral("Write the info file as an XML property list (.bifx)."));
    QCommandLineOption quietOption(QStringList{QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Print no status lines."));
    parser.addOption(destOption);
    parser.addOption(xmlOption);
    QCommandLineOption methodOption(QStringLiteral("method"), QStringLiteral("create: full, incremental or versions."),
                                    QStringLiteral("method"));
    parser.addOption(methodOption);
    QCommandLineOption onceOption(QStringLiteral("once"), QStringLiteral("schedule: one check instead of running on."));
    parser.addOption(quietOption);
    parser.addOption(onceOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("create, build, schedule, list or show"));
    parser.process(app);

    CCliStatus status(parser.isSet(quietOption));
    CBackupContainer::m_globalBackupContainer.m_pMainWnd = &status;

    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        parser.showHelp(2);
    const QString command = args.takeFirst();
    int rc = 2;
    if (command == QLatin1String("create"))
        rc = createBackup(args, parser.value(destOption), parser.isSet(xmlOption), parser.value(methodOption));
    else if (command == QLatin1String("build"))
        rc = buildBackups(args, status);
    else if (command == QLatin1String("schedule"))
        rc = runSchedule(parser.isSet(onceOption), status);
    else if (command == QLatin1String("list"))
        rc = showBackup({});
    else if (command == QLatin1String("show"))
        rc = showBackup(args);
    else
        rc = fail(QStringLiteral("unknown command \"%1\"").arg(command));
    CBackupContainer::m_globalBackupContainer.m_pMainWnd = nullptr;
    return rc;
}
