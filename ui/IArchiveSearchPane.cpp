/*
 * Lists the matches of a find in every archive of a backup and restores the chosen one. search
 * keeps the backup, fills the hits model and writes the count and the finder's errors below the
 * list; the current row then decides whether the two restore buttons can be used. Both restores
 * read that row again and go through one call, in which an empty folder stands for the original
 * place.
 */
#include "ui/IArchiveSearchPane.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/CArchiveFinder.h"
#include "core/CBackup.h"
#include "platform/CStrings.h"
#include "ui/CArchiveHitActions.h"
#include "ui/CArchiveHitsModel.h"

IArchiveSearchPane::IArchiveSearchPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("archiveSearchPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pModel = new CArchiveHitsModel(true, this);
    m_pList = new QTableView(this);
    m_pList->setObjectName(QStringLiteral("archiveSearchResults"));
    m_pModel->setUpView(m_pList, CStrings::localized("Matches in all archives"));
    layout->addWidget(m_pList, 1);

    auto* bar = new QHBoxLayout();
    m_pSummary = new QLabel(this);
    m_pSummary->setObjectName(QStringLiteral("archiveSearchSummary"));
    m_pRestore = new QPushButton(CStrings::localized("&Restore"), this);
    m_pRestore->setObjectName(QStringLiteral("restoreMatch"));
    m_pRestore->setAccessibleName(CStrings::localized("Restore the match to its place"));
    m_pRestore->setToolTip(CStrings::localized("Restores the chosen match from its archive to where it came from"));
    m_pRestoreToFolder = new QPushButton(CStrings::localized("Restore to &Folder..."), this);
    m_pRestoreToFolder->setObjectName(QStringLiteral("restoreMatchToFolder"));
    m_pRestoreToFolder->setAccessibleName(CStrings::localized("Restore the match to a folder"));
    bar->addWidget(m_pSummary, 1);
    bar->addWidget(m_pRestore);
    bar->addWidget(m_pRestoreToFolder);
    layout->addLayout(bar);

    connect(m_pRestore, &QPushButton::clicked, this, &IArchiveSearchPane::restoreToPlace);
    connect(m_pRestoreToFolder, &QPushButton::clicked, this, &IArchiveSearchPane::restoreToFolder);
    // The view gets its selection model along with its model, so this comes after setUpView.
    connect(m_pList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &IArchiveSearchPane::updateButtons);
    // A reset drops the current row without currentRowChanged, so the buttons are updated for it
    // separately.
    connect(m_pModel, &QAbstractItemModel::modelReset, this, &IArchiveSearchPane::updateButtons);
    updateButtons();
}

void IArchiveSearchPane::search(CBackup* backup, const QString& pattern) {
    // Kept for the restore buttons, which act after this call has returned.
    m_pBackup = CObjPointer<CBackup>(backup);
    QStringList problems;
    if (backup && !pattern.trimmed().isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CArchiveFinder finder(*backup);
        m_pModel->setHits(finder.find(pattern));
        problems = finder.m_aErrors;
        QApplication::restoreOverrideCursor();
    } else {
        // No backup or a blank pattern empties the list, so no hits of an earlier search remain.
        m_pModel->setHits({});
    }
    const int count = m_pModel->rowCount();
    QString text = count == 0 ? CStrings::localized("No items match")
                              : CStrings::localizedFormat("%@ matches in all archives", {QString::number(count)});
    if (!problems.isEmpty())
        text += QLatin1Char('\n') + problems.join(QLatin1Char('\n'));
    m_pSummary->setText(text);
    m_pList->resizeColumnsToContents();
    // The first match becomes current, so Restore can be used at once.
    if (count > 0)
        m_pList->selectRow(0);
    updateButtons();
}

void IArchiveSearchPane::updateButtons() {
    const bool chosen = m_pList->currentIndex().isValid() && m_pModel->hitAt(m_pList->currentIndex().row());
    m_pRestore->setEnabled(chosen);
    m_pRestoreToFolder->setEnabled(chosen);
}

void IArchiveSearchPane::restoreToPlace() {
    // Also callable without the buttons, so the hit and the backup are checked here too.
    const CArchiveHit* hit = m_pModel->hitAt(m_pList->currentIndex().row());
    if (hit && m_pBackup)
        CArchiveHitActions::restore(*m_pBackup, *hit, QString(), m_pWindow);
}

void IArchiveSearchPane::restoreToFolder() {
    const CArchiveHit* hit = m_pModel->hitAt(m_pList->currentIndex().row());
    if (!hit || !m_pBackup)
        return;
    // An empty answer has to stop here: passed on, it would restore to the original place.
    const QString folder = CArchiveHitActions::chooseFolder();
    if (!folder.isEmpty())
        CArchiveHitActions::restore(*m_pBackup, *hit, folder, m_pWindow);
}
