/*
 * Runs isoinfo, bsdtar and xorriso on a disc image and turns their printed text into a CIsoReport,
 * which is then judged separately. readIso fills the report through runTool and regular
 * expressions, and brings the names from bsdtar and xorriso into one form, so that
 * backupDiscProblems can compare the two lists directly. A tool that fails raises no error: its
 * fields keep their false or empty defaults, and the judgement reports them. Extraction goes
 * through bsdtar as well, with isoContents reading the extracted files into memory before its
 * temporary folder disappears.
 */
#include "DiscTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

namespace {

struct CToolRun {
    // Stays -1 if the tool cannot be started, does not finish within 120000 ms, or crashes.
    int rc = -1;
    QString out;
};

CToolRun runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Puts both output channels into one text, so a caller need not know on which of them a tool
    // prints a line.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CToolRun run;
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return run;
    run.out = QString::fromUtf8(process.readAll());
    run.rc = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// bsdtar lists a backslash as "\\\\" and unprintable bytes as octal "\\ooo".
QString unescapeListing(const QString& name) {
    // Works on bytes, because one character may be spread over several escapes: \303\251 becomes
    // the bytes C3 and A9, and these give "é" only when decoded together at the end.
    QByteArray in = name.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // The doubled backslash has to be tested first and skipped as a pair; otherwise its second
        // half could be taken for the start of an octal escape.
        if (in.at(i) == '\\' && i + 1 < in.size() && in.at(i + 1) == '\\') {
            out.append('\\');
            ++i;
        } else if (in.at(i) == '\\' && i + 3 < in.size() && in.at(i + 1) >= '0' && in.at(i + 1) <= '3') {
            // A first digit from 0 to 3 keeps the value within a byte, as octal 377 is 255. The
            // loop's own step passes the backslash and the next line the three digits.
            out.append(char(in.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
        } else {
            out.append(in.at(i));
        }
    }
    return QString::fromUtf8(out);
}

}  // namespace

bool extractIso(const QString& iso, const QString& folder) {
    return runTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), iso, QStringLiteral("-C"), folder}).rc == 0;
}

// The map is empty both for an image that cannot be extracted and for one without files; a file
// that cannot be opened is left out.
QMap<QString, QByteArray> isoContents(const QString& iso) {
    QMap<QString, QByteArray> files;
    QTemporaryDir folder;
    if (!folder.isValid() || !extractIso(iso, folder.path()))
        return files;
    QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Cutting the folder's length plus one also removes the slash: below /tmp/x, the path
        // /tmp/x/a/b.txt becomes a/b.txt.
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path.mid(folder.path().size() + 1), file.readAll());
    }
    return files;
}

CIsoReport readIso(const QString& iso) {
    CIsoReport report;
    const CToolRun info = runTool(QStringLiteral("isoinfo"), {QStringLiteral("-d"), QStringLiteral("-i"), iso});
    static const QRegularExpression volume(QStringLiteral("^Volume id: (.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = volume.match(info.out);
    if (m.hasMatch())
        report.volumeId = m.captured(1).trimmed();
    report.joliet = info.out.contains(QRegularExpression(QStringLiteral("Joliet with UCS level \\d found")));
    report.rockRidge = info.out.contains(QRegularExpression(QStringLiteral("Rock Ridge signatures version \\d found")));

    // -no_rc has to come first to keep start-up files from changing the result, and the fixed
    // character set makes names independent of the locale.
    const QStringList xorriso{QStringLiteral("-no_rc"), QStringLiteral("-local_charset"), QStringLiteral("UTF-8")};
    const CToolRun area =
        runTool(QStringLiteral("xorriso"),
                xorriso + QStringList{QStringLiteral("-indev"), QStringLiteral("stdio:") + iso,
                                      QStringLiteral("-report_system_area"), QStringLiteral("plain")});
    report.hfsPlus = area.out.contains(QLatin1String("HFSPLUS_Hybrid"));
    const CToolRun md5 =
        runTool(QStringLiteral("xorriso"),
                xorriso + QStringList{QStringLiteral("-md5"), QStringLiteral("on"), QStringLiteral("-indev"),
                                      QStringLiteral("stdio:") + iso, QStringLiteral("-check_md5_r"),
                                      QStringLiteral("SORRY"), QStringLiteral("/"), QStringLiteral("--")});
    // Both the exit code and the sentence are required, so a run that ended without comparing
    // anything does not pass.
    report.md5Match = md5.rc == 0 && md5.out.contains(QLatin1String("File contents and their MD5 checksums match."));

    // bsdtar's long listing: the lines of regular files begin with "-".
    const CToolRun listed = runTool(QStringLiteral("bsdtar"), {QStringLiteral("-tvf"), iso});
    // Skips mode, links, owner, group, size and the three date fields. A single blank is taken
    // before the name, so blanks at its start or inside it are kept.
    static const QRegularExpression file(
        QStringLiteral("^-\\S+\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\d+\\s+\\S+\\s+\\d+\\s+\\S+\\s(.*)$"),
        QRegularExpression::MultilineOption);
    auto files = file.globalMatch(listed.out);
    while (files.hasNext()) {
        QString name = unescapeListing(files.next().captured(1));
        // Brings "./a" to "a", the form in which xorriso's paths are stored once their leading
        // slash is cut.
        if (name.startsWith(QLatin1String("./")))
            name = name.mid(2);
        report.files.append(name);
    }
    // Each tool lists in an order of its own; sorting both lists lets a plain comparison decide
    // whether they name the same files.
    std::sort(report.files.begin(), report.files.end());
    static const QRegularExpression entry(
        QStringLiteral("^([-dlpcbs]\\S{9})\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\d+\\s+\\S+\\s+\\d+\\s+\\S+\\s(.*)$"),
        QRegularExpression::MultilineOption);
    auto entries = entry.globalMatch(listed.out);
    while (entries.hasNext()) {
        const QRegularExpressionMatch m = entries.next();
        QString name = unescapeListing(m.captured(2));
        // The root is listed as "." and not "./", so it keeps that key and its mode is checked
        // too.
        if (name.startsWith(QLatin1String("./")))
            name = name.mid(2);
        report.modes.insert(name, m.captured(1));
    }
    // -pkt_output puts the channel before each line, which lets the pattern below pick the result
    // lines, marked R, out of the merged output.
    const CToolRun found =
        runTool(QStringLiteral("xorriso"),
                xorriso + QStringList{QStringLiteral("-pkt_output"), QStringLiteral("on"), QStringLiteral("-indev"),
                                      QStringLiteral("stdio:") + iso, QStringLiteral("-find"), QStringLiteral("/"),
                                      QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("--")});
    static const QRegularExpression result(QStringLiteral("^R:1: '/(.*)'$"), QRegularExpression::MultilineOption);
    auto it = result.globalMatch(found.out);
    // xorriso quotes a name in apostrophes and an apostrophe in it as '"'"'.
    while (it.hasNext())
        report.xorrisoFiles.append(it.next().captured(1).replace(QStringLiteral("'\"'\"'"), QStringLiteral("'")));
    std::sort(report.xorrisoFiles.begin(), report.xorrisoFiles.end());
    return report;
}

// Goes through all the checks instead of stopping at the first, so one failed test shows
// everything that is wrong with the image.
QString backupDiscProblems(const CIsoReport& report) {
    QStringList problems;
    if (report.volumeId != QLatin1String("Backup Disc"))
        problems << QStringLiteral("volume \"%1\"").arg(report.volumeId);
    if (!report.rockRidge)
        problems << QStringLiteral("no Rock Ridge");
    if (!report.joliet)
        problems << QStringLiteral("no Joliet");
    if (!report.hfsPlus)
        problems << QStringLiteral("no HFS+");
    if (!report.md5Match)
        problems << QStringLiteral("MD5 sums do not match");
    // Both texts are put in by one call of arg, so a file name containing %2 is not mistaken for a
    // placeholder.
    if (report.files != report.xorrisoFiles)
        problems << QStringLiteral("bsdtar reads %1, xorriso %2")
                        .arg(report.files.join(QLatin1Char(' ')), report.xorrisoFiles.join(QLatin1Char(' ')));
    // If bsdtar fails, there are no modes and the loop below has nothing to object to; an empty
    // map is therefore a problem in itself.
    if (report.modes.isEmpty())
        problems << QStringLiteral("no modes listed");
    for (auto it = report.modes.begin(); it != report.modes.end(); ++it) {
        const bool folder = it.value().startsWith(QLatin1Char('d'));
        // An entry that is neither folder nor plain file, such as a link, is measured against the
        // file mode and reported, since its first letter differs.
        if (it.value() != (folder ? QLatin1String("dr-xr-xr-x") : QLatin1String("-r--r--r--")))
            problems << QStringLiteral("%1 has mode %2").arg(it.key(), it.value());
    }
    return problems.join(QStringLiteral("; "));
}

QStringList discBuildFoldersOf(const QStringList& names) {
    QStringList found;
    // entryList gives bare names, so /tmp is put in front again below. A folder is listed once for
    // each of the names found in it.
    for (const QString& folder : QDir(QStringLiteral("/tmp")).entryList({QStringLiteral("vk-disc-*")}, QDir::Dirs)) {
        for (const QString& name : names) {
            if (QFileInfo(QStringLiteral("/tmp/%1/%2").arg(folder, name)).isDir())
                found << folder;
        }
    }
    return found;
}
