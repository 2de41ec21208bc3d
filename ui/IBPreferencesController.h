#pragma once
// The preferences dialog: the application-wide settings.
#include <QObject>

class MainWndController;
class QWidget;

class IBPreferencesController : public QObject {
    Q_OBJECT
public:
    explicit IBPreferencesController(MainWndController* mainController, QObject* parent = nullptr);
    ~IBPreferencesController() override;

    // Runs the dialog over parent: 1 when confirmed, 0 when cancelled.
    int runDialog(QWidget* parent);

private:
    MainWndController* m_pMainController;
};
