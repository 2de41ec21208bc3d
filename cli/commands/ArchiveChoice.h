#pragma once
// --archive FILE and --all-incremental of contents and restore: which of
// the backup's archives the command reads (the browser's archive choice).
#include "cli/CliSupport.h"

namespace Cli {

void addArchiveOptions(CommandLine& line);
// Sets the backup's selected archive from the options; false after an
// error message (an archive that is not recorded, both options given,
// --all-incremental for a backup that is not incremental); quiet says
// nothing of the error.
bool applyArchiveChoice(const CommandLine& line, CBackup& backup, bool quiet = false);

}  // namespace Cli
