#pragma once
// The seal of a file a build wrote (an archive, each of its volumes, its
// resource-fork companion): the file's name in the backup's folder, its size
// and its SHA-256, taken right after tar closed it. Before a restore extracts
// from an archive, and when a backup is verified, each file is compared with
// its seal: a file that changed since the build is not trusted.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <atomic>

struct CArchiveSeal {
    QString m_sFile;  // the file's name in the backup's folder
    quint64 m_nSize = 0;
    QByteArray m_aDigest;  // SHA-256, 32 bytes

    static constexpr int kDigestBytes = 32;

    bool isValid() const { return !m_sFile.isEmpty() && m_aDigest.size() == kDigestBytes; }
    QString hexDigest() const { return QString::fromLatin1(m_aDigest.toHex()); }

    // The seal of the file at path (named by its last component); an
    // invalid seal when it cannot be read.
    static CArchiveSeal ofFile(const QString& path);

    enum Check { matches, missing, wrongSize, wrongDigest, unreadable };
    // Compares the file of this name in folder with the seal; the size is
    // compared first, so a file of another size is not read.
    Check check(const QString& folder) const;
    // Why a check failed, in words for the user ("size 1200 bytes, sealed
    // 1300", "SHA-256 differs", "missing", "cannot be read").
    QString describe(Check result, const QString& folder) const;
};

// The seals of one archive: every volume in order, then the companion
// archive when there is one; and the number of members the build stored
// (-1 when not known).
struct CArchiveSeals {
    QList<CArchiveSeal> m_aFiles;
    qint64 m_nMembers = -1;

    bool isEmpty() const { return m_aFiles.isEmpty(); }
    // The seal of the file of that name, or null.
    const CArchiveSeal* find(const QString& file) const;
    // Adds or replaces the seal of that file.
    void put(const CArchiveSeal& seal);

    // The dictionary form: {"Members": n, "Files": [{"File", "Size", "SHA256"}]}.
    QVariantMap toDict() const;
    // False (nothing taken) when the value is not a seal dictionary.
    static bool fromDict(const QVariant& value, CArchiveSeals& seals);
};

// SHA-256 of bytes fed in pieces (OpenSSL's libcrypto).
class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;
    void add(const char* bytes, qint64 count);
    QByteArray finish();
    // The digest of the whole file at path and its size; false when it
    // cannot be opened or read.
    static bool ofFile(const QString& path, quint64& size, QByteArray& digest);
    // The same for an open file, read from where it stands to its end;
    // false as well when stop is set meanwhile.
    static bool ofDescriptor(int fd, quint64& size, QByteArray& digest, const std::atomic<bool>* stop = nullptr);

private:
    void* m_pContext = nullptr;
};
