#include "ui/IBurnJobController.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include "core/CBackup.h"
#include "platform/CAlerts.h"
#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"
#include "ui/IBurnProgressDialog.h"
#include "ui/IBurnSetupDialog.h"
#include "ui/IToolbarController.h"
#include "ui/ITrayController.h"
#include "ui/MainWndController.h"

IBurnJobController::IBurnJobController(MainWndController* mainController, QObject* parent)
    : QObject(parent), m_pMainController(mainController), m_job(*this) {
    // Tests slow image writes down to watch progress and cancel.
    m_job.setWriteSpeed(qEnvironmentVariable("VK_BURN_SPEED"));
    connect(&m_job, &CBurnJob::finished, this, &IBurnJobController::jobFinished);
    // The window makes its menus after its controllers.
    QTimer::singleShot(0, this, &IBurnJobController::attachToMenu);
}

void IBurnJobController::attachToMenu() {
    QMenu* menu = m_pMainController ? m_pMainController->backupMenu() : nullptr;
    if (!menu || m_bAttached)
        return;
    m_bAttached = true;
    for (QAction* action : menu->actions()) {
        if (action->text() == CStrings::localized("Burn Disc..."))
            m_pMenuItem = action;
    }
    // After the window's own validation of the menu.
    connect(menu, &QMenu::aboutToShow, this, &IBurnJobController::updateMenuItem);
    if (m_pMenuItem)
        m_pMenuItem->setEnabled(canBurnDisc());
}

void IBurnJobController::followStopCommands() {
    // Stop stops the burn job too: the registry goes idle at once, and a
    // build started then must not find the job still holding its folders.
    if (QAction* stop = m_pMainController->menuItemWithTag(MainWndController::tagStop))
        connect(stop, &QAction::triggered, this, &IBurnJobController::stopJob, Qt::UniqueConnection);
    if (IToolbarController* toolbar = m_pMainController->toolbarController()) {
        if (QAction* stop = toolbar->action(TII_Stop))
            connect(stop, &QAction::triggered, this, &IBurnJobController::stopJob, Qt::UniqueConnection);
    }
    if (ITrayController* tray = m_pMainController->trayController())
        connect(tray, &ITrayController::stopRequested, this, &IBurnJobController::stopJob, Qt::UniqueConnection);
}

void IBurnJobController::stopJob() {
    if (m_job.isRunning())
        m_job.cancel();
}

IBurnJobController::~IBurnJobController() {
    delete m_pSetupDialog;
    delete m_pProgressDialog;
}

bool IBurnJobController::canBurnDisc() const {
    const CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    return !m_job.isRunning() && registry.m_nProcessingMode == 0 && CBackup::m_nTarRunning == 0;
}

void IBurnJobController::updateMenuItem() {
    attachToMenu();
    if (m_pMenuItem)
        m_pMenuItem->setEnabled(canBurnDisc());
}

void IBurnJobController::burnDisc() {
    const CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    if (m_job.isRunning())
        return;
    // The task queue asks in mode 5; the menu only while nothing runs.
    m_bFromMenu = registry.m_nProcessingMode != 5;
    if (m_bFromMenu) {
        if (!canBurnDisc())
            return;
        m_pMainController->syncBackupsSelectionWithData();
    }
    followStopCommands();
    m_job.burnDisc();
    m_pMainController->updateAllWindows();
    updateMenuItem();
}

void IBurnJobController::jobFinished() {
    // A job stopped from outside leaves no question open.
    if (IBurnSetupDialog* dialog = m_pSetupDialog) {
        m_pSetupDialog = nullptr;
        dialog->reject();
    }
    progressEnded();
    if (m_bFromMenu && m_job.outcome() == CBurnJob::outcomeNothing)
        m_pMainController->showInfoStatus(
            CStrings::localized("There is nothing to burn: no selected backup has been built."), false);
    m_pMainController->updateAllWindows();
    updateMenuItem();
}

void IBurnJobController::runSetup(CBurnJob& job, int disc) {
    delete m_pSetupDialog;
    auto* dialog = new IBurnSetupDialog(disc, m_lastTarget, job.xorriso(), m_pMainController);
    m_pSetupDialog = dialog;
    // A sheet on the main window: the window waits, the application runs on.
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, dialog, &job](int result) {
        dialog->deleteLater();
        if (m_pSetupDialog == dialog)
            m_pSetupDialog = nullptr;
        const CBurnTarget target = result == QDialog::Accepted ? dialog->target() : CBurnTarget();
        m_sAnnouncedErase = dialog->announcedErase();
        if (!target.isValid()) {
            job.setupCancelled();
            return;
        }
        m_lastTarget = target;
        job.setupEnded(target);
    });
    dialog->open();
    emit setupOpened(dialog);
}

bool IBurnJobController::confirmErase(const CBurnTarget& target, const CDiscMedium& medium) {
    Q_UNUSED(medium);
    // The setup dialog said that this disc is erased, and the user went on.
    if (!m_sAnnouncedErase.isEmpty() && m_sAnnouncedErase == m_job.device())
        return true;
    return CAlerts::critical(CStrings::localizedFormat("The disc in \"%@\" holds data.", {target.title()}),
                             CStrings::localized("It is erased before burning."),
                             {CStrings::localized("Continue"), CStrings::localized("Cancel")}) == 0;
}

void IBurnJobController::progressBegan(CBurnJob& job, Operation operation, const CBurnTarget& target, int disc) {
    delete m_pProgressDialog;
    QString where = target.title();
    if (target.isImage() && job.device().startsWith(QLatin1String("stdio:")))
        where = QFileInfo(job.device().mid(6)).fileName();
    auto* dialog = new IBurnProgressDialog(operation, where, disc, m_pMainController);
    m_pProgressDialog = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &IBurnProgressDialog::cancelRequested, this, [this] { m_job.cancel(); });
    dialog->open();
}

void IBurnJobController::progressChanged(double percent, int secondsLeft) {
    if (m_pProgressDialog)
        m_pProgressDialog->setProgress(percent, secondsLeft);
}

void IBurnJobController::progressEnded() {
    if (!m_pProgressDialog)
        return;
    IBurnProgressDialog* dialog = m_pProgressDialog;
    m_pProgressDialog = nullptr;
    dialog->finish();
    dialog->deleteLater();
}
