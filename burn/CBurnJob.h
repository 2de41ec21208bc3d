#pragma once
// The burn job: writes the archive folders of the registry's burn list to
// as many discs as they need. For every disc it asks where the disc goes
// (IBurnPanels::runSetup), checks the medium, erases a rewritable medium
// that holds data (after asking), packs the next disc into the room of
// the medium, makes sure the image really fits (xorriso measures the
// packed disc; files move back to the next disc until it does), burns it
// and reports the outcome in the status line and the session log. A
// failed or cancelled disc abandons the rest. The end of the job reaches
// the status receiver as a value too (IMainWndStatus::showOutcome, the
// operation opBurn). Every end of the job
// (success, failure, cancel, an archive too large for the disc, nothing
// to burn) goes through CBackupContainer::clearBurnBackups, which deletes
// the temporary build folders: only backups whose archives all reached
// burned discs point at the burned disc afterwards.
//
// The job has no widgets: it runs on the event loop, one xorriso at a
// time, and talks to the user only through IBurnPanels, the alert service
// (the too-large archive) and the registry's status receiver.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <memory>

#include "burn/CBurnTarget.h"
#include "burn/CDiscLayout.h"
#include "burn/CDiscMedium.h"
#include "burn/IBurnPanels.h"
class CXorrisoRun;

class CBurnJob final : public QObject {
    Q_OBJECT
public:
    enum State {
        stateIdle,
        stateSetup,     // runSetup asked, no answer yet
        stateChecking,  // reading the medium
        stateErasing,
        stateMeasuring,  // xorriso sizes the packed disc
        stateBurning,
    };
    enum Outcome {
        outcomeNone,
        outcomeSucceeded,
        outcomeFailed,
        outcomeCancelled,
        outcomeTooLarge,
        outcomeNothing,   // nothing to burn, or nothing fitted
        outcomeUnusable,  // a medium that is not a writable disc or has data that cannot be erased
    };

    explicit CBurnJob(IBurnPanels& panels, QObject* parent = nullptr);
    ~CBurnJob() override;

    // Starts a job over the registry's burn list (filled from the selected
    // built backups when empty). Nothing while a job runs.
    void burnDisc();
    // The answers of runSetup.
    void setupEnded(const CBurnTarget& target);
    void setupCancelled();
    // Cancel of a progress display (or of anything running): an erase or
    // burn in progress is stopped and counts as failed.
    void cancel();

    // Whether a medium can take a burn; otherwise prompt says why ("That is
    // not a writable CD or DVD!").
    static bool isMediumSuitable(const CDiscMedium& medium, QString* prompt);

    // The xorriso to run (empty: the one on PATH) and its -speed for
    // writes (empty: the drive's best; tests slow image writes down).
    void setXorriso(const QString& program) { m_sXorriso = program; }
    const QString& xorriso() const { return m_sXorriso; }
    void setWriteSpeed(const QString& speed) { m_sWriteSpeed = speed; }

    State state() const { return m_nState; }
    bool isRunning() const { return m_nState != stateIdle; }
    bool burningCD() const { return m_bBurningCD; }
    bool erasingCD() const { return m_bErasingCD; }
    Outcome outcome() const { return m_nOutcome; }
    // The disc asked for last (1 for the first).
    int discNumber() const { return m_nDisc; }
    // The devices written successfully, in order ("stdio:/x/NAME-1.iso").
    const QStringList& writtenDevices() const { return m_aWrittenDevices; }
    const CDiscLayout& layout() const { return m_layout; }
    const CBurnTarget& target() const { return m_target; }
    // xorriso's device argument of the disc being checked or written
    // ("/dev/sr0", "stdio:/x/NAME-2.iso").
    const QString& device() const { return m_sDevice; }

signals:
    // The job has ended (see outcome()).
    void finished();

private:
    void runSetupBurnDisc();
    void startRun(const QStringList& arguments, void (CBurnJob::*then)(), bool withProgress = false);
    void mediumChecked();
    void beginEraseCD(const QString& device);
    void eraseFinished();
    void beginBurnCD(quint64 mediumBlocks);
    void packDisc(quint64 sizeLimit);
    void measured();
    void imageMediumChecked();
    void startBurn();
    void burnFinished();
    void discFinished();
    // A failed or cancelled burn to an image file leaves no half-written
    // image that could pass for a disc.
    void removePartialImage();
    // Ends the job: text (null for none) is the status line that says how,
    // given to the status receiver with the job's outcome as a value.
    void endJob(Outcome outcome, const QString& text = QString());
    // The registry's end of the job (temporary folders, locations).
    void clearBurnBackups();
    // Ends the job after a failed step: the reason in the status line
    // (format holds one %@), no further disc.
    void failJob(const char* format, const QString& reason, Outcome outcome = outcomeFailed);
    void showStatus(const QString& text);
    QString measuringDevice() const;
    QString reasonOfRun() const;

    IBurnPanels& m_panels;
    CDiscLayout m_layout;
    CBurnTarget m_target;
    State m_nState = stateIdle;
    Outcome m_nOutcome = outcomeNone;
    bool m_bBurningCD = false;
    bool m_bErasingCD = false;
    int m_nDisc = 0;
    QString m_sXorriso;
    QString m_sWriteSpeed;

    std::unique_ptr<CXorrisoRun> m_pRun;
    void (CBurnJob::*m_pThen)() = nullptr;
    QElapsedTimer m_progressClock;

    // The disc being packed: the room of its medium, the limit of the last
    // packing, the source root as it was before packing (to pack again),
    // and how often it was packed.
    quint64 m_nMediumBlocks = 0;
    quint64 m_nSizeLimit = 0;
    CDRFolderPtr m_pRootBeforePacking;
    int m_iPackings = 0;
    // The device of the disc being written.
    QString m_sDevice;

    // The backups (by the names of their folders on the disc) whose
    // archives have all reached burned discs, and those the disc being
    // written completes.
    QSet<QString> m_aBurnedBackups;
    QSet<QString> m_aCompletedOnDisc;
    // The files of each backup's folder that the job set out to burn.
    QHash<QString, QStringList> m_aFilesToBurn;
    QStringList m_aWrittenDevices;
    bool m_bAfterErase = false;
};
