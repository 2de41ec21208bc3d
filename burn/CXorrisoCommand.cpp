/*
 * Builds the argument lists for the xorriso runs of a burn job and extracts figures, progress and
 * errors from what they print. Each list starts with base(), then names the device, then says what
 * to do there; xorriso works through it in order, so the order of the appended parts matters.
 * measure and burn share one description of the disc's tree and differ in how they end: one drops
 * the pending image, the other commits it. The reading functions expect lines already stripped by
 * packetText, as several of their patterns are anchored to the start of the text.
 */
#include "burn/CXorrisoCommand.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <functional>

#include "burn/CDRFile.h"
#include "burn/CDRFolder.h"

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// For source paths on disk, which follow Qt's rules for local file names; names that go on the
// disc use fromUtf8.
QString fromPath(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
}

QStringList fileSystemOptions(const CDRFolder& layout) {
    QStringList arguments{QStringLiteral("-volid"), fromUtf8(layout.baseName()), QStringLiteral("-rockridge"),
                          QStringLiteral("on")};
    // A mask of 0 means that no choice was made and turns both file systems on. Otherwise each one
    // needs its own flag, so a mask with one of the two flags turns the other off.
    const uint32_t mask = layout.explicitFilesystemMask();
    arguments << QStringLiteral("-joliet")
              << ((mask == 0 || (mask & CDRFolder::fsJoliet)) ? QStringLiteral("on") : QStringLiteral("off"));
    arguments << QStringLiteral("-hfsplus")
              << ((mask == 0 || (mask & CDRFolder::fsHFSPlus)) ? QStringLiteral("on") : QStringLiteral("off"));
    return arguments;
}

// Everything on the disc readable by all and writable by none, whatever
// the modes of the sources: a backup's folder and files are private to
// their user on disk, but a disc is read on other machines under other
// user ids, and nothing on it can be written.
QStringList readOnlyModes() {
    // Folders and files need separate passes because a folder must keep its execute bit to be
    // entered. Each "--" ends the argument list of its -find.
    return {QStringLiteral("-find"), QStringLiteral("/"),     QStringLiteral("-type"), QStringLiteral("d"),
            QStringLiteral("-exec"), QStringLiteral("chmod"), QStringLiteral("0555"),  QStringLiteral("--"),
            QStringLiteral("-find"), QStringLiteral("/"),     QStringLiteral("-type"), QStringLiteral("f"),
            QStringLiteral("-exec"), QStringLiteral("chmod"), QStringLiteral("0444"),  QStringLiteral("--")};
}

// The disc's file systems and its tree.
QStringList discTree(const CDRFolder& layout) {
    // The modes come last: -find works on the tree as it stands at that point, so files mapped
    // after it would keep their modes from disk.
    return fileSystemOptions(layout) << CXorrisoCommand::layoutArguments(layout) << readOnlyModes();
}

}  // namespace

QString CXorrisoCommand::program(const QString& preferred) {
    if (!preferred.isEmpty())
        return preferred;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("xorriso"));
    // The fixed path keeps the program name from being empty when PATH has no xorriso. Neither it
    // nor a preferred program is checked here; a wrong one shows when the run starts.
    return found.isEmpty() ? QStringLiteral("/usr/bin/xorriso") : found;
}

QString CXorrisoCommand::imageDevice(const QString& path) {
    return QStringLiteral("stdio:") + path;
}

QStringList CXorrisoCommand::base() {
    // -no_rc works only as the first argument, so the other builders append to this list and must
    // not put anything before it.
    return {QStringLiteral("-no_rc"), QStringLiteral("-local_charset"), QStringLiteral("UTF-8"),
            QStringLiteral("-pkt_output"), QStringLiteral("on")};
}

QStringList CXorrisoCommand::devices() {
    return base() << QStringLiteral("-devices");
}

QStringList CXorrisoCommand::mediumQuery(const QString& device) {
    // -toc gives the type and status lines and -tell_media_space the free space;
    // CDiscMedium::parse reads all three.
    return base() << QStringLiteral("-outdev") << device << QStringLiteral("-toc")
                  << QStringLiteral("-tell_media_space");
}

QStringList CXorrisoCommand::measure(const QString& device, const CDRFolder& layout) {
    // xorriso writes whatever is pending when its arguments run out:
    // -rollback_end leaves without writing.
    return base() << QStringLiteral("-outdev") << device << discTree(layout) << QStringLiteral("-print_size")
                  << QStringLiteral("-tell_media_space") << QStringLiteral("-rollback_end");
}

QStringList CXorrisoCommand::erase(const QString& device) {
    return base() << QStringLiteral("-outdev") << device << QStringLiteral("-blank") << QStringLiteral("as_needed");
}

QStringList CXorrisoCommand::burn(const QString& device, const CDRFolder& layout, const QString& speed) {
    // The sums must be switched on before the image is written, or checkMd5 has nothing to compare
    // with later.
    QStringList arguments = base() << QStringLiteral("-md5") << QStringLiteral("on") << QStringLiteral("-outdev")
                                   << device;
    if (!speed.isEmpty())
        arguments << QStringLiteral("-speed") << speed;
    return arguments << discTree(layout) << QStringLiteral("-commit");
}

QStringList CXorrisoCommand::checkMd5(const QString& device) {
    // SORRY is the severity given to a mismatch. problems() recognises it, so a damaged file makes
    // the check fail by its message as well as by any exit status.
    return base() << QStringLiteral("-md5") << QStringLiteral("on") << QStringLiteral("-indev") << device
                  << QStringLiteral("-check_md5_r") << QStringLiteral("SORRY") << QStringLiteral("/")
                  << QStringLiteral("--");
}

QStringList CXorrisoCommand::layoutArguments(const CDRFolder& layout) {
    QStringList arguments;
    // Iterative: the layout's own depth is small, but folders may nest.
    struct Level {
        const CDRFolder* folder;
        QString path;  // "" for the root
    };
    // The root's path is empty so that its children become "/name". A virtual folder "A" holding
    // "x.tar" gives -map with the file's source path and "/A/x.tar".
    std::vector<Level> stack{{&layout, QString()}};
    while (!stack.empty()) {
        const Level level = stack.back();
        // The level is copied before the pop because the loop below still uses it and pushes onto
        // the same stack.
        stack.pop_back();
        // Folders with content appear through the target paths of their -map pairs; an empty one
        // has none and needs -mkdir. The root exists already.
        if (level.folder != &layout && level.folder->count() == 0)
            arguments << QStringLiteral("-mkdir") << level.path << QStringLiteral("--");
        const auto& children = level.folder->children();
        // Virtual subfolders wait here until all children are seen, so a folder's own files are
        // placed before the contents of its subfolders.
        std::vector<Level> folders;
        for (const CDRNodePtr& child : children) {
            const QString target = level.path + QLatin1Char('/') + fromUtf8(child->baseName());
            if (child->isFolder()) {
                const auto& folder = static_cast<const CDRFolder&>(*child);
                // A folder read from disk goes on the disc as it is on disk.
                if (!folder.isVirtual())
                    arguments << QStringLiteral("-map") << fromPath(folder.sourcePath()) << target;
                else
                    folders.push_back({&folder, target});
            } else {
                arguments << QStringLiteral("-map") << fromPath(static_cast<const CDRFile&>(*child).sourcePath())
                          << target;
            }
        }
        // Pushed in reverse so that folders are written in their order.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            stack.push_back(*it);
    }
    return arguments;
}

QString CXorrisoCommand::packetText(const QString& line) {
    // At most one space after the prefix is removed, so any further indentation stays: "R:1: Media
    // space  : 100s" becomes "Media space  : 100s".
    static const QRegularExpression prefix(QStringLiteral("^[RIM]:\\d+: ?"));
    const QRegularExpressionMatch m = prefix.match(line);
    return m.hasMatch() ? line.mid(m.capturedLength()) : line;
}

std::optional<double> CXorrisoCommand::progressPercent(const QString& text) {
    // Not anchored, since the progress figures follow a message head. "Writing:  24576s   23.9%"
    // gives 23.9 from the second group; the first holds the blocks written.
    static const QRegularExpression writing(QStringLiteral("Writing:\\s+(\\d+)s\\s+([\\d.]+)%"));
    static const QRegularExpression blanking(QStringLiteral("(?:Blanking|Formatting)\\s+\\(\\s*([\\d.]+)% done"));
    QRegularExpressionMatch m = writing.match(text);
    if (m.hasMatch())
        return m.captured(2).toDouble();
    m = blanking.match(text);
    if (m.hasMatch())
        return m.captured(1).toDouble();
    return std::nullopt;
}

// The first matching line counts. No value means that the size was not printed, which differs from
// a size of 0.
std::optional<quint64> CXorrisoCommand::imageBlocks(const QStringList& texts) {
    static const QRegularExpression form(QStringLiteral("^Image size\\s*:\\s*(\\d+)s"));
    for (const QString& text : texts) {
        const QRegularExpressionMatch m = form.match(text);
        if (m.hasMatch())
            return m.captured(1).toULongLong();
    }
    return std::nullopt;
}

std::optional<quint64> CXorrisoCommand::writtenEndBlocks(const QStringList& texts) {
    static const QRegularExpression form(QStringLiteral("^Written to medium\\s*:\\s*(\\d+) sectors at LBA (\\d+)"));
    for (const QString& text : texts) {
        const QRegularExpressionMatch m = form.match(text);
        // The start address is added because the image need not begin at block 0: 1000 sectors at
        // LBA 32 end at 1032.
        if (m.hasMatch())
            return m.captured(1).toULongLong() + m.captured(2).toULongLong();
    }
    return std::nullopt;
}

QStringList CXorrisoCommand::problems(const QStringList& texts) {
    // The head may be any single word, with or without a space before the colon, so messages from
    // xorriso's libraries match too. NOTE, UPDATE and WARNING lines do not.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z]+\\s*: (SORRY|MISHAP|FAILURE|FATAL|ABORT) : (.*)$"));
    QStringList found;
    for (const QString& text : texts) {
        const QRegularExpressionMatch m = form.match(text);
        if (m.hasMatch())
            found << m.captured(2).trimmed();
    }
    return found;
}

QString CXorrisoCommand::failureReason(const QStringList& texts, int exitCode) {
    const QStringList found = problems(texts);
    if (!found.isEmpty()) {
        // The first three are taken before repeats are dropped, so three equal messages are shown
        // as one.
        QStringList shown = found.mid(0, 3);
        shown.removeDuplicates();
        return shown.join(QStringLiteral("; "));
    }
    // Searched from the end, where a program that gives up usually says why. Blank lines, lines
    // starting with "xorriso " and notes are passed over.
    for (auto it = texts.crbegin(); it != texts.crend(); ++it) {
        if (!it->trimmed().isEmpty() && !it->startsWith(QLatin1String("xorriso ")) &&
            !it->contains(QLatin1String(" : NOTE : ")))
            return it->trimmed();
    }
    return QStringLiteral("xorriso ended with exit status %1").arg(exitCode);
}
