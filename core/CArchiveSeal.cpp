/*
 * Computes the size and SHA-256 of files, compares them with recorded values and converts the
 * records to and from a map. CSha256 wraps a libcrypto context that takes the bytes piece by piece
 * and gives the digest once. A seal's check goes from the cheap tests to the full read, using a
 * hash made ahead when there is one, and describe puts the result into words. CArchiveSeals holds
 * the seals of several files and looks them up by file name.
 */
#include "core/CArchiveSeal.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantList>
#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/CArchivePrefetch.h"
#include "core/CDictValues.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"

namespace {

const QString kMembers = QStringLiteral("Members");
const QString kFiles = QStringLiteral("Files");
const QString kFile = QStringLiteral("File");
const QString kSize = QStringLiteral("Size");
const QString kSha256 = QStringLiteral("SHA256");

// Large reads: few system calls, and libcrypto hashes each in one go.
constexpr qint64 kChunk = 4 << 20;

}  // namespace

bool CSha256::ofFile(const QString& path, quint64& size, QByteArray& digest) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = ofDescriptor(fd, size, digest);
    ::close(fd);
    return read;
}

// Reads from the descriptor's present position to the end and leaves closing it to the caller.
// size and digest are written only on success. stop may be null; otherwise it is looked at before
// each read, so stopping waits for one chunk of 4 MiB at most.
bool CSha256::ofDescriptor(int fd, quint64& size, QByteArray& digest, const std::atomic<bool>* stop) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    CSha256 sha;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    quint64 total = 0;
    for (;;) {
        if (stop && stop->load())
            return false;
        const ssize_t got = ::read(fd, buffer.data(), size_t(kChunk));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        sha.add(buffer.constData(), got);
        total += quint64(got);
    }
    size = total;
    digest = sha.finish();
    return true;
}

// When libcrypto fails, the context stays null: add then does nothing and finish answers an empty
// array. CArchiveSeal::ofFile therefore tests the digest's length as well as the result of the
// read.
CSha256::CSha256() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        context = nullptr;
    }
    m_pContext = context;
}

CSha256::~CSha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_pContext));
}

void CSha256::add(const char* bytes, qint64 count) {
    if (m_pContext && count > 0)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_pContext), bytes, size_t(count));
}

// Works once: the context is freed and set to null, so a second call answers an empty array and
// the destructor has nothing left to free.
QByteArray CSha256::finish() {
    if (!m_pContext)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_pContext), digest, &length) != 1)
        length = 0;
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_pContext));
    m_pContext = nullptr;
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

CArchiveSeal CArchiveSeal::ofFile(const QString& path) {
    CArchiveSeal seal;
    quint64 size = 0;
    QByteArray digest;
    if (!CSha256::ofFile(path, size, digest) || digest.size() != kDigestBytes)
        return seal;
    seal.m_sFile = CPath::lastComponent(path);
    seal.m_nSize = size;
    seal.m_aDigest = digest;
    return seal;
}

CArchiveSeal::Check CArchiveSeal::check(const QString& folder) const {
    // Hashes made ahead are looked up by this exact text, so CArchivePrefetch::start must have
    // been given the path in the same spelling.
    const QString path = CPath::join(folder, m_sFile);
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return missing;
    // A file of another length is found out here without reading it.
    if (quint64(info.st_size) != m_nSize)
        return wrongSize;
    quint64 size = 0;
    QByteArray digest;
    // A restore may have had the file hashed while it loaded the backup.
    if (!CArchivePrefetch::take(path, size, digest) && !CSha256::ofFile(path, size, digest))
        return unreadable;
    // This is the number of bytes hashed, which can differ from what stat gave if the file changed
    // in between.
    if (size != m_nSize)
        return wrongSize;
    return digest == m_aDigest ? matches : wrongDigest;
}

QString CArchiveSeal::describe(Check result, const QString& folder) const {
    switch (result) {
    case matches:
        return {};
    case missing:
        return CStrings::localizedFormat("\"%@\" is missing", {m_sFile});
    case wrongSize:
        // The size shown is asked from the disk again, so it can differ from the one check saw.
        return CStrings::localizedFormat(
            "\"%@\" has %@ bytes, %@ were written at the build",
            {m_sFile, QString::number(QFileInfo(CPath::join(folder, m_sFile)).size()), QString::number(m_nSize)});
    case wrongDigest:
        return CStrings::localizedFormat("the SHA-256 of \"%@\" is not the one written at the build", {m_sFile});
    case unreadable:
        return CStrings::localizedFormat("\"%@\" cannot be read", {m_sFile});
    }
    return {};
}

// The pointer goes into m_aFiles and holds only until that list changes.
const CArchiveSeal* CArchiveSeals::find(const QString& file) const {
    for (const CArchiveSeal& seal : m_aFiles) {
        if (seal.m_sFile == file)
            return &seal;
    }
    return nullptr;
}

// Replaces the seal of the same file name in its place, so a file sealed again does not get a
// second entry.
void CArchiveSeals::put(const CArchiveSeal& seal) {
    for (CArchiveSeal& existing : m_aFiles) {
        if (existing.m_sFile == seal.m_sFile) {
            existing = seal;
            return;
        }
    }
    m_aFiles.append(seal);
}

QVariantMap CArchiveSeals::toDict() const {
    QVariantMap dict;
    // A negative count is left out, and fromDict then leaves m_nMembers at its default.
    if (m_nMembers >= 0)
        dict.insert(kMembers, QVariant::fromValue<qint64>(m_nMembers));
    QVariantList files;
    for (const CArchiveSeal& seal : m_aFiles) {
        QVariantMap file;
        file.insert(kFile, seal.m_sFile);
        file.insert(kSize, QVariant::fromValue<quint64>(seal.m_nSize));
        file.insert(kSha256, seal.hexDigest());
        files.append(file);
    }
    dict.insert(kFiles, files);
    return dict;
}

// Fills an object of its own, so seals stays as it was when the answer is false. An entry with a
// missing or unusable field is skipped and the others still count; the whole is refused when value
// is no map, its files are no list, or no entry is left.
bool CArchiveSeals::fromDict(const QVariant& value, CArchiveSeals& seals) {
    if (value.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap dict = value.toMap();
    const QVariant files = dict.value(kFiles);
    if (files.typeId() != QMetaType::QVariantList)
        return false;
    CArchiveSeals read;
    qint64 members = -1;
    if (CDictValues::readInteger(dict, kMembers, members) && members >= 0)
        read.m_nMembers = members;
    for (const QVariant& entry : files.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap file = entry.toMap();
        CArchiveSeal seal;
        QString hex;
        if (!CDictValues::readString(file, kFile, seal.m_sFile) ||
            !CDictValues::readInteger(file, kSize, seal.m_nSize) || !CDictValues::readString(file, kSha256, hex))
            continue;
        seal.m_aDigest = QByteArray::fromHex(hex.toLatin1());
        // A name that could reach another folder is not a file of the backup.
        if (seal.isValid() && !seal.m_sFile.contains(QLatin1Char('/')) && seal.m_sFile != QLatin1String("..") &&
            seal.m_sFile != QLatin1String("."))
            read.m_aFiles.append(seal);
    }
    if (read.m_aFiles.isEmpty())
        return false;
    seals = read;
    return true;
}
