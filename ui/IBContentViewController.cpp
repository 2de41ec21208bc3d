#include "ui/IBContentViewController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "core/CBackup.h"
#include "engine/IBackup.h"
#include "ui/MainWndController.h"

IBContentViewController::IBContentViewController(MainWndController* mainController, QObject* parent)
    : QObject(parent), m_pMainController(mainController), m_pView(new QWidget) {
    m_pView->setObjectName(QStringLiteral("contentView"));
    m_pView->setAccessibleName(tr("Backup contents"));
    auto* layout = new QVBoxLayout(m_pView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Contents"), m_pView));
    layout->addStretch(1);
}

IBContentViewController::~IBContentViewController() {
    // The view belongs to the window once it was placed there.
    if (m_pView && !m_pView->parent())
        delete m_pView;
}

void IBContentViewController::setupView() {}

bool IBContentViewController::hasSelection() const {
    return false;
}

bool IBContentViewController::hasSelectedArchive() const {
    const CBackup* backup = m_pIBackup ? m_pIBackup->getBackup() : nullptr;
    return backup && !backup->m_aArchiveNames.empty();
}

void IBContentViewController::reloadContentViewData(IBackup* backup) {
    m_pIBackup = backup;
    emit selectionChanged();
}

void IBContentViewController::addFiles() {}

void IBContentViewController::removeSelected() {}
