#pragma once
// How far a running tar has read its archive: the file offset of the
// descriptor open on one of the archive's files, in tar itself or in the
// decompressor it started (pigz reads a gzip archive on its own standard
// input), taken from /proc/PID/fd and /proc/PID/fdinfo. The files are the
// archive's volumes in order; the position counts the whole volumes before
// the open one. No line of tar's output is needed, so an extraction can run
// without a line per member and still show how far it has got.
#include <QList>
#include <QString>

class CTarReadPosition {
public:
    // files: the archive's files (volumes) in reading order, with paths as
    // tar opens them; their sizes are taken now.
    void setFiles(const QStringList& files);
    quint64 totalBytes() const { return m_nTotal; }

    // The bytes read so far by process pid or one of its descendants; false
    // when none of them has one of the files open (not started yet, ended,
    // or between two volumes: the last position found stays valid).
    bool read(qint64 pid, quint64& position);

private:
    struct File {
        QByteArray m_aPath;     // in the file system's representation
        quint64 m_nBefore = 0;  // bytes of the volumes before it
    };
    bool readProcess(qint64 pid, quint64& position, int depth);
    QList<File> m_aFiles;
    quint64 m_nTotal = 0;
};
