// List files written for tar, read back by the real tar.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "QtPrinters.h"
#include "engine/CTarCommand.h"
#include "engine/CTarListWriter.h"
#include "engine/IBackup.h"

namespace {

// Names that tar's list reader would take as options, unquote, split or
// trim, or that its output escapes.
const QStringList& awkwardNames() {
    // Built once and handed out by reference, so the tests walk the same names in the same order.
    // The restore test picks by index and the exclude test deals names out in turn, so inserting
    // or moving an entry changes which names each of them covers.
    static const QStringList names = {
        QStringLiteral("a b"),
        QStringLiteral("q\"d"),
        QStringLiteral("b\\s"),
        QStringLiteral("n\nl"),
        QStringLiteral("d$x"),
        QStringLiteral("ap'x"),
        QStringLiteral("st*r"),
        QStringLiteral("x?"),
        QStringLiteral("-lead"),
        QStringLiteral("--add-file=x"),
        QStringLiteral("-C"),
        QStringLiteral(" sp"),
        QStringLiteral("sp "),
        QStringLiteral("t\tb"),
        QString::fromUtf8("caf\xC3\xA9"),
        QStringLiteral("b\\?"),
        QStringLiteral("q\\\""),
        QStringLiteral("bs\\"),
        QStringLiteral("ctl\x01"),
        QStringLiteral("~h"),
        QStringLiteral("#c"),
        QStringLiteral("*"),
        QStringLiteral("back`tick"),
        QStringLiteral("cr\r"),
        QStringLiteral("\\"),
    };
    return names;
}

// The member names of long verbose lines: after mode, owner/group, size,
// date and time, the one blank after the time, and the blanks tar pads
// each time stamp with to the widest it has printed so far (the POSIX
// format of archives with extended attributes keeps fractions of seconds).
QStringList memberNames(const QStringList& lines) {
    // Lines must come in the order tar printed them, from one run, because the padding of a line
    // depends on the widest stamp before it. Example: after a stamp of 29 characters (with nine
    // digits of fraction), one of 19 is followed by 10 blanks of padding and then the one
    // separating blank.
    QStringList names;
    qsizetype widest = 0;
    for (const QString& line : lines) {
        qsizetype pos = 0;
        qsizetype dateStart = 0;
        for (int field = 0; field < 5; ++field) {
            while (pos < line.size() && line.at(pos) == QLatin1Char(' '))
                ++pos;
            // The fields count from 0, so 3 is the date and 4 the time. The stamp's width runs
            // from the start of the date to the end of the time, with the blank between them.
            if (field == 3)
                dateStart = pos;
            while (pos < line.size() && line.at(pos) != QLatin1Char(' '))
                ++pos;
        }
        const qsizetype width = pos - dateStart;
        widest = std::max(widest, width);
        pos += 1;
        // Skips no more blanks than the padding can account for, since a further one belongs to
        // the name. With equal widths nothing is skipped here, and " sp" keeps its leading blank.
        for (qsizetype pad = widest - width; pad > 0 && pos < line.size() && line.at(pos) == QLatin1Char(' '); --pad)
            ++pos;
        // A line with fewer than five fields leaves the position past its end, where mid() gives
        // an empty string.
        names.append(line.mid(pos));
    }
    return names;
}

// Each test writes real list files into a temporary folder, runs tar on them through the backup's
// task queue and compares what the recorder caught with the names put in. The usual order is
// makeFile, writeList, runTask, then tarLines, which has to be called after each task to keep the
// output of one run apart from the next.
class CTarListWriterTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test works without its
        // folder.
        ASSERT_TRUE(m_work.isValid());
        m_pRecorder = new CRecordingBackup(QStringLiteral("Lists"));
        m_backup = addToRegistry(m_pRecorder);
        // This counter is a static of CBackup and outlives a test, so it is set here to give each
        // test the same start.
        CBackup::m_nTarRunning = 1;
    }

    // The callback fills the list through the writer while the stream is open. The path is
    // returned after the stream is closed, so tar finds the complete text and not one still partly
    // in the stdio buffer.
    template <class Fn>
    QString writeList(const QString& name, Fn fill) {
        const QString path = m_work.filePath(name);
        std::FILE* stream = std::fopen(QFile::encodeName(path).constData(), "w");
        EXPECT_NE(stream, nullptr);
        CTarListWriter writer(stream);
        fill(writer);
        EXPECT_TRUE(writer.isOk());
        // The writer is still alive here and is destroyed on return, so its destructor must not
        // use the stream.
        std::fclose(stream);
        return path;
    }

    // The ASSERT leaves this helper alone, not the calling test, which goes on after the recorded
    // failure. The content reaches the disk when the QFile is destroyed at the end.
    static void makeFile(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
    }

    // Takes the lines recorded since the last call and clears the recorder. A line with the tool
    // prefix is a diagnostic, so calls that ignore the result still check that the task ran
    // without one.
    QStringList tarLines() {
        QStringList lines = m_pRecorder->allLines();
        m_pRecorder->m_aCalls.clear();
        for (const QString& line : lines)
            EXPECT_FALSE(line.startsWith(registryToolPrefix())) << line.toStdString();
        return lines;
    }

    QTemporaryDir m_work;
    CRecordingBackup* m_pRecorder = nullptr;
    CObjPointer<CBackup> m_backup;
};

TEST_F(CTarListWriterTest, FoldersAndNamesReachTarUnchanged) {
    // Each name is a folder of its own (the "-C" line) holding a file of
    // that name (the name line), below a folder with a quote and a backslash.
    const QString root = m_work.filePath(QStringLiteral("root \"x\\"));
    // The content is the name itself, so a file restored under another file's name shows up when
    // it is read back.
    for (const QString& name : awkwardNames())
        makeFile(root + QLatin1Char('/') + name + QLatin1Char('/') + name, name.toUtf8());
    const QString list = writeList(QStringLiteral("list"), [&](CTarListWriter& writer) {
        for (const QString& name : awkwardNames())
            EXPECT_TRUE(writer.writePath(root + QLatin1Char('/') + name + QLatin1Char('/') + name));
        // The count covers the name lines; the "-C" line written before each name is not included.
        EXPECT_EQ(writer.namesWritten(), awkwardNames().size());
    });
    const QString archive = m_work.filePath(QStringLiteral("fulln.tar"));
    ASSERT_TRUE(
        runTask(*m_backup, CTarCommand::build(archive, compressionNone, list, QString(), 0), CBackupTaskDesc::opBuild));
    // Drops the build's own lines, which would otherwise be mixed with those of the listing below.
    tarLines();
    // The listing's time stamps have one width (a build's may carry
    // fractions of varying width), so the name follows after one blank.
    ASSERT_TRUE(runTask(*m_backup, CTarCommand::listing(archive, false), CBackupTaskDesc::opRetrieve));
    QStringList members = memberNames(tarLines());
    QStringList expected = awkwardNames();
    // Sorting takes the archive's order out of the comparison, while a missing or doubled name
    // still makes the lists differ.
    members.sort();
    expected.sort();
    EXPECT_EQ(members, expected);

    // Extract a selection into a folder with an awkward name: the folder
    // line and the member names of a restore list.
    const QString target = m_work.filePath(QStringLiteral("out -C \"here\\"));
    QDir().mkpath(target);
    // An entry "-C" always changes the folder: a member of that name
    // cannot be selected.
    QStringList selection{QStringLiteral("-C"), target};
    // Every second name is taken, so the rest prove that unselected members stay in the archive.
    // "-C" sits at index 10 and is passed over, which leaves 12 of the 25 names.
    for (qsizetype i = 0; i < awkwardNames().size(); i += 2) {
        if (awkwardNames().at(i) != QLatin1String("-C"))
            selection.append(awkwardNames().at(i));
    }
    const QString restoreList = writeList(
        QStringLiteral("restore"), [&](CTarListWriter& writer) { EXPECT_TRUE(writer.writeSelection(selection)); });
    ASSERT_TRUE(
        runTask(*m_backup, CTarCommand::restore(archive, restoreList, QString(), false), CBackupTaskDesc::opRestore));
    // The restore prints bare member names, without mode or date, so its lines need no
    // memberNames.
    QStringList restored = tarLines();
    // Drops the leading "-C" and the target folder, which are instructions to the writer and not
    // members.
    QStringList selected = selection.mid(2);
    restored.sort();
    selected.sort();
    EXPECT_EQ(restored, selected) << "member names are literal: \"*\" is only the member named \"*\"";
    for (const QString& name : selected) {
        QFile file(target + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(file.readAll(), name.toUtf8());
    }
    // The loop above finds files that are missing; this count finds extra ones, hidden entries
    // included.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), selected.size());
}

TEST_F(CTarListWriterTest, ExcludeLinesLeaveOutExactlyThoseMembers) {
    QStringList excluded;
    QStringList kept;
    // Names without an exclude line have to be kept. The others go to whichever side keeps the two
    // even: the first one goes to excluded (0 > 0 is false), and the next to kept (1 > 0). So
    // excluded is at most one ahead, and both lists get awkward names.
    for (const QString& name : awkwardNames()) {
        makeFile(m_work.filePath(QStringLiteral("tree/") + name), QByteArray());
        (CTarListWriter::excludeLine(QStringLiteral("tree/") + name).isNull() || excluded.size() > kept.size()
             ? kept
             : excluded)
            .append(name);
    }
    // The folder is listed as one name and tar descends into it, so its members are called
    // "tree/..." and the exclude lines need the same prefix.
    const QString list = writeList(QStringLiteral("list"),
                                   [&](CTarListWriter& w) { w.writePath(m_work.filePath(QStringLiteral("tree"))); });
    const QString exclude = writeList(QStringLiteral("exclude"), [&](CTarListWriter& w) {
        for (const QString& name : excluded)
            EXPECT_TRUE(w.writeExcludeName(QStringLiteral("tree/") + name));
    });
    const QString archive = m_work.filePath(QStringLiteral("fulln.tar"));
    ASSERT_TRUE(
        runTask(*m_backup, CTarCommand::build(archive, compressionNone, list, exclude, 0), CBackupTaskDesc::opBuild));
    tarLines();
    ASSERT_TRUE(runTask(*m_backup, CTarCommand::listing(archive, false), CBackupTaskDesc::opRetrieve));
    QStringList members;
    for (const QString& member : memberNames(tarLines())) {
        // The folder has a member line of its own, which is left out; mid(5) cuts "tree/" off the
        // others.
        if (member != QLatin1String("tree"))
            members.append(member.mid(5));
    }
    members.sort();
    kept.sort();
    EXPECT_EQ(members, kept);
}

TEST_F(CTarListWriterTest, NamesAnExcludeListCannotHoldAreRefused) {
    // Two of these end in white space, one contains a line end that would break it into two
    // patterns, and the last is a null string. A null result means refused.
    for (const QString& name : {QStringLiteral("sp "), QStringLiteral("tab\t"), QStringLiteral("n\nl"), QString()}) {
        EXPECT_TRUE(CTarListWriter::excludeLine(name).isNull()) << name.toStdString();
    }
    // A leading blank is kept, and "*" goes out without an escape.
    EXPECT_EQ(CTarListWriter::excludeLine(QStringLiteral(" lead*")), QByteArray(" lead*\n"));
}

TEST_F(CTarListWriterTest, ListLines) {
    EXPECT_EQ(CTarListWriter::directoryLine(QStringLiteral("/Users/u")), QByteArray("-C \"/Users/u\"\n"));
    // Inside the quotes of a folder line, a quote gets one backslash, a line end becomes the two
    // characters \n, and one backslash becomes four. In the name line below, one backslash becomes
    // two.
    EXPECT_EQ(CTarListWriter::directoryLine(QStringLiteral("/a\"b\\c\nd")),
              QByteArray("-C \"/a\\\"b\\\\\\\\c\\nd\"\n"));
    EXPECT_EQ(CTarListWriter::nameLine(QStringLiteral("Documents")), QByteArray("Documents\n"));
    EXPECT_EQ(CTarListWriter::nameLine(QStringLiteral("a\\b\nc")), QByteArray("a\\\\b\\nc\n"));
    // A line starting with "-" would be read as an option, so such a name is passed as the quoted
    // value of --add-file.
    EXPECT_EQ(CTarListWriter::nameLine(QStringLiteral("-v")), QByteArray("--add-file=\"-v\"\n"));
    EXPECT_EQ(CTarListWriter::nameLine(QString::fromUtf8("caf\xC3\xA9")), QByteArray("caf\xC3\xA9\n"));

    // A top-level item: its parent folder, then its name; "/" has none.
    QByteArray text;
    const QString path = m_work.filePath(QStringLiteral("lines"));
    writeList(QStringLiteral("lines"), [&](CTarListWriter& w) {
        w.writePath(QStringLiteral("/Users/u/Documents"));
        w.writePath(QStringLiteral("/"));
        w.writeAllMembers();
        // Counted are "Documents", "/" and "*".
        EXPECT_EQ(w.namesWritten(), 3);
    });
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("-C \"/Users/u\"\nDocuments\n/\n*\n"));
}

// The resource-fork restore names every member with "*" and runs with
// wildcards; without them tar would restore nothing.
TEST_F(CTarListWriterTest, AllMembersPatternRestoresEverything) {
    const QString staged = m_work.filePath(QStringLiteral("stage"));
    // Covers a plain file, a hidden one, a nested one and a deep one whose name starts with "-",
    // so "*" has to match below the top level as well.
    for (const char* name : {"a", ".hidden", "Docs/b.txt", "Docs/deep/-c"})
        makeFile(staged + QLatin1Char('/') + QLatin1String(name), name);
    const QString list = writeList(QStringLiteral("list"), [&](CTarListWriter& w) {
        w.writeDirectory(staged);
        // Only the top level is listed, as tar descends into "Docs" by itself. Without the Hidden
        // flag ".hidden" would be missing from the archive.
        for (const QString& entry : QDir(staged).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            w.writeName(entry);
    });
    const QString archive = m_work.filePath(QStringLiteral("zf_fulln.tar"));
    ASSERT_TRUE(runTask(*m_backup, CTarCommand::buildRsrcFork(archive, compressionNone, list, 0),
                        CBackupTaskDesc::opBuildRsrcFork));
    tarLines();

    const QString target = m_work.filePath(QStringLiteral("back"));
    QDir().mkpath(target);
    const QString restoreList = writeList(QStringLiteral("restore"), [&](CTarListWriter& w) {
        // The folder line has to come before the pattern, since "-C" applies to the entries after
        // it.
        w.writeDirectory(target);
        w.writeAllMembers();
    });
    ASSERT_TRUE(runTask(*m_backup, CTarCommand::restoreRsrcFork(archive, compressionNone, restoreList, false),
                        CBackupTaskDesc::opRestoreRsrcFork));
    tarLines();
    for (const char* name : {"a", ".hidden", "Docs/b.txt", "Docs/deep/-c"}) {
        QFile file(target + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(file.readAll(), QByteArray(name));
    }
}

}  // namespace
