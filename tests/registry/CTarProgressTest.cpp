/*
 * Feeds CTarProgress with lines as tar prints them and checks the counts, the part done and the
 * text made from them. Totals come from a callback, and in one test a second callback tells how
 * much of the archive has been read. Several texts are expected to say "00:00 elapsed", so those
 * checks rely on running within the first second of the task.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QThread>

#include "QtPrinters.h"
#include "registry/CTarProgress.h"

namespace {

// Gives a progress whose task has begun, with fixed totals. The callback captures both numbers by
// value, since it is called after this function has returned.
CTarProgress started(quint64 files, quint64 bytes) {
    CTarProgress progress;
    progress.setTotalsProvider([=] { return CTarProgress::Totals{files, bytes}; });
    progress.startTask();
    return progress;
}

TEST(CTarProgressTest, LongLinesCountFilesAndBytesAndFoldersNot) {
    CTarProgress progress = started(3, 1000);
    // A line may come in pieces; a folder counts for nothing.
    progress.feed(QStringLiteral("drwxr-xr-x ann/staff 0 2024-01-02 10:00:00 Docs/\n-rw-r--r-- ann/st"));
    EXPECT_EQ(progress.done().files, 0u);
    progress.feed(QStringLiteral("aff 250 2024-01-02 10:00:00 Docs/a b.txt\n"));
    // The other form of a long line: numeric owner and group, and a fraction in the seconds.
    progress.feed(QStringLiteral("-rw-r--r-- 1000/1000 250 2024-01-02 10:00:00.5 Docs/c\n"));
    EXPECT_EQ(progress.done().files, 2u);
    EXPECT_EQ(progress.done().bytes, 500u);
    EXPECT_TRUE(progress.hasSizes());
    // Where sizes are known the bytes decide: 250 + 250 of 1000 is 0.5, while the files would give
    // 2 of 3.
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.5);
    EXPECT_TRUE(progress.describe().startsWith(
        QStringLiteral("2 of 3 files, %1 of %2, 00:00 elapsed")
            .arg(QLocale().formattedDataSize(500, 1), QLocale().formattedDataSize(1000, 1))))
        << progress.describe().toStdString();
}

TEST(CTarProgressTest, RestoreNamesCountFilesAgainstTheTotal) {
    CTarProgress progress = started(4, 2 << 20);
    // Plain names carry no sizes. The slash at the end marks the folder, which leaves two files of
    // four, hence 0.5.
    progress.feed(QStringLiteral("Docs/\nDocs/a\nDocs/b\n"));
    EXPECT_EQ(progress.done().files, 2u);
    EXPECT_FALSE(progress.hasSizes());
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.5);
    EXPECT_TRUE(progress.describe().startsWith(
        QStringLiteral("2 of 4 files, %1 in all, ").arg(QLocale().formattedDataSize(2 << 20, 1))))
        << progress.describe().toStdString();
}

// A build's tar starts while its scan still adds to the tree: totals that
// were growing are asked for again until they are whole, then no more.
TEST(CTarProgressTest, GrowingTotalsAreAskedForAgainUntilTheyAreWhole) {
    CTarProgress progress;
    int asked = 0;
    progress.setTotalsProvider([&asked] {
        ++asked;
        // The first two answers, 10 and 20 files, are marked as still growing; the third, 100
        // files, is whole.
        return asked < 3 ? CTarProgress::Totals{quint64(asked) * 10, 0, true} : CTarProgress::Totals{100, 0, false};
    });
    // Feeding begins the task without startTask and asks for the totals once.
    progress.feed(QStringLiteral("a\nb\n"));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(progress.describe().startsWith(QStringLiteral("2 of 20 files"))) << progress.describe().toStdString();
    // The text above took the second answer, 20. This call takes the third, so the part done is 2
    // of 100.
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.02);
    EXPECT_EQ(progress.total().files, 100u);
    EXPECT_EQ(asked, 3);
    progress.feed(QStringLiteral("c\n"));
    EXPECT_TRUE(progress.describe().startsWith(QStringLiteral("3 of 100 files"))) << progress.describe().toStdString();
    EXPECT_EQ(asked, 3);
}

TEST(CTarProgressTest, WithoutTotalsThePartDoneIsUnknownAndANewTaskStartsOver) {
    // Totals of zero mean unknown: the fraction is negative, the seconds left are -1, and the text
    // leaves out the "of".
    CTarProgress progress = started(0, 0);
    progress.feed(QStringLiteral("a\nb\n"));
    EXPECT_LT(progress.fraction(), 0);
    EXPECT_EQ(progress.secondsLeft(), -1);
    EXPECT_TRUE(progress.describe().startsWith(QStringLiteral("2 files, 00:00 elapsed")));
    progress.newTask();
    EXPECT_FALSE(progress.isTaskStarted());
    progress.feed(QStringLiteral("c\n"));
    EXPECT_TRUE(progress.isTaskStarted());
    // One and not three: the two files of the task before are forgotten, and the new line began
    // the next task by itself.
    EXPECT_EQ(progress.done().files, 1u);
}

// An extraction without a line per member: the part done is how much of
// the archive tar has read; it never goes back within the archive, and the
// files are named where tar prints them.
TEST(CTarProgressTest, AnExtractionCountsTheArchiveRead) {
    quint64 read = 0;
    CTarProgress progress;
    progress.setTotalsProvider([] { return CTarProgress::Totals{4, 1000}; });
    progress.setReadPositionProvider([&read](quint64& done, quint64& total) {
        done = read;
        total = 4 << 20;
        // False says that there is no position yet; the progress then reports none.
        return read > 0;
    });
    progress.startTask();
    EXPECT_FALSE(progress.hasReadPosition());
    read = 1 << 20;
    QThread::msleep(120);  // asked again at most every 100 ms
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.25);
    EXPECT_TRUE(progress.describe().startsWith(QStringLiteral("%1 of %2 of the archive read, 00:00 elapsed")
                                                   .arg(QLocale().formattedDataSize(1 << 20, 1),
                                                        QLocale().formattedDataSize(4 << 20, 1))))
        << progress.describe().toStdString();
    // The position falls back from 1 MB to 512 bytes. The wait makes sure it is asked for again,
    // so the unchanged 0.25 is not merely the value kept from before.
    read = 512;
    QThread::msleep(120);
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.25);
    progress.feed(QStringLiteral("Docs/a\nDocs/b\n"));
    EXPECT_TRUE(progress.describe().startsWith(QStringLiteral("2 of 4 files, "))) << progress.describe().toStdString();
}

TEST(CTarProgressTest, DurationsAndSizes) {
    EXPECT_EQ(CTarProgress::formatDuration(59), QStringLiteral("00:59"));
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds; below an hour the hour part
    // is left out.
    EXPECT_EQ(CTarProgress::formatDuration(3725), QStringLiteral("1:02:05"));
    EXPECT_EQ(CTarProgress::formatBytes(1536), QLocale().formattedDataSize(1536, 1));
    // 3 << 30 does not fit in an int, so both sides shift a 64-bit value.
    EXPECT_EQ(CTarProgress::formatBytes(3ull << 30), QLocale().formattedDataSize(qint64(3) << 30, 1));
}

}  // namespace
