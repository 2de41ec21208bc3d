// The process runner against real child processes.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "EngineTestSupport.h"
#include "QtPrinters.h"
#include "engine/ITaskWrapper.h"

namespace {

// Records the callbacks in order. With m_bAcknowledge set it answers every
// piece of output with a line on the child's standard input, so a child
// that waits for it ("w") writes its next piece only after the last one
// has arrived: the pieces are then exactly the planned chunks.
class CRecordingController final : public ITaskWrapperController {
public:
    void processStarted() override {
        m_aEvents.append(QStringLiteral("started"));
        // Taken inside the callback, because the test wants the state at that moment and not after
        // the launch.
        m_bRunningAtStart = m_pRunner && m_pRunner->isRunning();
    }
    void appendOutput(const QString& output) override {
        m_aEvents.append(QStringLiteral("output"));
        // The piece is stored before the answer goes out, since the answer lets the child write
        // its next one.
        m_aChunks.append(output);
        if (m_bAcknowledge && m_pRunner)
            m_pRunner->sendStdMessage(QStringLiteral("go\n"));
    }
    void processFinished() override {
        m_aEvents.append(QStringLiteral("finished"));
        ++m_iFinished;
    }
    QString text() const { return m_aChunks.join(QString()); }

    ITaskWrapper* m_pRunner = nullptr;
    bool m_bAcknowledge = false;
    // Starts as true, so a processStarted that never came would fail the check for false.
    bool m_bRunningAtStart = true;
    QStringList m_aEvents;
    QStringList m_aChunks;
    int m_iFinished = 0;
};

class ITaskWrapperTest : public ::testing::Test {
protected:
    void run(const QStringList& steps) {
        m_pRunner = std::make_unique<ITaskWrapper>(&m_controller, chunkWriterTask(steps));
        // The controller needs the runner before the start, because its callbacks use the pointer
        // to query it and to answer output.
        m_controller.m_pRunner = m_pRunner.get();
        m_pRunner->startProcess();
        // The callbacks arrive through the event loop, so it has to be spun until the end is
        // reported.
        ASSERT_TRUE(spinUntil([&] { return m_controller.m_iFinished > 0; }));
    }

    // Declared before the runner and therefore destroyed after it: a runner that stops its child
    // while being destroyed still has a controller to report to.
    CRecordingController m_controller;
    std::unique_ptr<ITaskWrapper> m_pRunner;
};

TEST_F(ITaskWrapperTest, CallbacksComeInOrderAndTheEndOnce) {
    run({QStringLiteral("o:one\\n"), QStringLiteral("s:50"), QStringLiteral("o:two\\n")});
    EXPECT_EQ(m_controller.m_aEvents.first(), QStringLiteral("started"));
    EXPECT_EQ(m_controller.m_aEvents.last(), QStringLiteral("finished"));
    EXPECT_FALSE(m_controller.m_bRunningAtStart) << "processStarted comes before the launch";
    EXPECT_EQ(m_controller.text(), QStringLiteral("one\ntwo\n"));
    // Lets late events come in, so that a second report of the end would be counted.
    settleEventLoop();
    EXPECT_EQ(m_controller.m_iFinished, 1);
    EXPECT_FALSE(m_pRunner->isRunning());
    m_pRunner->stopProcess();
    EXPECT_EQ(m_controller.m_iFinished, 1) << "a stop after the end reports nothing more";
}

TEST_F(ITaskWrapperTest, AChildThatPrintsNothingOnlyEnds) {
    run({});
    EXPECT_EQ(m_controller.m_aEvents, (QStringList{QStringLiteral("started"), QStringLiteral("finished")}));
}

TEST_F(ITaskWrapperTest, ACharacterSplitAcrossTwoChunksIsKept) {
    // "é" is C3 A9, the emoji F0 9F 98 80: each is cut by a chunk boundary.
    m_controller.m_bAcknowledge = true;
    // The first piece ends in C3, which is held back, leaving "caf". The second brings A9, a space
    // and F0, giving "é " with F0 held back. The third completes the emoji with 9F 98 80.
    run({QStringLiteral("o:caf\\xC3"), QStringLiteral("w"), QStringLiteral("o:\\xA9 \\xF0"), QStringLiteral("w"),
         QStringLiteral("o:\\x9F\\x98\\x80!\\n")});
    EXPECT_EQ(m_controller.text(), QString::fromUtf8("café \xF0\x9F\x98\x80!\n"));
    // No piece ends inside a character.
    for (const QString& chunk : m_controller.m_aChunks)
        EXPECT_FALSE(chunk.contains(QChar::ReplacementCharacter)) << chunk.toStdString();
    EXPECT_EQ(m_controller.m_aChunks.first(), QStringLiteral("caf"));
}

TEST_F(ITaskWrapperTest, StandardErrorAndOutputArriveInTheOrderWritten) {
    // Two separate pipes would not tell which stream was written first, so this order holds only
    // if both share one channel.
    run({QStringLiteral("o:out 1\\n"), QStringLiteral("e:err 2\\n"), QStringLiteral("o:out 3\\n"),
         QStringLiteral("e:err 4\\n"), QStringLiteral("o:out 5\\n")});
    EXPECT_EQ(m_controller.text(), QStringLiteral("out 1\nerr 2\nout 3\nerr 4\nout 5\n"));
}

TEST_F(ITaskWrapperTest, BytesThatAreNotUtf8AreShownNotDropped) {
    // One bad byte must not cost the rest of its chunk; output that ends
    // inside a character shows that character as unreadable.
    run({QStringLiteral("o:ab\\xFFcd\\nx\\xC3")});
    // FF can never occur in UTF-8 and turns into one replacement character, with "cd" kept after
    // it. The final C3 waits for a second byte that never comes and is shown only when the output
    // ends.
    EXPECT_EQ(m_controller.text(), QStringLiteral("ab") + QChar::ReplacementCharacter + QStringLiteral("cd\nx") +
                                       QChar::ReplacementCharacter);
}

TEST_F(ITaskWrapperTest, MessagesReachStandardInput) {
    m_pRunner = std::make_unique<ITaskWrapper>(&m_controller, chunkWriterTask({QStringLiteral("r")}));
    m_controller.m_pRunner = m_pRunner.get();
    m_pRunner->sendStdMessage(QStringLiteral("early\n"));  // no child yet: nothing written
    m_pRunner->startProcess();
    // A null message must add nothing. The child echoes what it reads, so a kept "early" would
    // show up in the text compared below.
    m_pRunner->sendStdMessage(QString());
    m_pRunner->sendStdMessage(QString::fromUtf8("hé\n"));
    ASSERT_TRUE(spinUntil([&] { return m_controller.m_iFinished > 0; }));
    EXPECT_EQ(m_controller.text(), QString::fromUtf8("got:hé\n"));
}

TEST_F(ITaskWrapperTest, StopTerminatesDrainsAndReportsOnce) {
    QTemporaryDir folder;
    const QString written = folder.filePath(QStringLiteral("written"));
    // The child prints, then makes the marker file, then stays alive. Once the marker exists, the
    // output is known to be written.
    m_pRunner = std::make_unique<ITaskWrapper>(
        &m_controller,
        chunkWriterTask({QStringLiteral("o:before\\n"), QStringLiteral("m:") + written, QStringLiteral("h")}));
    m_controller.m_pRunner = m_pRunner.get();
    m_pRunner->stopProcess();
    EXPECT_TRUE(m_controller.m_aEvents.isEmpty()) << "a runner that never started does nothing";

    m_pRunner->startProcess();
    ASSERT_TRUE(spinUntil([&] { return m_pRunner->isRunning(); }));
    // Wait without reading: the output stays in the pipe for the stop to drain.
    for (int i = 0; i < 3000 && !QFileInfo::exists(written); ++i)
        QThread::msleep(10);
    // The loop before this waits up to 3000 times 10 ms, or 30 seconds, without running the event
    // loop.
    ASSERT_TRUE(QFileInfo::exists(written));
    // Noted while the child runs, to look for this very process after the stop.
    const qint64 pid = m_pRunner->processId();
    ASSERT_TRUE(childProcesses().contains(pid));
    m_pRunner->stopProcess();
    EXPECT_FALSE(m_pRunner->isRunning());
    // Checked without spinning the event loop: the stop itself has to deliver the remaining output
    // and the end before it returns.
    EXPECT_EQ(m_controller.m_iFinished, 1);
    EXPECT_EQ(m_controller.text(), QStringLiteral("before\n")) << "output written before the stop is delivered";
    m_pRunner->stopProcess();
    settleEventLoop();
    EXPECT_EQ(m_controller.m_iFinished, 1);
    EXPECT_FALSE(childProcesses().contains(pid));
    // A child that has ended but was not waited for keeps its /proc entry, so this also proves
    // that it was reaped.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
}

TEST_F(ITaskWrapperTest, DestroyingARunnerStopsItsChild) {
    m_pRunner = std::make_unique<ITaskWrapper>(&m_controller, chunkWriterTask({QStringLiteral("h")}));
    m_pRunner->startProcess();
    ASSERT_TRUE(spinUntil([&] { return m_pRunner->isRunning(); }));
    const qint64 pid = m_pRunner->processId();
    // The destructor has to end the child and report it before it returns, as nothing spins the
    // event loop afterwards.
    m_pRunner.reset();
    EXPECT_EQ(m_controller.m_iFinished, 1);
    EXPECT_FALSE(childProcesses().contains(pid));
}

TEST_F(ITaskWrapperTest, AProgramThatCannotStartEndsWithADiagnostic) {
    const QString missing = QDir::tempPath() + QStringLiteral("/no-such-tool-for-vk");
    m_pRunner = std::make_unique<ITaskWrapper>(&m_controller, QStringList{missing, QStringLiteral("-cvf")});
    m_pRunner->startProcess();
    ASSERT_TRUE(spinUntil([&] { return m_controller.m_iFinished > 0; }));
    // The failure arrives as ordinary output, a line of the form "program: reason", followed by
    // the usual single end.
    EXPECT_TRUE(m_controller.text().startsWith(missing + QStringLiteral(": "))) << m_controller.text().toStdString();
    EXPECT_TRUE(m_controller.text().endsWith(QLatin1Char('\n')));
    settleEventLoop();
    EXPECT_EQ(m_controller.m_iFinished, 1);
}

// The mask is the child's alone: set between fork and exec, it never
// changes the application's own, which the next child without one keeps.
TEST_F(ITaskWrapperTest, ACreationMaskIsTheChildsAlone) {
    // Fixes a known mask for the comparison and keeps the old one to put back at the end.
    const mode_t own = ::umask(022);
    struct Case {
        int mask;
        const char* shown;
    };
    // A mask of -1 means none is set, so that child inherits the application's 022 and prints
    // "0022".
    for (const Case& c : {Case{077, "0077"}, Case{027, "0027"}, Case{-1, "0022"}}) {
        CRecordingController controller;
        ITaskWrapper runner(&controller, {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("umask")});
        runner.setCreationMask(c.mask);
        runner.startProcess();
        ASSERT_TRUE(spinUntil([&] { return controller.m_iFinished > 0; }));
        EXPECT_EQ(controller.text(), QString::fromLatin1(c.shown) + QLatin1Char('\n')) << c.mask;
        // umask can only be read by setting it, so the check sets 022 again and compares the value
        // it returns.
        EXPECT_EQ(::umask(022), mode_t(022)) << "the application's mask is unchanged";
    }
    ::umask(own);
}

}  // namespace
