/*
 * Checks how text reaches the session log: which lines are written, with what date, into which
 * file, and what the drawer shows beside it. Most lines enter through a CPlainStatus, which keeps
 * them for its drawer and hands them to the registry; some tests call the registry's traceToLog()
 * directly. The log file is opened by the first text traced and stays open until closeLog(), so a
 * run has one file, found by listing the logs folder. The registry and the TZ variable are shared
 * by the whole process, so the fixture and TimeZone put back what they change.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>

#include "RegistryServicesFixture.h"
#include "registry/CPlainStatus.h"

namespace {

// Makes a CPlainStatus the registry's window for the length of a test, so the status and log calls
// run without a real one.
class SessionLogTest : public RegistryServicesTest {
protected:
    void SetUp() override {
        RegistryServicesTest::SetUp();
        // Set after the base class has reset the registry.
        registry.m_pMainWnd = &m_plain;
    }
    void TearDown() override {
        // m_plain ends with the test object while the registry lives on, so the pointer is dropped
        // before it could dangle.
        registry.m_pMainWnd = nullptr;
        RegistryServicesTest::TearDown();
    }

    // A folder that does not exist gives an empty list, so this can be asked before anything is
    // logged.
    QStringList logFiles() const { return QDir(CBackupContainer::getLogsPath()).entryList(QDir::Files, QDir::Name); }
    // The one log file of the run, read after closing it.
    QString closedLogText() {
        registry.closeLog();
        const QStringList files = logFiles();
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the
        // empty case is therefore handled below.
        EXPECT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
        return files.isEmpty()
                   ? QString()
                   : QString::fromUtf8(readFile(CBackupContainer::getLogsPath() + QLatin1Char('/') + files.first()));
    }

    CPlainStatus m_plain;
};

// "2004-05-17 14:30:05 +0200: " at the start of a line.
const QString kStamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}: ");

// Sets TZ for the local-time formatting of one test.
class TimeZone {
public:
    // Both members are read before TZ is overwritten. tzset() makes the C library take up the new
    // value.
    explicit TimeZone(const char* tz) : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        ::tzset();
    }
    // Runs at the end of each scope, also when an ASSERT leaves the test early, so later tests get
    // the zone they expect.
    ~TimeZone() {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray m_saved;
    // qgetenv() gives an empty value for an unset variable too; this tells whether to set TZ again
    // or remove it.
    bool m_had;
};

}  // namespace

TEST_F(SessionLogTest, FileIsNamedByItsStartAndOpenedByTheFirstLine) {
    CBackupContainer::checkCreateAppSupportPath();
    // Creating the folders does not start a log.
    EXPECT_TRUE(logFiles().isEmpty());
    EXPECT_EQ(registry.m_pLogFile, nullptr);

    // A second of slack on either side of the call that opens the file.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    registry.traceToLog("Session started\n");
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    ASSERT_NE(registry.m_pLogFile, nullptr);
    const QStringList files = logFiles();
    ASSERT_EQ(files.size(), 1);
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("^log(\\d{14})\\.txt$")).match(files.first());
    ASSERT_TRUE(name.hasMatch()) << files.first().toStdString();
    const QDateTime opened = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    // The name holds whole seconds only, so the lower bound loses its milliseconds too:
    // 14:30:04.700 becomes 14:30:04.000.
    EXPECT_TRUE(opened >= before.addMSecs(-before.time().msec()) && opened <= after) << name.captured(1).toStdString();
    EXPECT_EQ(registry.m_sLogFilePath, CBackupContainer::getLogsPath() + QLatin1Char('/') + files.first());

    registry.traceToLog(nullptr);  // nothing
    registry.traceToLog("Exit");   // no line break added
    // traceToLog() writes the bytes as given, with no date and no line break of its own.
    EXPECT_EQ(closedLogText(), QStringLiteral("Session started\nExit"));
    // Closing clears both the file and its path, so the two always tell the same state here.
    EXPECT_EQ(registry.m_pLogFile, nullptr);
    EXPECT_TRUE(registry.m_sLogFilePath.isEmpty());
}

TEST_F(SessionLogTest, DatesAreLocalWithTheirOffset) {
    // Given in UTC, so each row's local time comes from TZ alone.
    const QDateTime moment(QDate(2004, 5, 17), QTime(12, 30, 5), Qt::UTC);
    // In a TZ string the offset counts westwards, so "IST-5:30" is ahead of UTC: 12:30:05 becomes
    // 18:00:05 +0530. The first two rows fall in summer time in May, hence +0200 and -0400 rather
    // than +0100 and -0500.
    const struct {
        const char* tz;
        const char* date;
        const char* file;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2004-05-17 14:30:05 +0200", "log20040517143005.txt"},
        {"EST5EDT,M3.2.0,M11.1.0", "2004-05-17 08:30:05 -0400", "log20040517083005.txt"},
        {"IST-5:30", "2004-05-17 18:00:05 +0530", "log20040517180005.txt"},
        {"UTC0", "2004-05-17 12:30:05 +0000", "log20040517123005.txt"},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each row starts from the process's own zone.
        TimeZone zone(c.tz);
        EXPECT_EQ(CBackupContainer::formatLogDate(moment), QString::fromUtf8(c.date)) << c.tz;
        // The file name takes the same local time as the date, without the offset.
        EXPECT_EQ(CBackupContainer::makeLogFilePath(moment),
                  CBackupContainer::getLogsPath() + QLatin1Char('/') + QString::fromUtf8(c.file))
            << c.tz;
        EXPECT_EQ(CBackupContainer::formatLogLine(QStringLiteral("Schedule started\n"), true, moment),
                  QString::fromUtf8(c.date) + QStringLiteral(": Schedule started\n"))
            << c.tz;
    }
    // Without the date flag the text comes back unchanged, so tar's own lines stay as tar wrote
    // them.
    EXPECT_EQ(CBackupContainer::formatLogLine(QStringLiteral("tar line\n"), false, moment),
              QStringLiteral("tar line\n"));
}

TEST_F(SessionLogTest, FirstStartWithCollectLogsOffKeepsOnlyTheSessionLine) {
    // The user turned "CollectLogs" off in an earlier run.
    QDir().mkpath(CBackupContainer::getPreferencesPath());
    registry.m_bCollectLogs = false;
    ASSERT_TRUE(registry.savePreferences());
    // Removes the logs folder but not the preferences, which lie elsewhere under Library; the
    // saved setting must survive for loadPreferences() below.
    QDir(homePath(QStringLiteral("Library/Application Support"))).removeRecursively();
    // Puts m_bCollectLogs back to its default in memory, so the saved value is not known until the
    // preferences are read.
    resetRegistry();

    // Start-up as the window does it: the first line comes before the
    // preferences are read, before the logs folder exists.
    m_plain.appendLog(QStringLiteral("Session started\n"), true);
    m_plain.showInfoStatus(QStringLiteral("Reading preferences..."), true);
    EXPECT_TRUE(registry.loadPreferences(QString()));
    // From here on lines no longer go to the file. The two traced before are kept in it, including
    // the one that announced the reading.
    EXPECT_FALSE(registry.m_bCollectLogs);
    m_plain.showInfoStatus(QStringLiteral("Loading recent backups..."), true);
    m_plain.appendLog(QStringLiteral("Exit"), true);

    const QString file = closedLogText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kStamp + QStringLiteral("Session started\n") + kStamp +
                                   QStringLiteral("Reading preferences...\n$"))
                    .match(file)
                    .hasMatch())
        << file.toStdString();
    // The drawer has every line.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kStamp + QStringLiteral("Session started\n") + kStamp +
                                   QStringLiteral("Reading preferences...\n") + kStamp +
                                   QStringLiteral("Loading recent backups...\n") + kStamp + QStringLiteral("Exit$"))
                    .match(m_plain.logText())
                    .hasMatch())
        << m_plain.logText().toStdString();
}

// The detail level and the appendToLog flag decide together: at level 2 each line is logged, at
// the other levels only those with the flag.
TEST_F(SessionLogTest, DetailLevelDecidesWhichStatusLinesAreLogged) {
    const struct {
        int level;
        bool appendToLog;
        bool logged;
    } cases[] = {
        {0, false, false}, {0, true, true}, {1, false, false}, {1, true, true},
        {2, false, true},  {2, true, true}, {3, false, false},  // 3 acts like 1
    };
    // Built up row by row from the lines that should be logged, here numbers 2, 4, 5 and 6 of the
    // seven, so a missing, extra or misplaced line breaks the match.
    QString expected = QStringLiteral("^");
    int n = 0;
    for (const auto& c : cases) {
        registry.m_nLogDetailsLevel = c.level;
        const QString text = QStringLiteral("Status %1 of level %2").arg(++n).arg(c.level);
        m_plain.showInfoStatus(text, c.appendToLog);
        // The status line shows the text whether it is logged or not.
        EXPECT_EQ(m_plain.statusLine(), text);
        if (c.logged)
            expected += kStamp + QRegularExpression::escape(text) + QStringLiteral("\n");
    }
    expected += QStringLiteral("$");
    EXPECT_EQ(m_plain.statusLines().size(), n);
    const QString file = closedLogText();
    EXPECT_TRUE(QRegularExpression(expected).match(file).hasMatch()) << file.toStdString();
    // A status line held back by the level is missing from the drawer as well, and the dates in
    // both are the same.
    EXPECT_EQ(m_plain.logText(), file);
}

// Level 0 traces no tar output, 1 only that of a build, 2 that of other runs too, and 3 acts like
// 1.
TEST_F(SessionLogTest, TarOutputIsTracedByDetailLevel) {
    const struct {
        int level;
        bool build;
        bool other;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {3, true, false}};
    for (const auto& c : cases) {
        registry.m_nLogDetailsLevel = c.level;
        EXPECT_EQ(registry.isTarOutputTraced(true), c.build) << c.level;
        EXPECT_EQ(registry.isTarOutputTraced(false), c.other) << c.level;
    }
}

TEST_F(SessionLogTest, AFileThatCannotBeCreatedLeavesTheDrawer) {
    CBackupContainer::checkCreateAppSupportPath();
    const QString logs = CBackupContainer::getLogsPath();
    ASSERT_TRUE(QDir(logs).removeRecursively());
    // A plain file takes the folder's name, so no log can be created beneath it.
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Logs"), "a file, not a folder");

    m_plain.appendLog(QStringLiteral("Session started\n"), true);
    m_plain.appendLog(QStringLiteral("tar: a line\n"), false);
    EXPECT_EQ(registry.m_pLogFile, nullptr);
    // Only the end is compared, since the first line starts with a date that changes from run to
    // run.
    EXPECT_TRUE(m_plain.logText().endsWith(QStringLiteral(": Session started\ntar: a line\n")));

    // Every later line tries again.
    QFile::remove(logs);
    QDir().mkpath(logs);
    m_plain.appendLog(QStringLiteral("Later\n"), false);
    // The lines that failed earlier are not written afterwards; the file starts with the first
    // line that could be stored.
    EXPECT_EQ(closedLogText(), QStringLiteral("Later\n"));
}

TEST_F(SessionLogTest, NullTextChangesNothingAndClearingTheDrawerLeavesTheFile) {
    // A null text adds nothing even with the date flag set: no lone date in the drawer, and no log
    // file opened for it.
    m_plain.appendLog(QString(), true);
    m_plain.appendLog(QString(), false);
    EXPECT_TRUE(m_plain.logText().isEmpty());
    EXPECT_EQ(registry.m_pLogFile, nullptr);
    EXPECT_TRUE(logFiles().isEmpty());

    m_plain.appendLog(QStringLiteral("kept\n"), false);
    m_plain.clearLogView();
    EXPECT_TRUE(m_plain.logText().isEmpty());
    EXPECT_EQ(closedLogText(), QStringLiteral("kept\n"));
}

TEST_F(SessionLogTest, PlainStatusPrintsToItsStreams) {
    // open_memstream() allocates these buffers and sets pointer and size when the stream is
    // flushed or closed; the caller frees them.
    char* statusBuffer = nullptr;
    size_t statusSize = 0;
    char* logBuffer = nullptr;
    size_t logSize = 0;
    std::FILE* statusStream = ::open_memstream(&statusBuffer, &statusSize);
    std::FILE* logStream = ::open_memstream(&logBuffer, &logSize);
    ASSERT_TRUE(statusStream && logStream);
    {
        CPlainStatus terminal(statusStream, logStream);
        // Without history the lists and the drawer text stay empty, while the latest status line
        // is still kept.
        terminal.setKeepHistory(false);
        registry.m_pMainWnd = &terminal;
        // Without the flag this goes to the status stream only; "Done" below goes to both.
        terminal.showInfoStatus(QStringLiteral("Building \"Docs\"..."), false);
        terminal.showInfoStatus(QStringLiteral("Done"), true);
        terminal.appendLog(QStringLiteral("tar: x\n"), false);
        terminal.startProgressIndicator();
        // The progress indicator only changes its state: neither stream shows any text for it in
        // the comparisons below.
        EXPECT_TRUE(terminal.isProgressRunning());
        terminal.stopProgressIndicator();
        EXPECT_FALSE(terminal.isProgressRunning());
        EXPECT_EQ(terminal.statusLine(), QStringLiteral("Done"));
        EXPECT_TRUE(terminal.statusLines().isEmpty());
        EXPECT_TRUE(terminal.logText().isEmpty());
        // The registry must let go of terminal before the closing brace destroys it.
        registry.m_pMainWnd = &m_plain;
    }
    // Closing comes first, since buffer and size are not final before that.
    std::fclose(statusStream);
    std::fclose(logStream);
    EXPECT_EQ(QString::fromUtf8(statusBuffer, qsizetype(statusSize)), QStringLiteral("Building \"Docs\"...\nDone\n"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kStamp + QStringLiteral("Done\ntar: x\n$"))
                    .match(QString::fromUtf8(logBuffer, qsizetype(logSize)))
                    .hasMatch())
        << logBuffer;
    std::free(statusBuffer);
    std::free(logBuffer);
}

// A crash or a kill loses nothing traced before it: each status line, log
// line and piece of tar's output is in the file while the program runs.
TEST_F(SessionLogTest, LinesReachTheFileAsTheyAreTraced) {
    m_plain.showInfoStatus(QStringLiteral("Building of backup archive \"x\" has succeeded"), true);
    m_plain.appendLog(QStringLiteral("-rw-r--r-- ann/staff 12 2004-05-17 14:30:05 Docs/a"), false);
    // The log is deliberately not closed in this test: reading it while it is open shows that the
    // text is not waiting in a buffer.
    ASSERT_FALSE(registry.m_sLogFilePath.isEmpty());
    const QString text = QString::fromUtf8(readFile(registry.m_sLogFilePath));
    // showInfoStatus() adds the line break itself; appendLog() does not, so the piece of tar
    // output below ends without one and must be in the file all the same.
    EXPECT_TRUE(text.contains(QLatin1String("has succeeded\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1String("Docs/a"))) << text.toStdString();
}
