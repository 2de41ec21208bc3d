/*
 * Keeps a pointer to the main window's controller, which its destructor does not delete.
 */
#include "ui/IBurnJobController.h"

#include "ui/MainWndController.h"

IBurnJobController::IBurnJobController(MainWndController* mainController, QObject* parent)
    : QObject(parent), m_pMainController(mainController) {}

IBurnJobController::~IBurnJobController() = default;

void IBurnJobController::burnDisc() {}
