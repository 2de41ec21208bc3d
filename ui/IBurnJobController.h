#pragma once
// The disc-burning job of the main window: burns the built archives of the
// backups whose location is a disc writer.
#include <QObject>

class MainWndController;

class IBurnJobController : public QObject {
    Q_OBJECT
public:
    explicit IBurnJobController(MainWndController* mainController, QObject* parent = nullptr);
    ~IBurnJobController() override;

    // The Burn Disc... command of the Backup menu.
    void burnDisc();

private:
    MainWndController* m_pMainController;
};
