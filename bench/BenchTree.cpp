/*
 * Makes tar listing text for a regular tree of folders, feeds it to a backup's log parser, and
 * measures the peak memory of a child process. A running index fixes each file's folder, name and
 * size, so equal arguments give equal lines. makeBackup supplies the Documents folder that the
 * listed member names start with.
 */
#include "BenchTree.h"

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kChapters = 10;

QString projectName(int project) {
    return QStringLiteral("Documents/Project %1").arg(project, 3, 10, QLatin1Char('0'));
}

QString chapterName(int project, int chapter) {
    return projectName(project) + QStringLiteral("/Chapter %1").arg(chapter, 2, 10, QLatin1Char('0'));
}

QString folderLine(const QString& name, bool buildForm) {
    return buildForm ? QStringLiteral("drwxr-xr-x 1000/1000         0 2024-05-17 14:30:05.041273182 ") + name
                     : QStringLiteral("drwxr-xr-x ann/staff         0 2024-05-17 14:30:05 ") + name;
}

}  // namespace

namespace BenchTree {

// Splits the index like a number with mixed digits. With 100 files per chapter, index 1234 gives
// file 34, chapter 12 % 10 = 2 and project 1: Documents/Project 001/Chapter
// 02/notes-file-0034.txt.
QString memberName(int index, int filesPerChapter) {
    const int file = index % filesPerChapter;
    const int chapter = (index / filesPerChapter) % kChapters;
    const int project = index / (filesPerChapter * kChapters);
    return chapterName(project, chapter) + QStringLiteral("/notes-file-%1.txt").arg(file, 4, 10, QLatin1Char('0'));
}

QString longLine(int index, int filesPerChapter, bool buildForm) {
    const QString name = memberName(index, filesPerChapter);
    const QString size = QString::number(1000 + index % 90000).rightJustified(9);
    return buildForm ? QStringLiteral("-rw-r--r-- 1000/1000 %1 2024-05-17 14:30:05.041273182 %2").arg(size, name)
                     : QStringLiteral("-rw-r--r-- ann/staff %1 2024-05-17 14:30:05 %2").arg(size, name);
}

QStringList allLines(int projects, int filesPerChapter, bool buildForm) {
    QStringList lines;
    // The exact number of lines, equal to itemCount: a folder line per chapter beside its files,
    // one per project, and one for Documents.
    lines.reserve(projects * kChapters * (filesPerChapter + 1) + projects + 1);
    lines.append(folderLine(QStringLiteral("Documents"), buildForm));
    int index = 0;
    for (int project = 0; project < projects; ++project) {
        lines.append(folderLine(projectName(project), buildForm));
        for (int chapter = 0; chapter < kChapters; ++chapter) {
            lines.append(folderLine(chapterName(project, chapter), buildForm));
            for (int file = 0; file < filesPerChapter; ++file)
                lines.append(longLine(index++, filesPerChapter, buildForm));
        }
    }
    return lines;
}

CObjPointer<CBackup> makeBackup() {
    CObjPointer<CBackup> backup(new CBackup(QStringLiteral("Docs")));
    CObjPointer<CBackupItem> top = backup->insertNewItem(QStringLiteral("/Users/ann/Documents"), {});
    top->setAttr(CBackupItem::attrDirectory, true);
    return backup;
}

int itemCount(int projects, int filesPerChapter) {
    // For 99 projects of 100 files per chapter: 1 + 99 * (1 + 10 * 101) = 100090.
    return 1 + projects * (1 + kChapters * (1 + filesPerChapter));
}

void listProjects(CBackup& backup, int projects, int filesPerChapter) {
    if (projects <= 0)
        return;
    const QStringList lines = allLines(1, filesPerChapter, false);
    // One project's lines at a time, renamed for each project.
    for (int project = 0; project < projects; ++project) {
        const QString from = QStringLiteral("Project 000");
        const QString to = QStringLiteral("Project %1").arg(project, 3, 10, QLatin1Char('0'));
        QStringList log;
        // Starts at 1 to leave out the Documents line, which belongs to no single project.
        for (qsizetype i = 1; i < lines.size(); ++i)
            log.append(QString(lines.at(i)).replace(from, to));
        backup.onflyTarLogProcessing(log, log.size(), false, CBackupTaskDesc::opRetrieve);
    }
}

long peakOfChild(const std::function<void()>& work) {
    // Empties the output buffers before the fork, so the child inherits no pending text that it
    // could write a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        // Leaves without running the exit handlers and static destructors copied from the parent.
        std::_Exit(0);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this child alone, so an earlier, larger child does not raise the
    // figure.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

}  // namespace BenchTree
