#pragma once
// Verifies the recorded archives of a backup, one after another, on the
// event loop: every file of an archive is there and matches its seal (size,
// SHA-256), the archive reads to its end with tar (through pigz where it is
// installed), and it holds as many members as the build stored. Each file
// is read once: a thread of its own reads it, hashes the bytes and passes
// them to tar through a pipe, while the event loop goes on (tar's output,
// progress). The volumes of a multi-volume archive, which tar opens one
// after the other itself, are hashed on that thread while tar reads them.
// The command line and the window both use it and word its results the
// same way.
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "core/CObjPointer.h"

class CBackup;
class QObject;
class QProcess;
class QTimer;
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
    struct Reader;
    void nextArchive();
    void finishArchive(State state, const QString& detail);
    // Reading: one group of the current job (the archive's volumes or the
    // companion's), hashed by the reader thread while tar reads it.
    void startFile();
    void tarEnded(int exitCode, bool crashed);
    // The reader has hashed every file of the group.
    void readerEnded();
    // Both tar and the reader are done: the group's verdict.
    void groupEnded();
    void stopReader();
    void reportProgress();

    CObjPointer<CBackup> m_pBackup;
    QString m_sFolder;
    QList<Job>* m_pJobs = nullptr;
    int m_nJob = -1;
    int m_nFile = 0;
    bool m_bRunning = false;
    QList<Result> m_aResults;
    std::unique_ptr<QProcess> m_pTar;
    std::unique_ptr<Reader> m_pReader;
    // Receives what the reader thread posts; gone with the verifier, so
    // nothing posted reaches a verifier that no longer exists.
    std::unique_ptr<QObject> m_pContext;
    std::unique_ptr<QTimer> m_pProgressTimer;
    qint64 m_nMembersSeen = 0;
    QByteArray m_aTarErrors;
    bool m_bTarEnded = false;
    bool m_bReaderEnded = false;
    int m_nTarExit = 0;
    bool m_bTarCrashed = false;
    bool m_bDigestMismatch = false;
    QString m_sMismatch;
    qint64 m_nDone = 0;  // of the archives before the current group
    qint64 m_nTotal = 0;
    int m_nGeneration = 0;
};
