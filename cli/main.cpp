// kastell: every backup operation of Velmora Kastell from a terminal, on the
// same backups folder, preferences and logs as the application.
#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

#include "cli/CCliSignals.h"
#include "cli/CCliStatus.h"
#include "cli/CTerminalAlerts.h"
#include "cli/CTerminalBurnPanels.h"
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "engine/IBackup.h"
#include "platform/CTimeZone.h"
#include "registry/CBackupContainer.h"

namespace {

// One row of the command table: name is compared whole with the first argument, run gets the
// arguments after it, and summary is the text for the usage list, starting with the arguments
// where there are some.
struct Command {
    const char* name;
    int (*run)(const QStringList&);
    const char* summary;
};

// The usage list prints the rows in this order. A new command needs a row here as well as its
// declaration in Commands.h, or its word is answered as unknown.
const Command kCommands[] = {
    {"list", Cli::cmdList, "the backups: name, method, location, schedule, last built"},
    {"new", Cli::cmdNew, "[--name NAME] PATH...  a new backup holding the paths; prints its name"},
    {"add", Cli::cmdAdd, "NAME PATH...  adds top-level items"},
    {"include", Cli::cmdInclude, "NAME MEMBER...  switches items on"},
    {"exclude", Cli::cmdExclude, "NAME MEMBER...  switches items off"},
    {"set", Cli::cmdSet, "NAME [options]  changes the options of a backup (see kastell set --help)"},
    {"show", Cli::cmdShow, "NAME  every option, the archives, the selected archive, the last build"},
    {"build", Cli::cmdBuild, "NAME...  builds the backups and waits for the end"},
    {"burn", Cli::cmdBurn, "NAME... [--image FILE | --drive DEV]  builds disc backups and burns them"},
    {"archives", Cli::cmdArchives, "NAME  the recorded archives, newest first"},
    {"contents", Cli::cmdContents, "NAME [--archive FILE | --all-incremental]  the item tree from the archives"},
    {"restore", Cli::cmdRestore,
     "NAME [--archive FILE | --all-incremental | --as-of ARCHIVE|DATE] [--to DIR] [--yes] [--salvage] [MEMBER...]"},
    {"versions", Cli::cmdVersions, "NAME PATH  every archive that holds the file, newest first"},
    {"find", Cli::cmdFind, "NAME PATTERN  the names found in any archive, newest first"},
    {"verify", Cli::cmdVerify, "[NAME...]  checks the archives against their seals and reads them to the end"},
    {"import", Cli::cmdImport, "FILE...  opens backup info files (.bif, .bifx)"},
    {"rename", Cli::cmdRename, "NAME NEW  renames a backup"},
    {"close", Cli::cmdClose, "NAME  closes a backup (its info file leaves the backups folder)"},
    {"revert", Cli::cmdRevert, "NAME  reverts a backup to its info file"},
    {"prefs", Cli::cmdPrefs, "[KEY [VALUE]]  shows or sets the application preferences"},
    {"schedule", Cli::cmdSchedule, "[--once]  builds the scheduled backups when due"},
};

// The caller picks the stream: standard error when the command word is missing, standard output
// when help was asked for, so that help can be piped.
void printUsage(std::FILE* stream) {
    std::fprintf(stream,
                 "Usage: kastell COMMAND [OPTIONS] [ARGUMENTS]\n"
                 "Velmora Kastell from a terminal. \"kastell COMMAND --help\" describes each command.\n\n"
                 "Commands:\n");
    // Names are padded to nine characters to align the summaries. A longer name would not be cut
    // but would push its summary to the right.
    for (const Command& command : kCommands)
        std::fprintf(stream, "  %-9s %s\n", command.name, command.summary);
    std::fprintf(stream,
                 "\nExit status: 0 success; 1 the operation ran but reported warnings or errors;\n"
                 "2 it failed or did not start, or the command line was wrong; 128 + the signal's\n"
                 "number when SIGINT (130), SIGHUP (129) or SIGTERM (143) stopped the running tasks.\n");
}

}  // namespace

namespace Cli {

namespace {
// These point to objects that live on main()'s stack and are not owned here. They are null until
// main() has built the objects.
CCliStatus* g_pStatus = nullptr;
CTerminalAlerts* g_pAlerts = nullptr;
CTerminalBurnPanels* g_pBurnPanels = nullptr;
}  // namespace

// The pointer is not checked, so this may be called only after main() has set it. The same holds
// for alerts() and burnPanels().
CCliStatus& status() {
    return *g_pStatus;
}

CTerminalAlerts& alerts() {
    return *g_pAlerts;
}

CTerminalBurnPanels& burnPanels() {
    return *g_pBurnPanels;
}

}  // namespace Cli

// Builds the status, alert and burn objects and hooks them up before any command runs, since
// commands reach them through the Cli accessors. It then finds the command by its word, lets a
// caught signal override the result, and unhooks the objects before they go out of scope.
int main(int argc, char* argv[]) {
    // Comes before the application object and thus before any command works with local times.
    CTimeZone::pinLocal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kastell"));

    CCliStatus status;
    // Standard error decides, so progress still shows when only standard output is redirected to a
    // file or pipe.
    status.setProgressEnabled(isatty(STDERR_FILENO) == 1);
    CTerminalAlerts alerts;
    // Questions need a terminal on standard input to be answered from.
    alerts.setInteractive(isatty(STDIN_FILENO) == 1);
    Cli::g_pStatus = &status;
    // The observer goes through Cli::status(), so g_pStatus has to be set before output can
    // arrive.
    IBackup::setOutputObserver([](const QString& output) { Cli::status().feedProgress(output); });
    Cli::g_pAlerts = &alerts;
    // A build run that made disc backups ends with their burn job.
    CTerminalBurnPanels burnPanels(status);
    Cli::g_pBurnPanels = &burnPanels;
    status.setBurnHandler([&burnPanels] { burnPanels.startJob(); });
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.m_pMainWnd = &status;
    CCliSignals::install();

    QStringList args = QCoreApplication::arguments().mid(1);
    // takeFirst() below needs a list that is not empty.
    if (args.isEmpty()) {
        printUsage(stderr);
        return Cli::exitFailed;
    }
    const QString word = args.takeFirst();
    // Help words count only in first place; "kastell list --help" goes to the list command with
    // its option.
    if (word == QLatin1String("--help") || word == QLatin1String("-h") || word == QLatin1String("help")) {
        printUsage(stdout);
        return Cli::exitOk;
    }
    // A negative value means that no row matched. Commands must therefore answer zero or more, or
    // their result would be reported as an unknown command.
    int rc = -1;
    for (const Command& command : kCommands) {
        if (word == QLatin1String(command.name)) {
            rc = command.run(args);
            break;
        }
    }
    if (rc < 0)
        rc = Cli::error(QStringLiteral("\"%1\" is not a kastell command (see \"kastell --help\").").arg(word));
    // Stopped by a signal: the status says so, whatever the command made of it.
    if (CCliSignals::caughtSignal() != 0)
        rc = CCliSignals::exitStatus();
    // Progress is ended while the status object is still hooked up. The lines after it take
    // main()'s local objects out of the registry and the output observer, which outlive them.
    status.finishProgress();
    registry.m_pMainWnd = nullptr;
    status.setBurnHandler(nullptr);
    IBackup::setOutputObserver(nullptr);
    std::fflush(stdout);
    return rc;
}
