/*
 * Checks a backup's archives one after another as a chain of short steps on the event loop.
 * start() lists the archives as jobs; nextArchive() settles those that are offline, missing or of
 * a wrong size without reading them, and startFile() sets tar and a reader thread on one group of
 * files. Both report back to the event loop, and the later of the two leads to groupEnded(), which
 * ends the archive with a verdict or goes on to its next group. Queued steps carry the generation
 * they were queued in, so one queued before a stop() finds another number and does nothing.
 */
#include "core/CArchiveVerifier.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "core/CArchiveSeal.h"
#include "core/CBackup.h"
#include "engine/CTarCommand.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"

namespace {

constexpr qint64 kChunk = 1 << 20;

// Runs work in a later turn of the event loop, after the caller has returned. What is queued here
// cannot be withdrawn, so callers capture the generation and compare it when the work runs.
void later(const std::function<void()>& work) {
    QTimer::singleShot(0, QCoreApplication::instance(), work);
}

}  // namespace

// One archive: its volumes, its companion's volumes, and its seals.
struct CArchiveVerifier::Job {
    QString m_sName;
    // Groups of files tar reads as one archive: the volumes of the archive,
    // then those of its companion.
    QList<QStringList> m_aGroups;
    // Stays empty, with a member count of -1, for an archive without seals; the size, digest and
    // member checks then find nothing to compare.
    CArchiveSeals m_seals;
    bool m_bSealed = false;
    bool m_bOffline = false;
    QString m_sMissing;  // a file of it that is not there
};

// The thread that reads the files of one group: hashes them (when they are
// sealed) and, for a single file, passes every byte on to tar's standard
// input, so that the file is read once.
struct CArchiveVerifier::Reader {
    QStringList m_aPaths;
    bool m_bHash = false;
    int m_nPipe = -1;  // the writing end of tar's standard input, or -1
    // Ends the reading itself, while m_bTarGone ends only the passing on: the rest of the file is
    // still read and hashed.
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bTarGone{false};
    // Atomic because the event loop reads it for progress while the thread counts. The lists below
    // are plain, so they may be read only after the thread was joined.
    std::atomic<qint64> m_nBytes{0};
    // Per file, once the thread has ended.
    QList<bool> m_aReadable;
    QList<quint64> m_aSizes;
    QList<QByteArray> m_aDigests;
    std::thread m_thread;

    // The flag is set before the join, or the join would last until the files are read to their
    // end. The pipe is closed after it, as the thread may still be writing; run() leaves -1 when
    // it has closed the pipe itself.
    ~Reader() {
        m_bCancel = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_nPipe >= 0)
            ::close(m_nPipe);
    }

    // Writes bytes to tar unless tar has gone (it stops reading at the end
    // of the archive): false from then on.
    bool pass(const char* bytes, qint64 count) {
        while (count > 0) {
            if (m_bCancel || m_bTarGone)
                return false;
            // A pipe may take only part of the bytes: of 1048576 it may accept 65536, and the loop
            // goes on with the remaining 983040.
            const ssize_t written = ::write(m_nPipe, bytes, size_t(count));
            if (written > 0) {
                bytes += written;
                count -= written;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            // The pipe is full, since its writing end does not block. The wait is limited to 50 ms
            // so that the loop soon looks at both flags again, even when tar takes nothing more.
            if (written < 0 && errno == EAGAIN) {
                pollfd out{m_nPipe, POLLOUT, 0};
                ::poll(&out, 1, 50);
                continue;
            }
            return false;  // EPIPE: tar has closed its input
        }
        return true;
    }

    void run() {
        // A write to a pipe tar has closed fails with EPIPE instead of
        // ending the program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // Changes the mask of this thread only; the rest of the program keeps its own handling of
        // the signal.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        QByteArray buffer(kChunk, Qt::Uninitialized);
        // Once false it stays false, so after tar has stopped reading nothing more is offered to
        // it.
        bool passing = m_nPipe >= 0;
        for (const QString& path : std::as_const(m_aPaths)) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            bool readable = fd >= 0;
            quint64 size = 0;
            CSha256 sha;
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
                while (!m_bCancel) {
                    const ssize_t got = ::read(fd, buffer.data(), size_t(kChunk));
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got < 0)
                        readable = false;
                    if (got <= 0)
                        break;
                    if (m_bHash)
                        sha.add(buffer.constData(), got);
                    size += quint64(got);
                    m_nBytes += got;
                    // What tar does not take is still hashed: the seal
                    // covers the whole file.
                    if (passing)
                        passing = pass(buffer.constData(), got);
                }
                ::close(fd);
            }
            // A cancelled read counts as unreadable, since its digest covers only part of the
            // file. One entry goes into each list for every path, also when the open failed, so
            // that index i means the same file in all of them.
            m_aReadable.append(readable && !m_bCancel);
            m_aSizes.append(size);
            m_aDigests.append(m_bHash ? sha.finish() : QByteArray());
        }
        if (m_nPipe >= 0) {
            ::close(m_nPipe);  // tar reads the end of its input
            // Keeps the destructor from closing the number a second time, when it may already
            // belong to another open file.
            m_nPipe = -1;
        }
    }
};

CArchiveVerifier::CArchiveVerifier() = default;

CArchiveVerifier::~CArchiveVerifier() {
    stop();
}

// Ends a running check first, then gathers files and sizes at once but reads nothing yet. The
// first archive is queued, so no callback of the new run comes before this returns.
void CArchiveVerifier::start(const CObjPointer<CBackup>& backup) {
    stop();
    m_pBackup = backup;
    m_aResults.clear();
    m_bRunning = true;
    m_nDone = 0;
    m_nTotal = 0;
    m_pJobs = new QList<Job>();
    m_nJob = -1;
    m_sFolder = backup ? backup->getAbsolutePathName(true, false) : QString();
    // Without a backup or an absolute folder the job list stays empty, and the run ends with
    // m_fnFinished and no results.
    if (backup && m_sFolder.startsWith(QLatin1Char('/'))) {
        const bool offline = backup->isLocationVolumeMissing();
        for (const QString& name : backup->m_aArchiveNames) {
            Job job;
            job.m_sName = name;
            job.m_bOffline = offline;
            if (const CArchiveSeals* seals = backup->archiveSeals(name)) {
                job.m_bSealed = true;
                job.m_seals = *seals;
            }
            const QString companionName = QFileInfo(CBackup::rsrcForkArchivePath(name)).fileName();
            QStringList main, companion;
            if (job.m_bSealed) {
                // The seals, not the folder, say which files belong to the archive, so a sealed
                // volume that has vanished is noticed. With seals for a.tar and zf_a.tar, main
                // becomes [a.tar] and companion [zf_a.tar], each in the order of the seals.
                for (const CArchiveSeal& seal : job.m_seals.m_aFiles)
                    (seal.m_sFile.startsWith(QLatin1String("zf_")) ? companion : main).append(seal.m_sFile);
            } else {
                // Without seals only the files found in the folder can be listed. When there are
                // none, the recorded name stands in, so that the archive is reported as missing
                // instead of having nothing to check.
                main = CBackup::archiveVolumeFiles(m_sFolder, name);
                companion = CBackup::archiveVolumeFiles(m_sFolder, companionName);
                if (main.isEmpty())
                    main.append(name);
            }
            for (const QStringList& group : {main, companion}) {
                if (group.isEmpty())
                    continue;
                job.m_aGroups.append(group);
                for (const QString& file : group) {
                    const QFileInfo info(CPath::join(m_sFolder, file));
                    // Only the first missing file is kept, as one is enough for the verdict. A
                    // missing file adds nothing to the total.
                    if (!info.isFile() && job.m_sMissing.isEmpty())
                        job.m_sMissing = file;
                    m_nTotal += info.isFile() ? info.size() : 0;
                }
            }
            m_pJobs->append(job);
        }
    }
    const int generation = ++m_nGeneration;
    later([this, generation] {
        if (generation == m_nGeneration)
            nextArchive();
    });
}

// The generation moves on first, so steps already queued do nothing. tar is disconnected before it
// is killed, or its end would be handled as a result; the wait for it is at most two seconds.
void CArchiveVerifier::stop() {
    ++m_nGeneration;
    if (m_pTar) {
        m_pTar->disconnect();
        m_pTar->kill();
        m_pTar->waitForFinished(2000);
        m_pTar.reset();
    }
    stopReader();
    delete m_pJobs;
    m_pJobs = nullptr;
    m_bRunning = false;
}

// The order matters: the timer's handler looks at the reader, and the reader's destructor joins a
// thread that posts to m_pContext as its last act. The context must therefore outlive the join.
void CArchiveVerifier::stopReader() {
    m_pProgressTimer.reset();
    m_pReader.reset();
    // Whatever the thread posted before it ended goes with its receiver.
    m_pContext.reset();
}

void CArchiveVerifier::nextArchive() {
    // start() leaves the index at -1, so the first call arrives at job 0.
    ++m_nJob;
    if (!m_pJobs || m_nJob >= m_pJobs->size()) {
        delete m_pJobs;
        m_pJobs = nullptr;
        // Cleared before the callback, so that the receiver sees the run as ended and may call
        // start() from within it.
        m_bRunning = false;
        // A copy: the receiver may start the next run and set new callbacks.
        const std::function<void()> finished = m_fnFinished;
        if (finished)
            finished();
        return;
    }
    const Job& job = m_pJobs->at(m_nJob);
    // Asked before the missing files: when the volume is not mounted its files are absent too, and
    // the archive would be called missing.
    if (job.m_bOffline) {
        finishArchive(offline, QString());
        return;
    }
    if (!job.m_sMissing.isEmpty()) {
        // The detail stays empty when the archive's own file is the missing one, as the result
        // already names it; a further volume or a companion is named.
        finishArchive(missing, job.m_sMissing == job.m_sName
                                   ? QString()
                                   : CStrings::localizedFormat("\"%@\" is missing", {job.m_sMissing}));
        return;
    }
    // The sizes first: a file of another size is not read at all.
    for (const CArchiveSeal& seal : job.m_seals.m_aFiles) {
        // A file of 1200 bytes sealed with 1300 ends here as damaged, before tar or the reader is
        // started.
        const qint64 size = QFileInfo(CPath::join(m_sFolder, seal.m_sFile)).size();
        if (quint64(size) != seal.m_nSize) {
            finishArchive(damaged, seal.describe(CArchiveSeal::wrongSize, m_sFolder));
            return;
        }
    }
    // Counts groups, not files: for an archive with a companion, 0 stands for all the archive's
    // volumes and 1 for those of the companion.
    m_nFile = 0;
    m_bDigestMismatch = false;
    m_sMismatch.clear();
    startFile();
}

void CArchiveVerifier::startFile() {
    const Job& job = m_pJobs->at(m_nJob);
    // Reached when every group has passed. An archive without seals gets notSealed even though tar
    // read it to its end, because no digest vouched for its bytes.
    if (m_nFile >= job.m_aGroups.size()) {
        if (m_bDigestMismatch)
            finishArchive(damaged, m_sMismatch);
        else
            finishArchive(job.m_bSealed ? ok : notSealed, QString());
        return;
    }
    const QStringList& group = job.m_aGroups.at(m_nFile);
    const CBCompressionType compression = CArchiveCompression::ofArchiveName(group.first());
    m_nMembersSeen = 0;
    m_aTarErrors.clear();
    m_bTarEnded = false;
    m_bReaderEnded = false;
    m_nTarExit = 0;
    m_bTarCrashed = false;
    m_pTar = std::make_unique<QProcess>();
    m_pTar->setProcessEnvironment(CTarCommand::environment());
    m_pReader = std::make_unique<Reader>();
    m_pReader->m_bHash = job.m_bSealed;
    QStringList paths;
    for (const QString& file : group)
        paths.append(CPath::join(m_sFolder, file));
    m_pReader->m_aPaths = paths;
    QStringList arguments;
    int pipeRead = -1;
    if (group.size() == 1) {
        // One file: tar reads it from its standard input, as the reader
        // thread hashes it.
        int ends[2];
        // Close-on-exec matters for the writing end: a tar that inherited it would hold its own
        // input open and never see the end of it.
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            pipeRead = ends[0];
            m_pReader->m_nPipe = ends[1];
            ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
            // QProcess opens this path itself while it starts tar, so pipeRead must stay open
            // until start() has been called.
            m_pTar->setStandardInputFile(QStringLiteral("/proc/self/fd/%1").arg(pipeRead));
            arguments = CTarCommand::verify({}, compression);
        }
    }
    // A single file comes here too when no pipe could be made; tar and the reader then each read
    // it from disk.
    if (arguments.isEmpty()) {
        // Volumes: tar opens them in turn, the reader hashes them meanwhile.
        arguments = CTarCommand::verify(paths, compression);
        m_pTar->setStandardInputFile(QProcess::nullDevice());  // a volume prompt reads end of input
    }
    const int generation = m_nGeneration;
    QProcess* tar = m_pTar.get();
    QObject::connect(tar, &QProcess::readyReadStandardOutput, tar, [this, tar] {
        const QByteArray bytes = tar->readAllStandardOutput();
        // Each line counts as one member. Counting line ends, not pieces of output, counts a name
        // split between two reads once.
        m_nMembersSeen += bytes.count('\n');
    });
    QObject::connect(tar, &QProcess::readyReadStandardError, tar, [this, tar] {
        // Beyond 64 KiB messages are read and dropped, which keeps the process's own buffer from
        // growing; the verdict uses only the first line.
        if (m_aTarErrors.size() < 64 * 1024)
            m_aTarErrors += tar->readAllStandardError();
        else
            tar->readAllStandardError();
    });
    QObject::connect(tar, &QProcess::finished, tar, [this, generation](int code, QProcess::ExitStatus status) {
        if (generation != m_nGeneration)
            return;
        // tarEnded() disconnects and gives up the process, so it waits until this signal's handler
        // has returned.
        later([this, generation, code, status] {
            if (generation == m_nGeneration)
                tarEnded(code, status != QProcess::NormalExit);
        });
    });
    QObject::connect(tar, &QProcess::errorOccurred, tar, [this, generation](QProcess::ProcessError error) {
        // Only a failed start is handled here, because no finished signal follows it. A crash
        // raises both signals and would otherwise end tar twice.
        if (error != QProcess::FailedToStart || generation != m_nGeneration)
            return;
        later([this, generation] {
            if (generation == m_nGeneration)
                tarEnded(-1, true);
        });
    });
    m_pTar->start(arguments.first(), arguments.mid(1));
    // tar (and the decompressor it starts) holds the reading end now.
    if (pipeRead >= 0)
        ::close(pipeRead);

    m_pContext = std::make_unique<QObject>();
    QObject* context = m_pContext.get();
    Reader* reader = m_pReader.get();
    // The thread itself uses only the reader and the context. The verifier's members are touched
    // in the posted call, which runs on the event loop, so they need no lock.
    reader->m_thread = std::thread([reader, context, this, generation] {
        reader->run();
        QMetaObject::invokeMethod(
            context,
            [this, generation] {
                if (generation == m_nGeneration)
                    readerEnded();
            },
            Qt::QueuedConnection);
    });
    m_pProgressTimer = std::make_unique<QTimer>();
    m_pProgressTimer->setInterval(100);
    QObject::connect(m_pProgressTimer.get(), &QTimer::timeout, [this] { reportProgress(); });
    m_pProgressTimer->start();
    reportProgress();
}

void CArchiveVerifier::reportProgress() {
    if (m_fnProgress)
        m_fnProgress(m_nDone + (m_pReader ? m_pReader->m_nBytes.load() : 0), m_nTotal);
}

// Either side may end first. Each sets its flag and looks at the other's, so groupEnded() runs
// once, from whichever comes second.
void CArchiveVerifier::readerEnded() {
    m_bReaderEnded = true;
    if (m_bTarEnded)
        groupEnded();
}

void CArchiveVerifier::tarEnded(int exitCode, bool crashed) {
    if (m_pTar) {
        // Takes what arrived after the last read signal; without it the final members could go
        // uncounted.
        m_nMembersSeen += m_pTar->readAllStandardOutput().count('\n');
        m_aTarErrors += m_pTar->readAllStandardError();
        m_pTar->disconnect();
        m_pTar.release()->deleteLater();
    }
    m_bTarEnded = true;
    m_nTarExit = exitCode;
    m_bTarCrashed = crashed;
    // The reader hashes the rest of the file on its own.
    if (m_pReader)
        m_pReader->m_bTarGone = true;
    if (m_bReaderEnded)
        groupEnded();
}

// The seal is judged first, then tar's exit, then the member count. A changed file often makes tar
// fail as well, and the seal's difference is the more telling cause.
void CArchiveVerifier::groupEnded() {
    const Job& job = m_pJobs->at(m_nJob);
    if (m_pReader) {
        // The thread posts its end just before it returns; the join makes sure it is over before
        // its lists are read.
        if (m_pReader->m_thread.joinable())
            m_pReader->m_thread.join();
        for (qsizetype i = 0; i < m_pReader->m_aPaths.size() && i < m_pReader->m_aReadable.size(); ++i) {
            const QString file = QFileInfo(m_pReader->m_aPaths.at(i)).fileName();
            m_nDone += qint64(m_pReader->m_aSizes.at(i));
            const CArchiveSeal* seal = job.m_seals.find(file);
            // Only the first mismatch is worded, but the loop goes on so that m_nDone gains the
            // bytes of every file.
            if (!seal || m_bDigestMismatch)
                continue;
            CArchiveSeal::Check result = CArchiveSeal::matches;
            // The size is compared again, now by the bytes really read, since the file may have
            // changed after the check in nextArchive().
            if (!m_pReader->m_aReadable.at(i))
                result = CArchiveSeal::unreadable;
            else if (seal->m_nSize != m_pReader->m_aSizes.at(i))
                result = CArchiveSeal::wrongSize;
            else if (seal->m_aDigest != m_pReader->m_aDigests.at(i))
                result = CArchiveSeal::wrongDigest;
            if (result != CArchiveSeal::matches) {
                m_bDigestMismatch = true;
                m_sMismatch = seal->describe(result, m_sFolder);
            }
        }
        stopReader();
    }
    if (m_fnProgress)
        m_fnProgress(m_nDone, m_nTotal);
    if (m_bDigestMismatch) {
        finishArchive(damaged, m_sMismatch);
        return;
    }
    if (m_nTarExit != 0 || m_bTarCrashed) {
        QString first = QString::fromLocal8Bit(m_aTarErrors).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (first.isEmpty())
            first = CStrings::localized("tar cannot read it to its end");
        finishArchive(damaged, first);
        return;
    }
    // Applies to the first group only, as the count is not kept per group; -1 means not known and
    // skips it. With 12 stored and 11 listed the archive is damaged, even if tar ended well.
    if (m_nFile == 0 && job.m_seals.m_nMembers >= 0 && m_nMembersSeen != job.m_seals.m_nMembers) {
        finishArchive(damaged, CStrings::localizedFormat(
                                   "it holds %@ members, the build stored %@",
                                   {QString::number(m_nMembersSeen), QString::number(job.m_seals.m_nMembers)}));
        return;
    }
    ++m_nFile;
    startFile();
}

// The result is stored before the callback, so results() already holds it there. The next archive
// is queued, not called, so a long row of missing archives does not nest calls.
void CArchiveVerifier::finishArchive(State state, const QString& detail) {
    Result result;
    result.m_sArchive = m_pJobs->at(m_nJob).m_sName;
    result.m_nState = state;
    result.m_sDetail = detail;
    m_aResults.append(result);
    if (m_fnArchiveChecked)
        m_fnArchiveChecked(result);
    if (m_fnProgress)
        m_fnProgress(m_nDone, m_nTotal);
    const int generation = m_nGeneration;
    later([this, generation] {
        if (generation == m_nGeneration)
            nextArchive();
    });
}

// The worst result decides: ok, notSealed, damaged gives 2, and notSealed, ok gives 1. Only 2 can
// return early, since a 1 may still be outdone by a later result. An empty list gives 0.
int CArchiveVerifier::exitCode(const QList<Result>& results) {
    int code = 0;
    for (const Result& result : results) {
        if (result.m_nState == missing || result.m_nState == damaged)
            return 2;
        if (result.m_nState == notSealed || result.m_nState == offline)
            code = 1;
    }
    return code;
}

QString CArchiveVerifier::describe(const Result& result) {
    switch (result.m_nState) {
    case ok:
        return CStrings::localized("ok");
    case notSealed:
        return CStrings::localized("not sealed");
    case offline:
        return CStrings::localized("offline: its volume is not mounted");
    case missing:
        return result.m_sDetail.isEmpty() ? CStrings::localized("missing")
                                          : CStrings::localizedFormat("missing: %@", {result.m_sDetail});
    case damaged:
        return CStrings::localizedFormat("damaged: %@", {result.m_sDetail});
    }
    return {};
}

QString CArchiveVerifier::summary(const QList<Result>& results) {
    // Sized by damaged being the last state; a state added after it would be counted outside the
    // array.
    int counts[damaged + 1] = {};
    for (const Result& result : results)
        ++counts[result.m_nState];
    QStringList parts;
    // Sets the order of the words, whatever the order of the results. States that did not occur
    // are left out, so an empty list gives just "0 archives".
    const std::pair<State, const char*> words[] = {
        {ok, "ok"}, {notSealed, "not sealed"}, {offline, "offline"}, {missing, "missing"}, {damaged, "damaged"}};
    for (const auto& [state, word] : words) {
        if (counts[state] > 0)
            parts.append(QString::number(counts[state]) + QLatin1Char(' ') + CStrings::localized(word));
    }
    const QString archives = results.size() == 1
                                 ? CStrings::localized("1 archive")
                                 : CStrings::localizedFormat("%@ archives", {QString::number(results.size())});
    return parts.isEmpty() ? archives : archives + QLatin1String(": ") + parts.join(QLatin1String(", "));
}
