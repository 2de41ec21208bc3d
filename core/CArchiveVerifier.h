#pragma once
// Verifies the recorded archives of a backup, one after another, on the
// event loop: every file of an archive is there and matches its seal (size,
// SHA-256), the archive reads to its end with tar (through pigz where it is
// installed), and it holds as many members as the build stored. A file is
// hashed, a few megabytes a turn of the event loop, while tar reads it.
// The command line and the window both use it and word its results the
// same way.
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "core/CObjPointer.h"

class CBackup;
class QProcess;
class QFile;
struct CArchiveSeals;

class CArchiveVerifier {
public:
    enum State { ok, notSealed, offline, missing, damaged };
    struct Result {
        QString m_sArchive;  // the archive's file name
        State m_nState = ok;
        QString m_sDetail;  // what is missing or damaged
    };

    CArchiveVerifier();
    ~CArchiveVerifier();
    CArchiveVerifier(const CArchiveVerifier&) = delete;
    CArchiveVerifier& operator=(const CArchiveVerifier&) = delete;

    // Called with each archive's result, with the bytes read so far of the
    // total to read, and once at the end.
    std::function<void(const Result&)> m_fnArchiveChecked;
    std::function<void(qint64 done, qint64 total)> m_fnProgress;
    std::function<void()> m_fnFinished;

    // Starts with every recorded archive of backup; the end is reported
    // from the event loop, also when there is nothing to verify.
    void start(const CObjPointer<CBackup>& backup);
    // Stops the running check; nothing more is reported.
    void stop();
    bool isRunning() const { return m_bRunning; }

    const QList<Result>& results() const { return m_aResults; }
    // 0 every archive is sealed and sound; 1 some are not sealed or their
    // volume is not mounted; 2 some are damaged or missing.
    static int exitCode(const QList<Result>& results);
    // "ok", "not sealed", "missing: ...", "damaged: ..." and so on.
    static QString describe(const Result& result);
    // "3 archives: 2 ok, 1 damaged".
    static QString summary(const QList<Result>& results);

private:
    struct Job;
    void nextArchive();
    void finishArchive(State state, const QString& detail);
    // Reading: the file of the current job being hashed and fed to tar.
    void startFile();
    void feed();
    void finishFileHash();
    void tarEnded(int exitCode, bool crashed);

    CObjPointer<CBackup> m_pBackup;
    QString m_sFolder;
    QList<Job>* m_pJobs = nullptr;
    int m_nJob = -1;
    int m_nFile = 0;
    bool m_bRunning = false;
    QList<Result> m_aResults;
    std::unique_ptr<QProcess> m_pTar;
    std::unique_ptr<QFile> m_pFile;
    qint64 m_nMembersSeen = 0;
    QByteArray m_aTarErrors;
    QByteArray m_aPartialLine;
    bool m_bDigestMismatch = false;
    QString m_sMismatch;
    qint64 m_nDone = 0;
    qint64 m_nTotal = 0;
    void* m_pSha = nullptr;
    quint64 m_nFileBytes = 0;
    int m_nGeneration = 0;
};
