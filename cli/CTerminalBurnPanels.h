#pragma once
// The burn job of kastell: where the discs go comes from the command line
// (kastell burn --drive, --image) or, for a job the schedule started, is
// the machine's only disc writer. Disc images are written one after the
// other without a question (NAME-1.iso, NAME-2.iso...); a drive's next
// disc, and erasing a disc that holds data, are asked through the alert
// service (on the terminal, or answered by --yes). Progress goes to the
// status receiver's bar.
#include "burn/CBurnJob.h"
#include "burn/IBurnPanels.h"

class CCliStatus;

class CTerminalBurnPanels final : public IBurnPanels {
public:
    explicit CTerminalBurnPanels(CCliStatus& status);

    // Where every disc of the jobs of this run goes.
    void setTarget(const CBurnTarget& target) { m_target = target; }
    const CBurnTarget& target() const { return m_target; }
    // The machine's one writable drive; none (with the reason in whyNot)
    // when there is no drive or more than one.
    static CBurnTarget onlyDrive(QString* whyNot);

    // The burn job of the run (the status receiver's burn handler).
    CBurnJob& job() { return m_job; }
    void startJob() { m_job.burnDisc(); }

    void runSetup(CBurnJob& job, int disc) override;
    bool confirmErase(const CBurnTarget& target, const CDiscMedium& medium) override;
    void progressBegan(CBurnJob& job, Operation operation, const CBurnTarget& target, int disc) override;
    void progressChanged(double percent, int secondsLeft) override;
    void progressEnded() override;

private:
    CCliStatus& m_status;
    CBurnTarget m_target;
    CBurnJob m_job;
    QString m_sProgressTitle;
};
