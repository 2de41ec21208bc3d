#pragma once
// What the tests that run tasks on the engine share (the engine's own, core's
// builds, restores and listings, the registry's queue): a fixture around
// TempHome that points the registry at the real GNU tar, waits on the event
// loop for the engine's callbacks, looks at the test program's child
// processes in /proc, and a backup that records the lines its driver hands it.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "EventLoopWait.h"
#include "TempHome.h"
#include "core/CBackup.h"
#include "core/CObjPointer.h"
#include "registry/CBackupContainer.h"

// A backup one of whose files goes between the disk scan and tar's run: tar
// warns about it and the archive is made without it.
class CVanishingBackup final : public CBackup {
public:
    CVanishingBackup(const QString& name, QString victim) : CBackup(name), m_sVictim(std::move(victim)) {}
    void refreshFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive) override {
        CBackup::refreshFromDisk(backup, recursive, onlyIncluded, resetInArchive);
        QFile::remove(m_sVictim);
    }
    QString m_sVictim;
};

// The child program that writes planned output (tests/support/chunkwriter.cpp).
QString chunkWriter();
QStringList chunkWriterTask(const QStringList& steps);

// Process ids whose parent is this test program (zombies included).
QList<qint64> childProcesses();

// "<tool>:", the beginning of the tool's diagnostics.
QString registryToolPrefix();

// tar's "escape" quoting in the C locale, undone.
QString decodeEscaped(const QByteArray& line);
// Runs GNU tar in the C locale (in workDir when given); its standard output.
QByteArray runTar(const QStringList& arguments, const QString& workDir = QString());
// The member names of an archive, without trailing slashes.
QSet<QString> members(const QString& archive);
// The item at a path of names below container ("a/b/c"), or null.
CBackupItem* findItem(CBackupItemsContainer& container, const QString& relative);

// A backup that stands in for the parser and records what its driver hands
// it: every call with the lines it consumed, and the queue length at that moment (the
// head task is still queued while tar runs, and has left the queue when
// the final lines of a task are handed over).
class CRecordingBackup : public CBackup {
public:
    struct Call {
        QStringList lines;
        size_t queued;
        CBackupTaskDesc::TaskOperation operation;
        bool logDiagnostics;
        qsizetype logSizeBefore;
    };
    explicit CRecordingBackup(const QString& name) : CBackup(name) {}

    bool onflyTarLogProcessing(QStringList& log, qsizetype count, bool logDiagnostics,
                               CBackupTaskDesc::TaskOperation operation) override;
    QStringList allLines() const;

    std::vector<Call> m_aCalls;
    // When set, lines are counted rather than kept (floods).
    bool m_bCountOnly = false;
    qint64 m_iLinesSeen = 0;
    qsizetype m_iLargestLog = 0;
    bool m_bInOrder = true;
};

class EngineTest : public TempHome {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a backup object to the registry at its place in name order.
    CObjPointer<CBackup> addToRegistry(CBackup* backup);
    // Runs one task on the backup's driver and waits until the driver is idle.
    bool runTask(CBackup& backup, const QStringList& arguments, CBackupTaskDesc::TaskOperation operation,
                 bool collect = true, bool trace = false);
    static bool driverIdle(CBackup& backup);
    // The traced text (appendLog without time) joined.
    QString tracedText() const;

    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
};
