// kastell and the place of a backup's archives: a folder that is missing
// while archives are recorded in it, and restores of a chain that had to
// skip missing archives.
#include <QDir>
#include <QFile>

#include "KastellTestBase.h"

namespace {

class KastellChainTest : public KastellTestBase {};

TEST_F(KastellChainTest, AMissingFolderIsRebuiltOnlyWithYes) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("incremental")});
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QString folder = archiveFolder(name);
    ASSERT_TRUE(QDir(folder).removeRecursively());

    const Run refused = kastell({QStringLiteral("build"), name});
    EXPECT_EQ(refused.rc, 2);
    EXPECT_TRUE(refused.err.contains(
        QStringLiteral("The folder \"%1\" of backup \"%2\" is missing. Its archives may be on a disk that is not "
                       "connected.")
            .arg(folder, name)))
        << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));

    const Run rebuilt = kastell({QStringLiteral("build"), name, QStringLiteral("--yes")});
    ASSERT_EQ(rebuilt.rc, 0) << rebuilt.err.toStdString();
    ASSERT_EQ(archiveFiles(name).size(), 1);
    // A whole archive: every file of the tree is in it.
    const QString target = homePath(QStringLiteral("Restored"));
    QDir().mkpath(target);
    const Run restored = kastell({QStringLiteral("restore"), name, QStringLiteral("--to"), target});
    ASSERT_EQ(restored.rc, 0) << restored.err.toStdString();
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/a.txt")), QByteArray("alpha\n"));
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/sub/b.txt")), QByteArray("beta\n"));
}

TEST_F(KastellChainTest, SkippedArchivesGiveExitStatusOneAndNothingRestoredTwo) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("incremental")});
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    nextSecond();
    writeFile(QStringLiteral("Data/Tree/c.txt"), "gamma\n");
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QStringList archives = archiveFiles(name);
    ASSERT_EQ(archives.size(), 2);
    const QString folder = archiveFolder(name);

    struct Case {
        QStringList missing;
        int rc;
        QString says;
    };
    const QList<Case> cases = {
        {{archives.first()}, 1, QStringLiteral("the missing archives %1 were skipped").arg(archives.first())},
        {archives, 2,
         QStringLiteral("Nothing was restored: the archives of backup \"%1\" were missing and skipped").arg(name)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rc);
        for (const QString& archive : c.missing)
            ASSERT_TRUE(QFile::rename(folder + QLatin1Char('/') + archive, homePath(archive)));
        const QString target = homePath(QStringLiteral("Restored%1").arg(c.rc));
        QDir().mkpath(target);
        const Run run = kastell({QStringLiteral("restore"), name, QStringLiteral("--all-incremental"),
                                 QStringLiteral("--to"), target, QStringLiteral("--yes")});
        EXPECT_EQ(run.rc, c.rc) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        for (const QString& archive : c.missing)
            ASSERT_TRUE(QFile::rename(homePath(archive), folder + QLatin1Char('/') + archive));
    }
    // With one skipped, what the other archive holds is there.
    EXPECT_EQ(readFile(homePath(QStringLiteral("Restored1/Tree/c.txt"))), QByteArray("gamma\n"));
}

}  // namespace
