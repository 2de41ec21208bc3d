#include "core/CArchiveVerifier.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "core/CArchiveSeal.h"
#include "core/CBackup.h"
#include "engine/CTarCommand.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"

namespace {

constexpr qint64 kChunk = 1 << 20;
// What is hashed in one turn of the event loop.
constexpr int kChunksPerTurn = 8;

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
    CArchiveSeals m_seals;
    bool m_bSealed = false;
    bool m_bOffline = false;
    QString m_sMissing;  // a file of it that is not there
};

CArchiveVerifier::CArchiveVerifier() = default;

CArchiveVerifier::~CArchiveVerifier() {
    stop();
}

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
                for (const CArchiveSeal& seal : job.m_seals.m_aFiles)
                    (seal.m_sFile.startsWith(QLatin1String("zf_")) ? companion : main).append(seal.m_sFile);
            } else {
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

void CArchiveVerifier::stop() {
    ++m_nGeneration;
    if (m_pTar) {
        m_pTar->disconnect();
        m_pTar->kill();
        m_pTar->waitForFinished(2000);
        m_pTar.reset();
    }
    m_pFile.reset();
    if (m_pSha) {
        delete static_cast<CSha256*>(m_pSha);
        m_pSha = nullptr;
    }
    delete m_pJobs;
    m_pJobs = nullptr;
    m_bRunning = false;
}

void CArchiveVerifier::nextArchive() {
    ++m_nJob;
    if (!m_pJobs || m_nJob >= m_pJobs->size()) {
        delete m_pJobs;
        m_pJobs = nullptr;
        m_bRunning = false;
        // A copy: the receiver may start the next run and set new callbacks.
        const std::function<void()> finished = m_fnFinished;
        if (finished)
            finished();
        return;
    }
    const Job& job = m_pJobs->at(m_nJob);
    if (job.m_bOffline) {
        finishArchive(offline, QString());
        return;
    }
    if (!job.m_sMissing.isEmpty()) {
        finishArchive(missing, job.m_sMissing == job.m_sName
                                   ? QString()
                                   : CStrings::localizedFormat("\"%@\" is missing", {job.m_sMissing}));
        return;
    }
    // The sizes first: a file of another size is not read at all.
    for (const CArchiveSeal& seal : job.m_seals.m_aFiles) {
        const qint64 size = QFileInfo(CPath::join(m_sFolder, seal.m_sFile)).size();
        if (quint64(size) != seal.m_nSize) {
            finishArchive(damaged, seal.describe(CArchiveSeal::wrongSize, m_sFolder));
            return;
        }
    }
    m_nFile = 0;
    m_bDigestMismatch = false;
    m_sMismatch.clear();
    startFile();
}

void CArchiveVerifier::startFile() {
    const Job& job = m_pJobs->at(m_nJob);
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
    m_aPartialLine.clear();
    m_pTar = std::make_unique<QProcess>();
    m_pTar->setProcessEnvironment(CTarCommand::environment());
    QStringList arguments;
    if (group.size() == 1) {
        // One file: tar reads it while it is hashed here, a few megabytes
        // a turn of the event loop (the second read comes from the page
        // cache, which costs less than passing the bytes through a pipe).
        m_pFile = std::make_unique<QFile>(CPath::join(m_sFolder, group.first()));
        if (!m_pFile->open(QIODevice::ReadOnly)) {
            m_pFile.reset();
            finishArchive(damaged, CStrings::localizedFormat("\"%@\" cannot be read", {group.first()}));
            return;
        }
        delete static_cast<CSha256*>(m_pSha);
        m_pSha = new CSha256();
        m_nFileBytes = 0;
        arguments = CTarCommand::verify({m_pFile->fileName()}, compression);
    } else {
        // Volumes: tar reads them in turn; their seals are checked first.
        QStringList paths;
        for (const QString& file : group) {
            paths.append(CPath::join(m_sFolder, file));
            if (const CArchiveSeal* seal = job.m_seals.find(file)) {
                const CArchiveSeal::Check result = seal->check(m_sFolder);
                if (result != CArchiveSeal::matches && !m_bDigestMismatch) {
                    m_bDigestMismatch = true;
                    m_sMismatch = seal->describe(result, m_sFolder);
                }
            }
            m_nDone += QFileInfo(paths.last()).size();
        }
        if (m_fnProgress)
            m_fnProgress(m_nDone, m_nTotal);
        arguments = CTarCommand::verify(paths, compression);
    }
    const int generation = m_nGeneration;
    QProcess* tar = m_pTar.get();
    QObject::connect(tar, &QProcess::readyReadStandardOutput, tar, [this, tar] {
        const QByteArray bytes = tar->readAllStandardOutput();
        m_nMembersSeen += bytes.count('\n');
    });
    QObject::connect(tar, &QProcess::readyReadStandardError, tar, [this, tar] {
        if (m_aTarErrors.size() < 64 * 1024)
            m_aTarErrors += tar->readAllStandardError();
        else
            tar->readAllStandardError();
    });
    QObject::connect(tar, &QProcess::started, tar, [this] { feed(); });
    QObject::connect(tar, &QProcess::finished, tar, [this, generation](int code, QProcess::ExitStatus status) {
        if (generation != m_nGeneration)
            return;
        later([this, generation, code, status] {
            if (generation == m_nGeneration)
                tarEnded(code, status != QProcess::NormalExit);
        });
    });
    QObject::connect(tar, &QProcess::errorOccurred, tar, [this, generation](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || generation != m_nGeneration)
            return;
        later([this, generation] {
            if (generation == m_nGeneration)
                tarEnded(-1, true);
        });
    });
    m_pTar->start(arguments.first(), arguments.mid(1));
    // Nothing to answer: a volume prompt reads end of input and tar stops.
    m_pTar->closeWriteChannel();
}

void CArchiveVerifier::feed() {
    if (!m_pFile || !m_pTar)
        return;
    for (int i = 0; i < kChunksPerTurn; ++i) {
        const QByteArray chunk = m_pFile->read(kChunk);
        if (chunk.isEmpty()) {
            finishFileHash();
            break;
        }
        static_cast<CSha256*>(m_pSha)->add(chunk.constData(), chunk.size());
        m_nFileBytes += quint64(chunk.size());
        m_nDone += chunk.size();
    }
    if (m_fnProgress)
        m_fnProgress(m_nDone, m_nTotal);
    if (m_pFile) {
        const int generation = m_nGeneration;
        later([this, generation] {
            if (generation == m_nGeneration)
                feed();
        });
    }
}

void CArchiveVerifier::finishFileHash() {
    // What tar did not take (it stops at the end of the archive) is read
    // into the hash too: the seal covers the whole file.
    for (;;) {
        const QByteArray chunk = m_pFile->read(kChunk);
        if (chunk.isEmpty())
            break;
        static_cast<CSha256*>(m_pSha)->add(chunk.constData(), chunk.size());
        m_nFileBytes += quint64(chunk.size());
        m_nDone += chunk.size();
    }
    const Job& job = m_pJobs->at(m_nJob);
    const QString file = QFileInfo(m_pFile->fileName()).fileName();
    const QByteArray digest = static_cast<CSha256*>(m_pSha)->finish();
    if (const CArchiveSeal* seal = job.m_seals.find(file)) {
        if ((seal->m_aDigest != digest || seal->m_nSize != m_nFileBytes) && !m_bDigestMismatch) {
            m_bDigestMismatch = true;
            m_sMismatch = seal->describe(CArchiveSeal::wrongDigest, m_sFolder);
        }
    }
    m_pFile.reset();
}

void CArchiveVerifier::tarEnded(int exitCode, bool crashed) {
    const Job& job = m_pJobs->at(m_nJob);
    if (m_pTar) {
        m_nMembersSeen += m_pTar->readAllStandardOutput().count('\n');
        m_aTarErrors += m_pTar->readAllStandardError();
        m_pTar->disconnect();
        m_pTar.release()->deleteLater();
    }
    if (m_pFile)
        finishFileHash();
    if (m_bDigestMismatch) {
        finishArchive(damaged, m_sMismatch);
        return;
    }
    if (exitCode != 0 || crashed) {
        QString first = QString::fromLocal8Bit(m_aTarErrors).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (first.isEmpty())
            first = CStrings::localized("tar cannot read it to its end");
        finishArchive(damaged, first);
        return;
    }
    if (m_nFile == 0 && job.m_seals.m_nMembers >= 0 && m_nMembersSeen != job.m_seals.m_nMembers) {
        finishArchive(damaged, CStrings::localizedFormat(
                                   "it holds %@ members, the build stored %@",
                                   {QString::number(m_nMembersSeen), QString::number(job.m_seals.m_nMembers)}));
        return;
    }
    ++m_nFile;
    startFile();
}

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
    int counts[damaged + 1] = {};
    for (const Result& result : results)
        ++counts[result.m_nState];
    QStringList parts;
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
