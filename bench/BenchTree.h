#pragma once
// A backup tree shaped like a user's documents: one top-level folder,
// 100 project folders of 10 chapter folders of files, and the long lines
// GNU tar prints for its members (listing or build form).
#include <QString>
#include <QStringList>
#include <functional>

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
// Items of the tree of a listing of that many projects: the top-level
// folder, the project and chapter folders, and the files.
int itemCount(int projects, int filesPerChapter);
// Hands the listing form of the projects to the backup's tar log parser as
// a listing does, one project's lines at a time (so that the lines
// themselves do not pile up).
void listProjects(CBackup& backup, int projects, int filesPerChapter);
// Runs work in a child process and answers the child's peak resident size
// in kilobytes, or -1 when the child failed.
long peakOfChild(const std::function<void()>& work);

}  // namespace BenchTree
