#pragma once
// What every kastell command shares: exit codes, one-sentence errors,
// option parsing with --help, loading the registry the way the application
// does at start, finding a backup by name, waiting for the task queue, and
// the terminal status receiver and alerts of the run.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/CBackup.h"
#include "core/CObjPointer.h"

class CCliStatus;
class CTerminalAlerts;
class CTerminalBurnPanels;

namespace Cli {

enum ExitCode { exitOk = 0, exitWarnings = 1, exitFailed = 2 };

// Writes "kastell: <message>" to standard error; answers exitFailed.
int error(const QString& message);
// One line of result on standard output.
void out(const QString& line);

// One command's command line. parse() adds --help and --quiet, reads args
// (the arguments after the command word) and checks the number of
// positional arguments (max -1: no limit). When it answers false the
// command ends with exitCode(): 0 after --help, 2 after a wrong line.
class CommandLine {
public:
    CommandLine(const QString& command, const QString& synopsis, const QString& description);
    QCommandLineParser& parser() { return m_parser; }
    void addOption(const QString& name, const QString& description, const QString& valueName = QString());
    bool parse(const QStringList& args, int minPositional, int maxPositional);
    int exitCode() const { return m_nExitCode; }
    bool isSet(const QString& name) const { return m_parser.isSet(name); }
    QString value(const QString& name) const { return m_parser.value(name); }
    QStringList positional() const { return m_parser.positionalArguments(); }

private:
    QString m_sCommand;
    QString m_sSynopsis;
    QCommandLineParser m_parser;
    int m_nExitCode = exitOk;
};

// The status receiver and the alerts of this run (made by main).
CCliStatus& status();
CTerminalAlerts& alerts();
CTerminalBurnPanels& burnPanels();

// Loads the preferences, picks the tar tool (the system's GNU tar outside
// the application bundle) and fills the registry from the backups folder.
void loadRegistry();
// The same with every backup's definition alone (no item trees): for the
// commands that show what a backup is, not what it holds.
void loadRegistryDefinitions();
// The backup of that name, or none after an error message (the reason
// when its info file is damaged or the backups folder cannot be read).
CObjPointer<CBackup> findBackup(const QString& name);
// Prints on standard error the files tar could not read (or, for a
// restore, write) in the last build or restore of each backup: up to 10 of
// each, then "and N more", and where the session log is.
void printProblemFiles(const std::vector<CObjPointer<CBackup>>& backups, bool restore);
// Loads the registry and finds the backup named by the command's first
// positional argument; none after an error message.
CObjPointer<CBackup> loadNamedBackup(const CommandLine& line);
// Makes backup the registry's only selected backup.
void selectOnly(const CObjPointer<CBackup>& backup);
// Makes the named backups the registry's selection. refuse(backup), when it
// answers a text, is why that backup cannot take part: then the command
// ends with that error and nothing is selected. Answers the backups in the
// order named, or none after an error message.
std::optional<std::vector<CObjPointer<CBackup>>> selectNamed(const QStringList& names,
                                                             const std::function<QString(const CBackup&)>& refuse);
// Takes the lock of each backup for the whole command (one task per backup
// across the programs). A backup busy in another program ends the command
// with "Backup "NAME" is busy in another program (process N)", or, with
// wait, is waited for. A backup saved by another program meanwhile is then
// loaded again. Answers exitOk or the command's exit status.
int lockBackups(const std::vector<CObjPointer<CBackup>>& backups, bool wait);
// The --wait option of the commands that take locks.
void addWaitOption(CommandLine& line);
// The number of selected backups of the registry.
int selectedCount();
// Runs the event loop until no queue and no tar process runs.
void waitUntilIdle();
// Builds the selected backups through the registry's task queue, showing
// the progress of the running tar, and waits until the queue (and the burn
// job it may start) has ended. Answers the status receiver that saw it.
CCliStatus& buildSelectedAndWait();
// Saves the backup's info file; false after an error message.
bool save(const CObjPointer<CBackup>& backup);
// Saves every modified backup; false after an error message for each that
// could not be saved.
bool saveModified();

// "on"/"off" (also yes/no, true/false, 1/0).
std::optional<bool> parseOnOff(const QString& text);
// A whole decimal number in [min, max].
std::optional<qint64> parseNumber(const QString& text, qint64 min, qint64 max);

// Names of the enumerations as the command line spells them.
QString methodName(CBMethodType method);
QString deviceName(CBDeviceType type);
QString intervalName(CBSchedIntervalType type);
QString formatDate(const QDateTime& date);

// The item of a stored path ("Docs", "Docs/sub/file.txt") or of an
// absolute path below a top-level item; folders on the way that the tree
// has not listed yet are listed from disk. Null when there is none.
CObjPointer<CBackupItem> findMember(CBackup& backup, const QString& member);
// The stored path of member as above (the archive member name), or none.
QString memberPath(CBackup& backup, const QString& member);

}  // namespace Cli
