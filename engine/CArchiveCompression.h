#pragma once
// How an archive is compressed, and how its file name says so: ".tgz" for
// gzip, ".tar.zst" for zstd, ".tar" for none. An archive is always read
// the way its name says, whatever its backup's option says now, so that a
// backup switched from one compression to another keeps its older archives
// readable. The numbers are stored in info files: never renumber them.
#include <QString>
#include <QStringView>

enum CBCompressionType : qint32 {
    compressionNone = 0,
    compressionGzip = 1,
    compressionZstd = 2,
};

class CArchiveCompression {
public:
    // Whether value is one of the stored numbers above.
    static bool isValid(qint64 value) { return value >= compressionNone && value <= compressionZstd; }
    // The extension of an archive compressed that way, with its dot.
    static QLatin1String extension(CBCompressionType compression);
    // The compression an archive's name (or path) ends in; none for ".tar"
    // and for any other name. Letter case is ignored.
    static CBCompressionType ofArchiveName(QStringView name);
    // The number of characters of the archive extension ending name
    // (".tgz", ".tar.zst", ".tar", compared exactly: this program makes
    // the names); 0 when it ends in none of them.
    static qsizetype extensionLength(QStringView name);
    // An archive's name without its archive extension (full20050301123456n
    // of full20050301123456n.tar.zst); without its last extension when it
    // has no archive extension.
    static QString baseName(const QString& name);
    // Whether rest, what follows an archive's base name in a file name, is
    // nothing or a volume number, then an archive extension: the file is
    // that archive or one of its volumes.
    static bool isVolumeSuffix(QStringView rest);
    // The word for it in the command line and in texts: "none", "gzip", "zstd".
    static QLatin1String keyword(CBCompressionType compression);
    // The compression of a keyword; false for any other word.
    static bool fromKeyword(QStringView word, CBCompressionType& compression);
};
