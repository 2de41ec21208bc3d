/*
 * Lists the archived versions of one path in a backup and offers to restore or open the chosen
 * one. The constructor builds the widgets, runs the whole search and fills the model, so the
 * dialog appears with its result complete. After that currentHit ties the table to the actions:
 * updateButtons uses it to enable the buttons, and each command asks it again before handing the
 * hit to CArchiveHitActions. The backup is held by plain pointer and not owned, so it must outlive
 * the dialog.
 */
#include "ui/IVersionsDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/CBackup.h"
#include "platform/CAlerts.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "ui/CArchiveHitActions.h"
#include "ui/CArchiveHitsModel.h"

IVersionsDialog::IVersionsDialog(CBackup* backup, const QString& path, IMainWndStatus* window, QWidget* parent)
    : QDialog(parent), m_pBackup(backup), m_pWindow(window) {
    setObjectName(QStringLiteral("versionsDialog"));
    const QString name = CPath::lastComponent(path);
    setWindowTitle(CStrings::localizedFormat("Versions of \"%@\"", {name}));
    setAccessibleName(windowTitle());

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(CStrings::localizedFormat("&Archives of backup \"%@\" that hold %@:",
                                                         {backup ? backup->m_sName : QString(), path}),
                               this);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    m_pModel = new CArchiveHitsModel(false, this);
    m_pList = new QTableView(this);
    m_pList->setObjectName(QStringLiteral("versionsList"));
    m_pModel->setUpView(m_pList, CStrings::localized("Versions"));
    // Makes the heading's Alt+A shortcut move the focus to the list.
    heading->setBuddy(m_pList);
    layout->addWidget(m_pList, 1);

    m_pNote = new QLabel(this);
    m_pNote->setObjectName(QStringLiteral("versionsNote"));
    m_pNote->setWordWrap(true);
    layout->addWidget(m_pNote);

    auto* buttons = new QDialogButtonBox(this);
    m_pRestore = buttons->addButton(CStrings::localized("&Restore to Its Place"), QDialogButtonBox::ActionRole);
    m_pRestoreToFolder = buttons->addButton(CStrings::localized("Restore to &Folder..."), QDialogButtonBox::ActionRole);
    m_pOpen = buttons->addButton(CStrings::localized("&Open Read-Only"), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    m_pRestore->setObjectName(QStringLiteral("restoreVersion"));
    m_pRestoreToFolder->setObjectName(QStringLiteral("restoreVersionToFolder"));
    m_pOpen->setObjectName(QStringLiteral("openVersion"));
    m_pOpen->setToolTip(CStrings::localized(
        "Extracts this version into your temporary folder, read-only, and opens it in its usual application"));
    // With auto-default left on, Enter in the list could press one of these buttons as well as
    // activate the row. The accessible name is the button's text without the "&" that marks its
    // shortcut.
    for (QPushButton* button : {m_pRestore, m_pRestoreToFolder, m_pOpen, close}) {
        button->setAutoDefault(false);
        button->setAccessibleName(button->text().remove(QLatin1Char('&')));
    }
    layout->addWidget(buttons);
    connect(m_pRestore, &QPushButton::clicked, this, &IVersionsDialog::restoreToPlace);
    connect(m_pRestoreToFolder, &QPushButton::clicked, this, &IVersionsDialog::restoreToFolder);
    connect(m_pOpen, &QPushButton::clicked, this, &IVersionsDialog::openReadOnly);
    // Only Close carries a role that rejects the dialog. The other three have the action role,
    // which closes nothing, so several versions can be handled in one visit.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating a row takes the route that asks for a folder first, so it can still be cancelled
    // before anything is restored.
    connect(m_pList, &QTableView::activated, this, &IVersionsDialog::restoreToFolder);

    // Without a backup there is no search: the list stays empty and the note says that nothing was
    // found.
    if (backup) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CArchiveFinder finder(*backup);
        m_pModel->setHits(finder.versionsOf(path));
        // The finder lives only in this block, so its errors are copied out for the note below.
        m_aProblems = finder.m_aErrors;
        QApplication::restoreOverrideCursor();
    }
    QString note;
    if (m_pModel->rowCount() == 0)
        note = CStrings::localized("No archive of the backup holds this item.");
    // Errors are shown even when versions were found, as the list may then be incomplete. With no
    // hits and two errors the note has three lines; with hits and no errors it is hidden.
    if (!m_aProblems.isEmpty())
        note += (note.isEmpty() ? QString() : QStringLiteral("\n")) + m_aProblems.join(QLatin1Char('\n'));
    m_pNote->setText(note);
    m_pNote->setVisible(!note.isEmpty());
    m_pList->resizeColumnsToContents();
    connect(m_pList->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &IVersionsDialog::updateButtons);
    // Selecting the first row makes it current, which currentHit depends on. In an empty list no
    // row change is signalled, so updateButtons is also called directly below.
    if (m_pModel->rowCount() > 0)
        m_pList->selectRow(0);
    m_pList->setFocus();
    updateButtons();
    resize(720, 360);
}

// Null when no row is current; callers must check before using it.
const CArchiveHit* IVersionsDialog::currentHit() const {
    const QModelIndex current = m_pList->currentIndex();
    return current.isValid() ? m_pModel->hitAt(current.row()) : nullptr;
}

void IVersionsDialog::updateButtons() {
    const CArchiveHit* hit = currentHit();
    m_pRestore->setEnabled(hit != nullptr);
    m_pRestoreToFolder->setEnabled(hit != nullptr);
    // A folder can be restored but not opened, so this button also needs the hit to be something
    // other than a directory.
    m_pOpen->setEnabled(hit && !hit->m_bDirectory);
}

void IVersionsDialog::restoreToPlace() {
    if (const CArchiveHit* hit = currentHit(); hit && m_pBackup)
        CArchiveHitActions::restore(*m_pBackup, *hit, QString(), m_pWindow);
}

void IVersionsDialog::restoreToFolder() {
    const CArchiveHit* hit = currentHit();
    if (!hit || !m_pBackup)
        return;
    const QString folder = CArchiveHitActions::chooseFolder();
    // An empty answer means no folder was chosen. It must stop here, because passed on it would
    // mean the same as in restoreToPlace and restore over the item's own place.
    if (!folder.isEmpty())
        CArchiveHitActions::restore(*m_pBackup, *hit, folder, m_pWindow);
}

void IVersionsDialog::openReadOnly() {
    const CArchiveHit* hit = currentHit();
    if (!hit || !m_pBackup)
        return;
    QString error;
    // On failure the text left in error becomes the alert's title; on success nothing more is
    // shown here.
    if (!CArchiveHitActions::openReadOnly(*m_pBackup, *hit, error)) {
        CAlertRequest request;
        request.title = error;
        request.buttons = {CStrings::localized("OK")};
        CAlerts::instance().runAlert(request);
    }
}
