#pragma once
// A backup tree shaped like a user's documents: one top-level folder,
// 100 project folders of 10 chapter folders of files, and the long lines
// GNU tar prints for its members (listing or build form).
#include <QString>
#include <QStringList>

#include "core/CBackup.h"

namespace BenchTree {

// The member name of file index (0 <= index < projects * 10 * filesPerChapter).
QString memberName(int index, int filesPerChapter);
// One long line for the member: listing form (whole seconds), or build
// form (fraction of a second, numeric owner).
QString longLine(int index, int filesPerChapter, bool buildForm);
// Long lines for every member in tar's order: each folder before its contents.
QStringList allLines(int projects, int filesPerChapter, bool buildForm);
// A backup with the top-level folder /Users/ann/Documents.
CObjPointer<CBackup> makeBackup();

}  // namespace BenchTree
