#pragma once
// What a process knows of an info file it loaded or wrote: its size,
// modification time and a hash of its bytes. Another program saving the
// backup in the meantime changes the stamp; a mere touch of the file (same
// bytes) does not count as a change.
#include <QByteArray>
#include <QString>

struct CInfoFileStamp {
    // -1: no file was there (or nothing is known).
    qint64 m_nSize = -1;
    qint64 m_nModifiedMs = 0;
    QByteArray m_aHash;
    bool m_bKnown = false;
    // The file the stamp was taken of.
    QString m_sPath;
    // What the user can change in the backup as it was then
    // (CBackup::ownStateDigest).
    QByteArray m_aOwnDigest;

    // The stamp of the file at path as it is now (m_nSize -1 when missing).
    static CInfoFileStamp of(const QString& path);
    // Whether the file at path still has the bytes this stamp saw. A stamp
    // that knows nothing only matches a missing file.
    bool matches(const QString& path) const;
    bool operator==(const CInfoFileStamp& other) const { return m_nSize == other.m_nSize && m_aHash == other.m_aHash; }
};
