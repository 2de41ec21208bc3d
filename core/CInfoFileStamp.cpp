#include "core/CInfoFileStamp.h"

#include <QFile>
#include <QFileInfo>

#include "core/CArchiveSeal.h"

CInfoFileStamp CInfoFileStamp::of(const QString& path) {
    CInfoFileStamp stamp;
    stamp.m_bKnown = true;
    stamp.m_sPath = path;
    if (path.isEmpty())
        return stamp;
    const QFileInfo info(path);
    const qint64 modifiedMs = info.lastModified().toMSecsSinceEpoch();
    // libcrypto's SHA-256: an info file of a large tree is tens of
    // megabytes, read again after every save.
    quint64 size = 0;
    QByteArray digest;
    if (!info.exists() || !CSha256::ofFile(path, size, digest))
        return stamp;
    stamp.m_nSize = qint64(size);
    stamp.m_nModifiedMs = modifiedMs;
    stamp.m_aHash = digest;
    return stamp;
}

bool CInfoFileStamp::matches(const QString& path) const {
    const QFileInfo info(path);
    if (!info.exists())
        return m_nSize < 0;
    if (m_nSize < 0 || info.size() != m_nSize)
        return false;
    // Same size and time: taken as the same file without reading it again.
    if (info.lastModified().toMSecsSinceEpoch() == m_nModifiedMs)
        return true;
    return of(path) == *this;
}
