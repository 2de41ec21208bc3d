#include "ui/IBSettingsViewController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/MainWndController.h"

IBSettingsViewController::IBSettingsViewController(MainWndController* mainController, QObject* parent)
    : QObject(parent), m_pMainController(mainController), m_pView(new QWidget) {
    m_pView->setObjectName(QStringLiteral("settingsView"));
    m_pView->setAccessibleName(tr("Backup settings"));
    auto* layout = new QVBoxLayout(m_pView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Settings"), m_pView));
    layout->addStretch(1);
}

IBSettingsViewController::~IBSettingsViewController() {
    if (m_pView && !m_pView->parent())
        delete m_pView;
}

void IBSettingsViewController::setupView() {}

void IBSettingsViewController::updateControls() {}

void IBSettingsViewController::updateData() {}
