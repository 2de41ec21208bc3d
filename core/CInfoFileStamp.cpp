#include "core/CInfoFileStamp.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

CInfoFileStamp CInfoFileStamp::of(const QString& path) {
    CInfoFileStamp stamp;
    stamp.m_bKnown = true;
    stamp.m_sPath = path;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return stamp;
    const QFileInfo info(file);
    stamp.m_nSize = info.size();
    stamp.m_nModifiedMs = info.lastModified().toMSecsSinceEpoch();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    stamp.m_aHash = hash.result();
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
