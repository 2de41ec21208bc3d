#include "engine/CTarCommand.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include "engine/CArchiveCompression.h"
#include "platform/CFileModes.h"

namespace {

const QString kFullTime = QStringLiteral("--full-time");

void addExclusions(QStringList& args, const QString& excludeList, const QStringList& excludeNames) {
    if (excludeList.isEmpty() && excludeNames.isEmpty())
        return;
    args << QStringLiteral("--anchored") << QStringLiteral("--no-wildcards");
    // Names a list line cannot hold, given whole, as exact as the list's.
    for (const QString& name : excludeNames)
        args << QStringLiteral("--exclude=") + name;
    if (!excludeList.isEmpty())
        args << QStringLiteral("-X") << excludeList;
}

// While "KeepExtendedAttributes" is on, builds store and restores set the
// files' extended attributes of the user namespace (tags, comments, the
// download origin a desktop records) and their ACLs; tar then writes the
// POSIX (pax) format. The attributes that carry resource forks and Finder
// codes (user.com.apple.*) stay out: they have an archive of their own.
void addAttributes(QStringList& args) {
    if (!CTarCommand::settings().keepExtendedAttributes)
        return;
    args << QStringLiteral("--xattrs") << QStringLiteral("--xattrs-include=user.*")
         << QStringLiteral("--xattrs-exclude=user.com.apple.*") << QStringLiteral("--acls");
}

// Holes of sparse files are found with SEEK_HOLE and stored as a map, not
// as blocks of zeros; an extraction makes them holes again. In the POSIX
// format (attributes on) the map takes the pax form 1.0, which keeps the
// member's name whole.
void addSparse(QStringList& args) {
    args << QStringLiteral("--sparse");
    if (CTarCommand::settings().keepExtendedAttributes)
        args << QStringLiteral("--sparse-version=1.0");
}

void addVolumeLength(QStringList& args, quint64 volumeLength) {
    if (volumeLength != 0)
        args << QStringLiteral("-L %1").arg(volumeLength);
}

void addNameList(QStringList& args, const QString& listFile) {
    args << QStringLiteral("-PT") << listFile;
}

// Extraction reads its names without "-P": tar then refuses members whose
// names climb out of the target folder ("..") and takes absolute names as
// relative ones, so an archive cannot write outside the folder it is
// extracted into, and a symbolic link in it cannot be used to reach out.
void addExtractNameList(QStringList& args, const QString& listFile) {
    args << QStringLiteral("-T") << listFile;
}

// A program on the PATH tar runs with; empty when it is not there, or
// when its path holds a character tar would split the program name at (it
// splits it into words as a shell would).
QString compressorOnPath(const QString& program) {
    const QString paths = CTarCommand::environment().value(QStringLiteral("PATH"));
    const QString found = QStandardPaths::findExecutable(program, paths.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+@,:-]+$"));
    return plain.match(found).hasMatch() ? found : QString();
}

}  // namespace

void CTarCommand::addModeAndCompression(QStringList& args, const QString& archive, const char* letters,
                                        CBCompressionType compression) {
    QString mode = QString::fromLatin1(letters);
    QString option;
    if (compression == compressionGzip) {
        const QString pigz = parallelGzipTool();
        if (pigz.isEmpty())
            mode.insert(2, QLatin1Char('z'));
        else
            option = QStringLiteral("--use-compress-program=") + pigz;
    } else if (compression == compressionZstd) {
        const QString zstd = zstdTool();
        const bool writing = mode.startsWith(QLatin1String("-c"));
        if (zstd.isEmpty())
            option = QStringLiteral("--zstd");  // tar runs "zstd" itself, and says so when it cannot
        else if (writing)
            option = QStringLiteral("--use-compress-program=%1 -T0 -%2").arg(zstd).arg(kZstdLevel);
        else
            option = QStringLiteral("--use-compress-program=") + zstd;
    }
    args << mode << archive;
    if (!option.isEmpty())
        args << option;
}

QString CTarCommand::parallelGzipTool() {
    return settings().parallelGzip ? compressorOnPath(QStringLiteral("pigz")) : QString();
}

QString CTarCommand::zstdTool() {
    return compressorOnPath(QStringLiteral("zstd"));
}

QString CTarCommand::toolPath() {
    const QString tool = settings().toolPath;
    return tool.isNull() ? QStringLiteral("/usr/bin/gnutar") : tool;
}

bool CTarCommand::isCompressedArchiveName(const QString& archive) {
    return CArchiveCompression::ofArchiveName(archive) != compressionNone;
}

bool CTarCommand::isCompressorDiagnostic(QStringView line) {
    // zstd names the stream it reads "/*stdin*\\" in its messages.
    return line.startsWith(QLatin1String("gzip:")) || line.startsWith(QLatin1String("pigz:")) ||
           line.startsWith(QLatin1String("zstd:")) || line.startsWith(QLatin1String("/*stdin*\\ :"));
}

QStringList CTarCommand::build(const QString& archive, CBCompressionType compression, const QString& listFile,
                               const QString& excludeList, quint64 volumeLength, const QStringList& excludeNames) {
    QStringList args{toolPath()};
    addModeAndCompression(args, archive, "-cvvf", compression);
    args << kFullTime;
    addAttributes(args);
    addSparse(args);
    addExclusions(args, excludeList, excludeNames);
    addVolumeLength(args, volumeLength);
    addNameList(args, listFile);
    return args;
}

QStringList CTarCommand::buildFromNames(const QString& archive, CBCompressionType compression, const QString& nameList,
                                        quint64 volumeLength, bool xattrs, bool acls) {
    QStringList args{toolPath()};
    // Each member's name alone marks what reached the archive: its size,
    // date and type are the scan's, which fed the name.
    addModeAndCompression(args, archive, "-cvf", compression);
    if (settings().keepExtendedAttributes) {
        // The format the attribute options would choose, also when no file
        // has attributes: the archive is the same either way.
        args << QStringLiteral("--format=posix");
        if (xattrs)
            args << QStringLiteral("--xattrs") << QStringLiteral("--xattrs-include=user.*")
                 << QStringLiteral("--xattrs-exclude=user.com.apple.*");
        if (acls)
            args << QStringLiteral("--acls");
    }
    addSparse(args);
    addVolumeLength(args, volumeLength);
    // Options in the list are read as options (a folder change, a name
    // that begins with "-"), names are unquoted as in a list of lines.
    args << QStringLiteral("--null") << QStringLiteral("--no-verbatim-files-from") << QStringLiteral("--no-recursion");
    addNameList(args, nameList);
    return args;
}

QStringList CTarCommand::buildRsrcFork(const QString& archive, CBCompressionType compression, const QString& listFile,
                                       quint64 volumeLength) {
    QStringList args{toolPath()};
    addModeAndCompression(args, archive, "-cvf", compression);
    addVolumeLength(args, volumeLength);
    addNameList(args, listFile);
    return args;
}

QStringList CTarCommand::restore(const QString& archive, const QString& listFile, const QString& excludeList,
                                 bool multiVolume, const QStringList& excludeNames) {
    QStringList args{toolPath()};
    addModeAndCompression(args, archive, "-xvf", CArchiveCompression::ofArchiveName(archive));
    addAttributes(args);
    addExclusions(args, excludeList, excludeNames);
    if (multiVolume)
        args << QStringLiteral("--multi-volume");
    addExtractNameList(args, listFile);
    return args;
}

QStringList CTarCommand::restoreRsrcFork(const QString& archive, CBCompressionType compression, const QString& listFile,
                                         bool multiVolume) {
    QStringList args{toolPath()};
    addModeAndCompression(args, archive, "-xvf", compression);
    args << QStringLiteral("--wildcards");
    if (multiVolume)
        args << QStringLiteral("--multi-volume");
    addExtractNameList(args, listFile);
    return args;
}

QStringList CTarCommand::listing(const QString& archive, bool multiVolume) {
    QStringList args{toolPath()};
    addModeAndCompression(args, archive, "-tvf", CArchiveCompression::ofArchiveName(archive));
    args << kFullTime;
    if (multiVolume)
        args << QStringLiteral("-B") << QStringLiteral("--multi-volume");
    return args;
}

QStringList CTarCommand::verify(const QStringList& volumes, CBCompressionType compression) {
    QStringList args{toolPath()};
    addModeAndCompression(args, volumes.isEmpty() ? QStringLiteral("-") : volumes.first(), "-tf", compression);
    if (volumes.size() > 1) {
        args << QStringLiteral("--multi-volume");
        for (qsizetype i = 1; i < volumes.size(); ++i)
            args << QStringLiteral("-f") << volumes.at(i);
    }
    return args;
}

bool CTarCommand::isUnsupportedAttributeRead(QStringView line) {
    static const QRegularExpression unsupported(
        QStringLiteral(": Warning: Cannot [fl]listxattr(at)?: (Operation not supported|Function not implemented)$"));
    return unsupported.match(line).hasMatch();
}

QProcessEnvironment CTarCommand::environment() {
    const CTarSettings current = settings();
    QProcessEnvironment env =
        current.environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : current.environment;
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.remove(QStringLiteral("TAR_OPTIONS"));
    return env;
}

int CTarCommand::creationMask(CBackupTaskDesc::TaskOperation operation) {
    const bool writesArchive = operation == CBackupTaskDesc::opBuild || operation == CBackupTaskDesc::opBuildRsrcFork;
    return writesArchive && settings().privateBackups ? CFileModes::kPrivateMask : -1;
}
