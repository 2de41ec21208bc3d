#include "BenchTree.h"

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

}  // namespace BenchTree
