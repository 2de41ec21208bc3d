// kastell restore --as-of: an incremental backup restored as it was at
// each of its builds, with files added, changed and deleted between them
// (a folder deleted and made again, a file deleted and put back with its
// old date), compared byte for byte with the tree of that moment.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "KastellTestBase.h"

namespace {

class KastellAsOfTest : public KastellTestBase {
protected:
    // Every file and folder below root, by relative path; folders end in "/".
    static QMap<QString, QByteArray> treeOf(const QString& root) {
        QMap<QString, QByteArray> tree;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(root).relativeFilePath(path);
            if (it.fileInfo().isDir())
                tree.insert(relative + QLatin1Char('/'), QByteArray());
            else
                tree.insert(relative, readFile(path));
        }
        return tree;
    }

    // Writes a file of the tree with a modification time of its own, so
    // that every change is a change of date to the second as well.
    void put(const QString& relative, const QByteArray& data, const QDateTime& when) {
        writeFile(QStringLiteral("Data/Tree/") + relative, data);
        QFile file(homePath(QStringLiteral("Data/Tree/") + relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    bool remove(const QString& relative) {
        const QString path = homePath(QStringLiteral("Data/Tree/") + relative);
        return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
    }
};

TEST_F(KastellAsOfTest, EachBuildOfAChainIsRestoredAsItWas) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("incremental")});
    const QString tree = homePath(QStringLiteral("Data/Tree"));
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    const QDateTime original = QFileInfo(tree + QStringLiteral("/name with blanks.txt")).lastModified();
    QList<QMap<QString, QByteArray>> states;
    auto buildAndKeep = [&] {
        const Run built = kastell({QStringLiteral("build"), name});
        ASSERT_EQ(built.rc, 0) << built.err.toStdString();
        states.append(treeOf(tree));
    };

    buildAndKeep();
    // 2: a changed, a file deleted, files and a folder added.
    put(QStringLiteral("a.txt"), "alpha two\n", base.addSecs(10));
    ASSERT_TRUE(remove(QStringLiteral("name with blanks.txt")));
    put(QStringLiteral("c.txt"), "gamma\n", base.addSecs(20));
    put(QStringLiteral("sub/deep/d.txt"), "delta\n", base.addSecs(30));
    buildAndKeep();
    // 3: a folder deleted with what it holds, the deleted file back with
    // its old contents and date (as a restore puts it back), c changed.
    ASSERT_TRUE(remove(QStringLiteral("sub")));
    put(QStringLiteral("name with blanks.txt"), "blanks\n", original);
    put(QStringLiteral("c.txt"), "gamma three\n", base.addSecs(40));
    buildAndKeep();
    // 4: the folder made again with another file, a deleted, c changed.
    put(QStringLiteral("sub/e.txt"), "epsilon\n", base.addSecs(50));
    ASSERT_TRUE(remove(QStringLiteral("a.txt")));
    put(QStringLiteral("c.txt"), "gamma four\n", base.addSecs(60));
    buildAndKeep();

    const QStringList archives = archiveFiles(name);
    ASSERT_EQ(archives.size(), 4);
    ASSERT_EQ(states.size(), 4);
    for (qsizetype i = 0; i < archives.size(); ++i) {
        SCOPED_TRACE(archives.at(i).toStdString());
        const QString target = homePath(QStringLiteral("AsOf%1").arg(i + 1));
        QDir().mkpath(target);
        const Run run = kastell({QStringLiteral("restore"), name, QStringLiteral("--as-of"), archives.at(i),
                                 QStringLiteral("--to"), target});
        ASSERT_EQ(run.rc, 0) << run.err.toStdString();
        EXPECT_EQ(treeOf(target + QStringLiteral("/Tree")), states.at(i));
    }

    // By date: the last archive built at or before that minute or day.
    const QDateTime first = QDateTime::fromString(archives.first().mid(4, 14), QStringLiteral("yyyyMMddHHmmss"));
    qsizetype sameMinute = 0;
    for (qsizetype i = 0; i < archives.size(); ++i) {
        const QDateTime built = QDateTime::fromString(archives.at(i).mid(4, 14), QStringLiteral("yyyyMMddHHmmss"));
        if (built.toString(QStringLiteral("yyyyMMddHHmm")) == first.toString(QStringLiteral("yyyyMMddHHmm")))
            sameMinute = i;
    }
    struct Case {
        QString asOf;
        int rc;
        qsizetype state;
    };
    const QList<Case> cases = {
        {first.toString(QStringLiteral("yyyy-MM-dd HH:mm")), 0, sameMinute},
        {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd")), 0, 3},
        {first.addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:mm")), 2, -1},
        {QStringLiteral("yesterday"), 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asOf.toStdString());
        const QString target = homePath(QStringLiteral("ByDate"));
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        const Run run = kastell(
            {QStringLiteral("restore"), name, QStringLiteral("--as-of"), c.asOf, QStringLiteral("--to"), target});
        ASSERT_EQ(run.rc, c.rc) << run.err.toStdString();
        if (c.state >= 0)
            EXPECT_EQ(treeOf(target + QStringLiteral("/Tree")), states.at(c.state));
        else
            EXPECT_TRUE(QDir(target).isEmpty());
    }
    // The tree on disk is left as it is.
    EXPECT_EQ(treeOf(tree), states.last());
}

}  // namespace
