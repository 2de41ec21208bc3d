#pragma once
// Reads a whole info file, binary (.bif) or XML (.bifx) by its name, into
// backup. Answers false when the file cannot be read or is not a backup's.
#include <QString>

class CBackup;

bool readWholeInfoFile(CBackup& backup, const QString& path);
