#pragma once
// The kastell commands: each takes the arguments after its command word
// and answers the exit status (see Cli::ExitCode).
#include <QStringList>

namespace Cli {

int cmdList(const QStringList& args);
int cmdNew(const QStringList& args);
int cmdAdd(const QStringList& args);
int cmdInclude(const QStringList& args);
int cmdExclude(const QStringList& args);
int cmdSet(const QStringList& args);
int cmdShow(const QStringList& args);
int cmdBuild(const QStringList& args);
int cmdBurn(const QStringList& args);
int cmdArchives(const QStringList& args);
int cmdContents(const QStringList& args);
int cmdRestore(const QStringList& args);
int cmdImport(const QStringList& args);
int cmdRename(const QStringList& args);
int cmdClose(const QStringList& args);
int cmdRevert(const QStringList& args);
int cmdPrefs(const QStringList& args);
int cmdSchedule(const QStringList& args);
int cmdVerify(const QStringList& args);
int cmdVersions(const QStringList& args);
int cmdFind(const QStringList& args);

}  // namespace Cli
