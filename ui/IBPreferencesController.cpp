#include "ui/IBPreferencesController.h"

#include "ui/MainWndController.h"

IBPreferencesController::IBPreferencesController(MainWndController* mainController, QObject* parent)
    : QObject(parent), m_pMainController(mainController) {}

IBPreferencesController::~IBPreferencesController() = default;

int IBPreferencesController::runDialog(QWidget* parent) {
    (void)parent;
    return 0;
}
