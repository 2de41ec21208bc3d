/*
 * Maps the stored compression numbers to archive endings and keywords, and back again. Lookups by
 * number go through checked and then index a table; lookups by text try each candidate in turn.
 * baseName and isVolumeSuffix both rest on extensionLength, so they agree on what an archive
 * ending is.
 */
#include "engine/CArchiveCompression.h"

namespace {

// Indexed by the enum's values 0, 1 and 2, so both tables must keep that order.
const QLatin1String kExtensions[] = {QLatin1String(".tar"), QLatin1String(".tgz"), QLatin1String(".tar.zst")};
const QLatin1String kKeywords[] = {QLatin1String("none"), QLatin1String("gzip"), QLatin1String("zstd")};

CBCompressionType checked(CBCompressionType compression) {
    // A number such as 7 would index past the tables; it counts as uncompressed.
    return CArchiveCompression::isValid(compression) ? compression : compressionNone;
}

}  // namespace

QLatin1String CArchiveCompression::extension(CBCompressionType compression) {
    return kExtensions[checked(compression)];
}

CBCompressionType CArchiveCompression::ofArchiveName(QStringView name) {
    // ".tar.zst" before ".tar": the longer ending decides.
    for (CBCompressionType compression : {compressionZstd, compressionGzip}) {
        if (name.endsWith(extension(compression), Qt::CaseInsensitive))
            return compression;
    }
    return compressionNone;
}

qsizetype CArchiveCompression::extensionLength(QStringView name) {
    for (CBCompressionType compression : {compressionZstd, compressionGzip, compressionNone}) {
        if (name.endsWith(extension(compression)))
            return extension(compression).size();
    }
    return 0;
}

QString CArchiveCompression::baseName(const QString& name) {
    qsizetype length = extensionLength(name);
    if (length == 0) {
        // A dot counts only after the last slash: "a.b/full" (dot 1, slash 3) stays whole,
        // "a/x.gz" loses 3 characters.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        length = dot > name.lastIndexOf(QLatin1Char('/')) ? name.size() - dot : 0;
    }
    return name.left(name.size() - length);
}

bool CArchiveCompression::isVolumeSuffix(QStringView rest) {
    qsizetype pos = 0;
    while (pos < rest.size() && rest.at(pos) >= QLatin1Char('0') && rest.at(pos) <= QLatin1Char('9'))
        ++pos;
    // "2.tar" leaves ".tar", which matches whole; a bare "2" leaves nothing and fails.
    rest = rest.mid(pos);
    return !rest.isEmpty() && extensionLength(rest) == rest.size();
}

QLatin1String CArchiveCompression::keyword(CBCompressionType compression) {
    return kKeywords[checked(compression)];
}

bool CArchiveCompression::fromKeyword(QStringView word, CBCompressionType& compression) {
    for (CBCompressionType candidate : {compressionNone, compressionGzip, compressionZstd}) {
        if (word == keyword(candidate)) {
            compression = candidate;
            return true;
        }
    }
    return false;
}
