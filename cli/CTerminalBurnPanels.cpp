/*
 * Answers the burn job's questions on the command line and shows its progress. The job calls back
 * into this object: runSetup hands it a target or cancels, confirmErase decides about a disc that
 * holds data, and the progress calls go on to the status receiver's bar. A target, once set or
 * found, stays in m_target for later discs, and the title made in progressBegan is reused by
 * progressChanged, which gets numbers alone.
 */
#include "cli/CTerminalBurnPanels.h"

#include "burn/CDiscDrives.h"
#include "cli/CCliStatus.h"
#include "platform/CAlerts.h"
#include "platform/CStrings.h"

// The job receives this object before m_sProgressTitle is constructed, so the CBurnJob constructor
// must not call back into it.
CTerminalBurnPanels::CTerminalBurnPanels(CCliStatus& status) : m_status(status), m_job(*this) {
    // Tests slow image writes down to watch progress and cancel.
    m_job.setWriteSpeed(qEnvironmentVariable("VK_BURN_SPEED"));
}

CBurnTarget CTerminalBurnPanels::onlyDrive(QString* whyNot) {
    QList<CDiscDrive> writable;
    for (const CDiscDrive& drive : CDiscDrives::list()) {
        if (drive.writable)
            writable.append(drive);
    }
    // With several writers a guess could burn the wrong disc, so the choice is left to the user.
    // whyNot may be null and is left untouched on success.
    if (writable.size() == 1)
        return CBurnTarget::drive(writable.first());
    if (whyNot) {
        QStringList devices;
        for (const CDiscDrive& drive : writable)
            devices.append(drive.device);
        *whyNot = writable.isEmpty()
                      ? QStringLiteral("no disc writer was found; --image FILE writes disc image files instead")
                      : QStringLiteral("there are several disc writers (%1); choose one with --drive")
                            .arg(devices.join(QStringLiteral(", ")));
    }
    return CBurnTarget();
}

void CTerminalBurnPanels::runSetup(CBurnJob& job, int disc) {
    // The method returns nothing, so each way out must tell the job the result through setupEnded
    // or setupCancelled.
    if (!m_target.isValid()) {
        QString whyNot;
        m_target = onlyDrive(&whyNot);
        if (!m_target.isValid()) {
            m_status.showInfoStatus(CStrings::localizedFormat("Burning failed: %@", {whyNot}), true);
            job.setupCancelled();
            return;
        }
    }
    // The command line chose the first disc; images need no change of disc.
    if (disc > 1 && !m_target.isImage()) {
        // Index 0 is Continue, so the order of the buttons matters. The disc number in the title
        // makes each disc a new question for the --yes rule.
        const int answer = CAlerts::critical(
            CStrings::localizedFormat("Insert disc %d into \"%@\".", {QString::number(disc), m_target.title()}),
            CStrings::localized("The backups need another disc. Burning goes on when it is in the drive."),
            {CStrings::localized("Continue"), CStrings::localized("Cancel")});
        if (answer != 0) {
            job.setupCancelled();
            return;
        }
    }
    job.setupEnded(m_target);
}

bool CTerminalBurnPanels::confirmErase(const CBurnTarget& target, const CDiscMedium& medium) {
    Q_UNUSED(medium);
    return CAlerts::critical(CStrings::localizedFormat("The disc in \"%@\" holds data.", {target.title()}),
                             CStrings::localized("It is erased before burning."),
                             {CStrings::localized("Continue"), CStrings::localized("Cancel")}) == 0;
}

void CTerminalBurnPanels::progressBegan(CBurnJob& job, Operation operation, const CBurnTarget& target, int disc) {
    QString where = job.device();
    // Shows the plain path: "stdio:/tmp/a-1.iso" becomes "/tmp/a-1.iso", 6 being the length of the
    // prefix.
    if (target.isImage() && where.startsWith(QLatin1String("stdio:")))
        where = where.mid(6);
    const QString number = QString::number(disc);
    m_sProgressTitle = operation == operationErase ? CStrings::localizedFormat("Erasing disc %d", {number})
                                                   : CStrings::localizedFormat("Burning disc %d", {number});
    m_status.showInfoStatus(operation == operationErase
                                ? CStrings::localizedFormat("Erasing disc %d in \"%@\"...", {number, where})
                                : CStrings::localizedFormat("Burning disc %d to \"%@\"...", {number, where}),
                            false);
    // Drawn after the status line, which would erase a bar already on the screen.
    m_status.drawPercent(m_sProgressTitle, 0, -1);
}

void CTerminalBurnPanels::progressChanged(double percent, int secondsLeft) {
    m_status.drawPercent(m_sProgressTitle, percent, secondsLeft);
}

void CTerminalBurnPanels::progressEnded() {
    m_status.finishProgress();
}
