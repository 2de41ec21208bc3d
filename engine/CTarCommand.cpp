#include "engine/CTarCommand.h"

#include <QRegularExpression>
#include <QStandardPaths>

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

// The mode letters of a task, with "z" when tar's own gzip compresses,
// and pigz named as the compressor when it does the work instead.
void addMode(QStringList& args, const QString& archive, const char* letters, bool compressed) {
    const QString pigz = compressed ? CTarCommand::parallelGzipTool() : QString();
    QString mode = QString::fromLatin1(letters);
    if (compressed && pigz.isEmpty())
        mode.insert(2, QLatin1Char('z'));
    args << mode << archive;
    if (!pigz.isEmpty())
        args << QStringLiteral("--use-compress-program=") + pigz;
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

}  // namespace

QString CTarCommand::parallelGzipTool() {
    if (!settings().parallelGzip)
        return QString();
    const QString paths = environment().value(QStringLiteral("PATH"));
    const QString pigz =
        QStandardPaths::findExecutable(QStringLiteral("pigz"), paths.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    // tar splits the program name into words as a shell would.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+@,:-]+$"));
    return plain.match(pigz).hasMatch() ? pigz : QString();
}

QString CTarCommand::toolPath() {
    const QString tool = settings().toolPath;
    return tool.isNull() ? QStringLiteral("/usr/bin/gnutar") : tool;
}

bool CTarCommand::isCompressedArchiveName(const QString& archive) {
    return archive.endsWith(QLatin1String(".tgz"), Qt::CaseInsensitive);
}

QStringList CTarCommand::build(const QString& archive, bool compressed, const QString& listFile,
                               const QString& excludeList, quint64 volumeLength, const QStringList& excludeNames) {
    QStringList args{toolPath()};
    addMode(args, archive, "-cvvf", compressed);
    args << kFullTime;
    addAttributes(args);
    addSparse(args);
    addExclusions(args, excludeList, excludeNames);
    addVolumeLength(args, volumeLength);
    addNameList(args, listFile);
    return args;
}

QStringList CTarCommand::buildFromNames(const QString& archive, bool compressed, const QString& nameList,
                                        quint64 volumeLength, bool xattrs, bool acls) {
    QStringList args{toolPath()};
    addMode(args, archive, "-cvvf", compressed);
    args << kFullTime;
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

QStringList CTarCommand::buildRsrcFork(const QString& archive, bool compressed, const QString& listFile,
                                       quint64 volumeLength) {
    QStringList args{toolPath()};
    addMode(args, archive, "-cvf", compressed);
    addVolumeLength(args, volumeLength);
    addNameList(args, listFile);
    return args;
}

QStringList CTarCommand::restore(const QString& archive, const QString& listFile, const QString& excludeList,
                                 bool multiVolume, const QStringList& excludeNames, bool namesEachMember) {
    QStringList args{toolPath()};
    addMode(args, archive, namesEachMember ? "-xvf" : "-xf", isCompressedArchiveName(archive));
    addAttributes(args);
    addExclusions(args, excludeList, excludeNames);
    if (multiVolume)
        args << QStringLiteral("--multi-volume");
    addExtractNameList(args, listFile);
    return args;
}

QStringList CTarCommand::restoreRsrcFork(const QString& archive, bool compressed, const QString& listFile,
                                         bool multiVolume) {
    QStringList args{toolPath()};
    addMode(args, archive, "-xvf", compressed);
    args << QStringLiteral("--wildcards");
    if (multiVolume)
        args << QStringLiteral("--multi-volume");
    addExtractNameList(args, listFile);
    return args;
}

QStringList CTarCommand::listing(const QString& archive, bool multiVolume) {
    QStringList args{toolPath()};
    addMode(args, archive, "-tvf", isCompressedArchiveName(archive));
    args << kFullTime;
    if (multiVolume)
        args << QStringLiteral("-B") << QStringLiteral("--multi-volume");
    return args;
}

QStringList CTarCommand::verify(const QStringList& volumes, bool compressed) {
    QStringList args{toolPath()};
    addMode(args, volumes.isEmpty() ? QStringLiteral("-") : volumes.first(), "-tf", compressed);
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
