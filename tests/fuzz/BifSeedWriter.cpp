// Writes a few small valid info files as the fuzzer's starting corpus.
#include <QCoreApplication>
#include <QDir>

#include "core/CBackup.h"
#include "core/CBackupItem.h"

// Builds two backups in memory, one empty and one with a small tree of folders and files, and
// saves each as a binary info file. They go to the folder given as the first argument, or to the
// current one without it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);

    CObjPointer<CBackup> empty(new CBackup(QStringLiteral("A")));
    empty->saveToBinaryFile(dir + QStringLiteral("/empty.bif"));

    CObjPointer<CBackup> tree(new CBackup(QStringLiteral("Docs")));
    tree->setDestPath(QStringLiteral("/media/ann/Extern"));
    tree->setExcludePattern(QStringLiteral("*.o"));
    // A fixed time, so each run stores the same date.
    tree->setLastBuiltDate(QDateTime::fromSecsSinceEpoch(1700000000));
    tree->addArchName(QStringLiteral("full20231114221320n.tgz"));
    auto top = tree->insertNewItem(QStringLiteral("/home/ann/Docs"), {});
    top->m_nAttributes |= CBackupItem::attrDirectory;
    auto sub = top->insertNewItem(QStringLiteral("Docs/Sub"), top);
    sub->m_nAttributes |= CBackupItem::attrDirectory;
    sub->insertNewItem(QStringLiteral("Docs/Sub/caf\u00e9.txt"), sub)->m_nSize = 5;
    // Assigned and not added with |=, so attrInArchive is the only attribute.
    top->insertNewItem(QStringLiteral("Docs/._x"), top)->m_nAttributes = CBackupItem::attrInArchive;
    tree->saveToBinaryFile(dir + QStringLiteral("/tree.bif"));
    return 0;
}
