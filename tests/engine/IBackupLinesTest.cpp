// The tar driver's queue and its lines, against real child processes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "QtPrinters.h"
#include "engine/CTarCommand.h"
#include "engine/CTarListWriter.h"
#include "engine/IBackup.h"

namespace {

using Op = CBackupTaskDesc;

// Runs child processes through the backup's task queue and checks what reaches the parser: how
// chunks become lines, when lines are handed over, and what the end of a task reports. Most tests
// script a child with steps such as "o:" for output, "e:" for standard error and "s:" for a pause,
// and runSteps waits until it has ended. The recorder then holds one entry per parser call, with
// its lines and the state of the queue. The calls add up over the runs of a test, so a test that
// runs several children clears them or looks at the last one. The final test checks the decoding
// of tar's escapes without a child.
class IBackupLinesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_pRecorder = new CRecordingBackup(QStringLiteral("Lines"));
        m_backup = addToRegistry(m_pRecorder);
    }

    // Runs the chunk writer as the backup's one task and waits for its end.
    void runSteps(const QStringList& steps, bool trace = false) {
        // The end of a task brings this counter down to 0, so it is set again before each run and
        // not once in SetUp.
        CBackup::m_nTarRunning = 1;
        // The fourth argument asks for the output to be collected; with false the recorder gets no
        // lines. The ASSERT leaves this helper alone, not the calling test.
        ASSERT_TRUE(runTask(*m_backup, chunkWriterTask(steps), Op::opRetrieve, true, trace));
    }

    CRecordingBackup* m_pRecorder = nullptr;
    CObjPointer<CBackup> m_backup;
};

// Each case: the child's planned output (pauses between chunks), then the
// lines handed over while it ran and those handed over at its end. The
// newest complete line is always held back until a further line is
// complete or the task ends.
struct LinesCase {
    const char* name;
    QStringList steps;
    // Lines that must have been handed over before the end. More may arrive early if chunks run
    // together, so the test looks for these and does not compare the whole list.
    QStringList whileRunning;
    QStringList atTheEnd;
};

TEST_F(IBackupLinesTest, JoinsChunksIntoLinesAndHoldsTheNewestBack) {
    // The pause gives the reader time to take one chunk before the next is written. In the first
    // case "a" is complete at once but held; "c" and its line end then complete "bc", which
    // releases "a", and "bc" itself waits for the end of the task.
    const QString pause = QStringLiteral("s:150");
    // Escapes pass through two stages. The C++ text "\\n" reaches the chunk writer as \n and is
    // printed as a line end, while "\\\\303" reaches it as \\303 and is printed as \303, the form
    // in which tar writes a byte and which the parser decodes.
    const std::vector<LinesCase> cases = {
        {"a, line end, b; then c, line end",
         {QStringLiteral("o:a\\nb"), pause, QStringLiteral("o:c\\n")},
         {QStringLiteral("a")},
         {QStringLiteral("bc")}},
        {"x; then a chunk that begins with a line end",
         {QStringLiteral("o:x"), pause, QStringLiteral("o:\\ny\\n")},
         {QStringLiteral("x")},
         {QStringLiteral("y")}},
        {"a chunk of one line end completes the line",
         {QStringLiteral("o:p"), pause, QStringLiteral("o:\\n"), pause, QStringLiteral("o:q\\n")},
         {QStringLiteral("p")},
         {QStringLiteral("q")}},
        {"a character split across two chunks",
         {QStringLiteral("o:caf\\xC3"), pause, QStringLiteral("o:\\xA9\\n"), pause, QStringLiteral("o:z\\n")},
         {QString::fromUtf8("café")},
         {QStringLiteral("z")}},
        {"standard error and output in the order written",
         {QStringLiteral("o:out 1\\n"), QStringLiteral("e:err 2\\n"), QStringLiteral("o:out 3\\n")},
         {},
         {QStringLiteral("out 1"), QStringLiteral("err 2"), QStringLiteral("out 3")}},
        {"the last line without a line end is decoded too",
         {QStringLiteral("o:one\\n"), pause, QStringLiteral("o:two\\\\303\\\\251")},
         {},
         {QStringLiteral("one"), QString::fromUtf8("twoé")}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one recorder, so the calls of the case before have to go first.
        m_pRecorder->m_aCalls.clear();
        runSteps(c.steps);
        QStringList running;
        QStringList atEnd;
        // A call made while the task was still queued brought its lines during the run; one with
        // nothing queued came at the end.
        for (const auto& call : m_pRecorder->m_aCalls)
            (call.queued != 0 ? running : atEnd) += call.lines;
        // Chunks that arrive together only move lines from the end to the run.
        EXPECT_EQ(running + atEnd, c.whileRunning + c.atTheEnd);
        for (const QString& line : c.whileRunning)
            EXPECT_TRUE(running.contains(line)) << line.toStdString();
        // However the chunks arrive, the newest line is held back, so the last expected line has
        // to come with the end. The size check keeps last() off an empty list.
        EXPECT_EQ(atEnd.size() >= 1 ? atEnd.last() : QString(), c.atTheEnd.last());
        // Lines handed to the parser are taken out of the tar log, so nothing is left for the next
        // task.
        EXPECT_TRUE(m_backup->m_pIBackup->getTarLog().isEmpty());
    }
}

TEST_F(IBackupLinesTest, AChildThatPrintsNothingStillEndsItsTask) {
    runSteps({});
    // Fatal, because front() below needs a call to look at.
    ASSERT_EQ(m_pRecorder->m_aCalls.size(), 1u);
    EXPECT_TRUE(m_pRecorder->m_aCalls.front().lines.isEmpty());
    EXPECT_EQ(m_pRecorder->m_aCalls.front().operation, Op::opRetrieve);
    EXPECT_EQ(CBackup::m_nTarRunning, 0) << "the end of the task was reported";
}

TEST_F(IBackupLinesTest, EachTaskStartsTheParserAfresh) {
    m_backup->m_nTarStampWidth = 29;  // learnt from an earlier task's lines
    // The same operation as the task that follows, so the reset can't come from a change of
    // operation but has to come from the start of a task.
    m_backup->m_nTarLogOperation = Op::opRetrieve;
    runSteps({QStringLiteral("o:a\\n")});
    EXPECT_EQ(m_backup->m_nTarStampWidth, 0);
}

TEST_F(IBackupLinesTest, AToolThatCannotStartFailsItsTaskAndTheQueueGoesOn) {
    registry.m_sTarTool = m_home.path() + QStringLiteral("/no-tar-here");
    CBackup::m_nTarRunning = 1;
    // Queued without waiting. The task below can finish only if the queue moves on after the
    // failed start, and the archive's path doesn't matter because no tool gets to open it.
    m_backup->m_pIBackup->startTar(CTarCommand::listing(QStringLiteral("/x/fulln.tar"), false), true, false,
                                   Op::opRetrieve);
    ASSERT_TRUE(runTask(*m_backup, chunkWriterTask({QStringLiteral("o:next\\n")}), Op::opRestore));
    ASSERT_EQ(m_pRecorder->allLines().size(), 2);
    EXPECT_TRUE(m_pRecorder->allLines().first().startsWith(registryToolPrefix()))
        << "a diagnostic of the tool: the task counts as failed";
    EXPECT_EQ(m_pRecorder->allLines().last(), QStringLiteral("next"));
}

TEST_F(IBackupLinesTest, TraceCopiesTheRawOutputIntoTheLog) {
    runSteps({QStringLiteral("o:raw\\\\303\\\\251\\n"), QStringLiteral("s:50"), QStringLiteral("o:next\\n")}, true);
    // The log keeps the escapes as the child printed them, whereas the parser's lines are decoded.
    EXPECT_EQ(tracedText(), QStringLiteral("raw\\303\\251\nnext\n"));
    EXPECT_FALSE(m_pRecorder->m_aCalls.back().logDiagnostics) << "traced output is not logged twice";
    // Emptied so that the check below sees the second run alone.
    m_status.m_aLog.clear();
    runSteps({QStringLiteral("o:quiet\\n")}, false);
    // The streamed message is evaluated only when the check fails, so first() is not called on an
    // empty log.
    EXPECT_TRUE(m_status.m_aLog.isEmpty()) << m_status.m_aLog.first().text.toStdString();
    EXPECT_TRUE(m_pRecorder->m_aCalls.back().logDiagnostics);
}

TEST_F(IBackupLinesTest, OutputIsNotCollectedWhenTheTaskSaysSo) {
    ASSERT_TRUE(runTask(*m_backup, chunkWriterTask({QStringLiteral("o:a\\nb\\nc\\n")}), Op::opRestore, false));
    EXPECT_TRUE(m_pRecorder->allLines().isEmpty());
}

TEST_F(IBackupLinesTest, AFloodIsParsedAsItComesWithBoundedMemory) {
    // Has the recorder count the lines and check their order, so that it does not itself store
    // 300000 of them.
    m_pRecorder->m_bCountOnly = true;
    const int lines = 300000;
    runSteps({QStringLiteral("f:%1").arg(lines)});
    EXPECT_EQ(m_pRecorder->m_iLinesSeen, lines);
    EXPECT_TRUE(m_pRecorder->m_bInOrder);
    // The tar log never holds more than the lines of a chunk or so, not
    // the whole output.
    RecordProperty("largest_tar_log", int(m_pRecorder->m_iLargestLog));
    RecordProperty("parser_calls", int(m_pRecorder->m_aCalls.size()));
    // The limit is 30000 lines, a tenth of the output. A parser that waited for the end of the
    // task would hold them all and be called once, which this check and the next both catch.
    EXPECT_LT(m_pRecorder->m_iLargestLog, lines / 10);
    EXPECT_GT(m_pRecorder->m_aCalls.size(), 10u);
}

TEST_F(IBackupLinesTest, TarNamesArriveDecoded) {
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("src"));
    QDir().mkpath(source + QString::fromUtf8("/caf\xC3\xA9 dir"));
    QFile file(source + QString::fromUtf8("/caf\xC3\xA9 dir/back\\slash\ttab"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString list = work.filePath(QStringLiteral("list"));
    std::FILE* stream = std::fopen(QFile::encodeName(list).constData(), "w");
    ASSERT_NE(stream, nullptr);
    CTarListWriter writer(stream);
    writer.writePath(source);
    // Closed before the task starts, so that tar reads the complete list and not what has left the
    // buffer so far.
    std::fclose(stream);

    CBackup::m_nTarRunning = 1;
    ASSERT_TRUE(runTask(*m_backup,
                        CTarCommand::build(work.filePath(QStringLiteral("a.tar")), compressionNone, list, QString(), 0),
                        Op::opBuild));
    const QStringList lines = m_pRecorder->allLines();
    // One line each for the folder, its subfolder and the file. Each level has a single entry, so
    // the order is fixed, and the fatal check protects the at() calls below.
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    // Long lines: the name after the date and the time to the second,
    // directories without "/".
    const QRegularExpression stamp(QStringLiteral(" \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(stamp)) << line.toStdString();
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(" src"))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).endsWith(QString::fromUtf8(" src/caf\xC3\xA9 dir"))) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(2).endsWith(QString::fromUtf8(" src/caf\xC3\xA9 dir/back\\slash\ttab")))
        << lines.at(2).toStdString();
    EXPECT_EQ(m_pRecorder->m_aCalls.back().operation, Op::opBuild);
}

// unescapeBackslashedUTF8String, case by case.
TEST(UnescapeTest, DecodesTarEscapes) {
    struct Case {
        QString in;
        QString out;
    };
    // Two limits to keep: a string of 3 characters or fewer keeps its slash ("ab/") while one of 4
    // loses it ("dir/"), and an escaped zero byte turns into "?" so that no NUL ends up in a name.
    const std::vector<Case> cases = {
        {QStringLiteral("caf\\303\\251"), QString::fromUtf8("café")},
        {QStringLiteral("a\\000b"), QStringLiteral("a?b")},
        {QStringLiteral("a\\qb"), QStringLiteral("a\\qb")},           // a backslash before another letter stays
        {QStringLiteral("a\\rb c\\ d"), QStringLiteral("a\rb c d")},  // \r and a blank
        {QStringLiteral("back\\\\slash"), QStringLiteral("back\\slash")},
        {QStringLiteral("new\\nline\\ttab\\a\\b\\f\\v"), QStringLiteral("new\nline\ttab\a\b\f\v")},
        {QStringLiteral("it\\'s"), QStringLiteral("it's")},
        {QStringLiteral("dir/"), QStringLiteral("dir")},  // trailing slashes go
        {QStringLiteral("dir///"), QStringLiteral("dir")},
        {QStringLiteral("a name /"), QStringLiteral("a name /")},  // a lone slash after a blank stays
        {QStringLiteral("ab/"), QStringLiteral("ab/")},            // 3 characters or fewer: unchanged
        {QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("\\\\"), QStringLiteral("\\")},  // ... unless they hold an escape
        {QStringLiteral("\\t"), QStringLiteral("\t")},
        {QStringLiteral("bad\\377x"), QStringLiteral("bad\\377x")},   // not UTF-8: stays escaped
        {QString::fromUtf8("中文字/"), QString::fromUtf8("中文字")},  // already Unicode: kept
        {QStringLiteral("end\\"), QStringLiteral("end\\")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unescapeBackslashedUTF8String(c.in), c.out) << c.in.toStdString();
    // Checked apart from the table, because comparing QStrings treats a null string and an empty
    // one as equal.
    EXPECT_TRUE(unescapeBackslashedUTF8String(QString()).isNull());
}

}  // namespace
