#pragma once
// The disc-burning job of the main window: burns the built archives of the
// backups whose location is a disc writer, disc after disc, with the setup
// dialog (where each disc goes, with the state of its medium), the erase
// and burn progress dialogs, and the status line and session log of the
// window. The job itself (CBurnJob) has no widgets; this controller
// answers its questions.
#include <QObject>
#include <QPointer>

#include "burn/CBurnJob.h"
#include "burn/IBurnPanels.h"
#include "ui/IBurnProgressDialog.h"
#include "ui/IBurnSetupDialog.h"

class MainWndController;
class QAction;

class IBurnJobController : public QObject, public IBurnPanels {
    Q_OBJECT
public:
    explicit IBurnJobController(MainWndController* mainController, QObject* parent = nullptr);
    ~IBurnJobController() override;

    // The Burn Disc... command of the Backup menu, and the task queue's
    // request at the end of a build run that made disc backups. From the
    // menu it burns the selected backups that have been built, and only
    // while nothing else runs.
    void burnDisc();
    // Whether the menu command may start a job now.
    bool canBurnDisc() const;

    CBurnJob& job() { return m_job; }
    // The dialogs open now (null when none).
    IBurnSetupDialog* setupDialog() const { return m_pSetupDialog; }
    IBurnProgressDialog* progressDialog() const { return m_pProgressDialog; }

    void runSetup(CBurnJob& job, int disc) override;
    bool confirmErase(const CBurnTarget& target, const CDiscMedium& medium) override;
    void progressBegan(CBurnJob& job, Operation operation, const CBurnTarget& target, int disc) override;
    void progressChanged(double percent, int secondsLeft) override;
    void progressEnded() override;

signals:
    // The setup dialog of a disc has opened (tests and screenshots).
    void setupOpened(IBurnSetupDialog* dialog);

private:
    void jobFinished();
    void attachToMenu();
    void followStopCommands();
    void stopJob();
    void updateMenuItem();

    MainWndController* m_pMainController;
    CBurnJob m_job;
    QPointer<IBurnSetupDialog> m_pSetupDialog;
    QPointer<IBurnProgressDialog> m_pProgressDialog;
    QPointer<QAction> m_pMenuItem;
    CBurnTarget m_lastTarget;
    QString m_sAnnouncedErase;
    bool m_bFromMenu = false;
    bool m_bAttached = false;
};
