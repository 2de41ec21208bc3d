// kastell versions and kastell find on an incremental chain built by
// kastell with the real tar: the versions of a changed file, each restored
// byte for byte, and the exit status with and without matches.
#include <QDateTime>
#include <QDir>
#include <QFile>

#include "KastellTestBase.h"

namespace {

// One file is saved three times with a new text and a chosen modification time, with a build after
// each, so the list of texts and the base time give the expected size, time and bytes for each row
// of the listing. The commands answer newest first while texts and archive names run oldest first,
// so row i is checked against index 2 - i. The archive name read from a row is handed back to
// restore, which ties listing and restore together. The exit status cases at the end need the
// three archives built before them.
class KastellVersionsTest : public KastellTestBase {
protected:
    void put(const QString& relative, const QByteArray& data, const QDateTime& when) {
        const QString path = writeFile(QStringLiteral("Data/Tree/") + relative, data);
        // Writing the data sets the time to now, so the chosen time is set afterwards. ReadWrite
        // opens the file without cutting it to zero length.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
};

TEST_F(KastellVersionsTest, VersionsAndFindAnswerNewestFirstWithTheirExitStatus) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("incremental")});
    // An hour back and a minute apart, the times can't be mistaken for those of the builds.
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    const QList<QByteArray> contents = {"alpha one\n", "alpha, the second\n", "alpha three, the last one\n"};
    for (qsizetype i = 0; i < contents.size(); ++i) {
        put(QStringLiteral("a.txt"), contents.at(i), base.addSecs(60 * i));
        const Run built = kastell({QStringLiteral("build"), name});
        ASSERT_EQ(built.rc, 0) << built.err.toStdString();
    }
    const QStringList archives = archiveFiles(name);
    // The names start alike and carry the time, so sorted by name they run oldest first, like
    // contents.
    ASSERT_EQ(archives.size(), 3);

    // By its path on disk and by its member name: the same three lines.
    const Run byPath = kastell({QStringLiteral("versions"), name, homePath(QStringLiteral("Data/Tree/a.txt"))});
    ASSERT_EQ(byPath.rc, 0) << byPath.err.toStdString();
    const Run byMember = kastell({QStringLiteral("versions"), name, QStringLiteral("Tree/a.txt")});
    EXPECT_EQ(byMember.rc, 0);
    EXPECT_EQ(byMember.out, byPath.out);
    const QStringList lines = byPath.lines();
    ASSERT_EQ(lines.size(), 3) << byPath.out.toStdString();
    for (qsizetype i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QStringList fields = lines.at(i).split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 6);
        // Row 0 is the third text with 26 bytes, row 1 the second with 18, row 2 the first with
        // 10.
        const QByteArray& expected = contents.at(2 - i);
        EXPECT_TRUE(fields.at(0).startsWith(QStringLiteral("Incremental, "))) << fields.at(0).toStdString();
        EXPECT_EQ(fields.at(1), archives.at(2 - i));
        EXPECT_EQ(fields.at(2), QString::number(expected.size()));
        EXPECT_EQ(fields.at(3), base.addSecs(60 * (2 - i)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // The third text is still on disk, so just the newest row matches it.
        EXPECT_EQ(fields.at(4), i == 0 ? QStringLiteral("same") : QStringLiteral("differs"));
        EXPECT_EQ(fields.at(5), homePath(QStringLiteral("Data/Tree/a.txt")));
        const QString out = homePath(QStringLiteral("Back%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(out));
        const Run restored =
            kastell({QStringLiteral("restore"), name, QStringLiteral("Tree/a.txt"), QStringLiteral("--archive"),
                     fields.at(1), QStringLiteral("--to"), out, QStringLiteral("--yes")});
        ASSERT_EQ(restored.rc, 0) << restored.err.toStdString();
        EXPECT_EQ(readFile(out + QStringLiteral("/Tree/a.txt")), expected);
    }

    struct Case {
        QStringList args;
        int rc;
        int lines;
    };
    const QString outside = homePath(QStringLiteral("Elsewhere/a.txt"));
    // Status 0 means matches and 1 means none. Status 2 is for a request that can't be answered: a
    // path outside the backup, an unknown backup or a missing pattern. BLANKS finds "name with
    // blanks.txt" without wildcards and in another letter case.
    const Case cases[] = {
        {{QStringLiteral("find"), name, QStringLiteral("*.txt")}, 0, 3 + 2},  // a.txt thrice, b and blanks once
        {{QStringLiteral("find"), name, QStringLiteral("BLANKS")}, 0, 1},
        {{QStringLiteral("find"), name, QStringLiteral("*.odt")}, 1, 0},
        {{QStringLiteral("versions"), name, QStringLiteral("Tree/none.txt")}, 1, 0},
        {{QStringLiteral("versions"), name, outside}, 2, 0},
        {{QStringLiteral("find"), QStringLiteral("No such backup"), QStringLiteral("a")}, 2, 0},
        {{QStringLiteral("find"), name}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Run run = kastell(c.args);
        EXPECT_EQ(run.rc, c.rc) << run.err.toStdString();
        // Just standard output is counted, so messages on standard error don't disturb the
        // expected 0.
        EXPECT_EQ(run.lines().size(), c.lines) << run.out.toStdString();
    }
}

}  // namespace
