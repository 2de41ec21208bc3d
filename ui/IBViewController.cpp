/*
 * Runs the table of backups: fills it from the global registry and turns clicks, drops and menu
 * commands into registry calls. The selection is held twice, in the table and as m_bSelected on
 * the backups. reloadData copies the flags to the table; syncSelectionWithData copies the table
 * back to the flags and refreshes settings and contents. Methods that add, open or close backups
 * call both, in that order. bSyncSelectionWithData is off while the flags are copied to the table,
 * so the copy does not trigger the opposite one.
 */
#include "ui/IBViewController.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/CBackup.h"
#include "engine/IBackup.h"
#include "platform/CAlerts.h"
#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"
#include "registry/CBackupStates.h"
#include "registry/CDamagedInfoFile.h"
#include "ui/CBackupsListModel.h"
#include "ui/IBackupRowCell.h"
#include "ui/IImageTextCell.h"
#include "ui/MainWndController.h"

namespace {

// The panel that chooses the folder a restore writes into.
COpenPanelRequest restoreFolderPanel(const QString& title) {
    // Folders only and one at a time, which is why the restore methods read just the first path of
    // the answer.
    COpenPanelRequest request;
    request.title = title;
    request.prompt = CStrings::localized("Choose");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = true;
    return request;
}

// The index of a backup in m_aBackups is also its row in the table; the selection copies and the
// rename rely on that.
CBackupContainer& registry() {
    return CBackupContainer::m_globalBackupContainer;
}

// The name a file browser shows for path: its last component.
QString displayNameAtPath(const QString& path) {
    // cleanPath drops a trailing slash, after which fileName() would be empty: "/data/photos/"
    // gives "photos". The root "/" still gives an empty name, which createBackup has to handle.
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// Both values must be zero: the registry's processing mode and the count of running tars. Either
// one alone is enough to block a build or restore and to enable Stop.
bool isIdle() {
    return registry().m_nProcessingMode == 0 && CBackup::m_nTarRunning == 0;
}

}  // namespace

// Edits and drops reach the model first, which hands them back through the two handlers; their
// bool result tells the model whether the change was made.
IBViewController::IBViewController(MainWndController* mainController, QTableView* view, QObject* parent)
    : QObject(parent), backupsView(view), mainController(mainController), m_pModel(new CBackupsListModel(this)) {
    m_pModel->setRenameHandler([this](int row, const QString& name) { return renameBackupAtRow(row, name); });
    m_pModel->setDropHandler([this](const QStringList& paths) { return createBackup(paths); });
    // setModel gives the view a new selection model, so the connection to selectionModel() below
    // has to come after it; made earlier, it would listen to the old one.
    backupsView->setModel(m_pModel);
    connect(backupsView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &IBViewController::tableViewSelectionDidChange);
    // A damaged info file's row offers its recovery.
    connect(backupsView, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { offerDamagedInfoFileRecovery(index.row()); });
    connect(backupsView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == CBackupsListModel::colBackups)
            changeSortOrder();
        else
            updateSortIndicator();  // the header moved its indicator by itself
    });
}

IBViewController::~IBViewController() = default;

// Prepares the table, then loads it. The empty-list overlay has to exist before the closing
// reloadData, because updateEmptyView does nothing without it and an empty list would show no hint
// at the start.
void IBViewController::setupView() {
    // Drops of files and folders from a file manager, aimed at the table.
    backupsView->setAcceptDrops(true);
    backupsView->viewport()->setAcceptDrops(true);
    backupsView->setDragDropMode(QAbstractItemView::DropOnly);
    backupsView->setDefaultDropAction(Qt::CopyAction);
    backupsView->setDropIndicatorShown(false);

    backupsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    backupsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // These triggers open the name editor on a double click, the edit key or a click on a row
    // already selected. The edited name comes back through the rename handler.
    backupsView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    backupsView->setIconSize(QSize(IImageTextCell::kImageSide, IImageTextCell::kImageSide));
    // Names after their image, renamed in the text part only, with the
    // backup's state below.
    backupsView->setItemDelegateForColumn(CBackupsListModel::colBackups, new IBackupRowCell(backupsView));
    backupsView->setShowGrid(false);
    backupsView->setWordWrap(false);
    // Tab leaves the list for the next control; the arrows move in it.
    backupsView->setTabKeyNavigation(false);
    backupsView->verticalHeader()->hide();
    // Row heights follow their contents, since the name cell also carries a state line below the
    // name.
    backupsView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QHeaderView* header = backupsView->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionResizeMode(CBackupsListModel::colBackups, QHeaderView::Stretch);
    header->setSectionResizeMode(CBackupsListModel::colSchedule, QHeaderView::Fixed);
    header->resizeSection(CBackupsListModel::colSchedule, 36);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    updateSortIndicator();
    setupEmptyView();
    // Created once, so a repeated setup does not add a second timer. The interval of 60 * 1000 ms
    // refreshes the state texts once a minute, even when nothing else happens in the list.
    if (!m_pStatesTimer) {
        m_pStatesTimer = new QTimer(this);
        m_pStatesTimer->setInterval(60 * 1000);
        connect(m_pStatesTimer, &QTimer::timeout, this, &IBViewController::refreshStates);
        m_pStatesTimer->start();
    }
    reloadData();
}

// Builds the hint and button that cover the table while it has no rows. The overlay is a child of
// the table, which therefore owns it, and it starts hidden; updateEmptyView decides when it shows.
void IBViewController::setupEmptyView() {
    if (m_pEmptyView)
        return;
    m_pEmptyView = new QWidget(backupsView);
    m_pEmptyView->setObjectName(QStringLiteral("emptyListView"));
    auto* layout = new QVBoxLayout(m_pEmptyView);
    // The stretches of 1 here and 2 at the end place the text above the middle: of 300 spare
    // pixels, 100 go above the text and 200 below the button.
    layout->addStretch(1);
    auto* text = new QLabel(
        CStrings::localized("No backups yet. Make one from the folders and files to keep safe, or drop them here."),
        m_pEmptyView);
    text->setObjectName(QStringLiteral("emptyListText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setTextFormat(Qt::PlainText);
    auto* button = new QPushButton(CStrings::localized("New Backup..."), m_pEmptyView);
    button->setObjectName(QStringLiteral("emptyListNewBackup"));
    connect(button, &QPushButton::clicked, this, &IBViewController::newBackup);
    layout->addWidget(text);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    // The overlay is in no layout of the table, so its size must be kept by hand: eventFilter
    // watches the table for resizing and showing.
    backupsView->installEventFilter(this);
    // Files dropped on the empty list make a backup, as on the list.
    m_pEmptyView->setAcceptDrops(true);
    m_pEmptyView->installEventFilter(this);
    m_pEmptyView->setGeometry(backupsView->viewport()->geometry());
    m_pEmptyView->hide();
}

// Counts the model's rows, not the backups, so a list that holds only rows of damaged info files
// is not treated as empty. The geometry is set again before showing, as the viewport may have
// changed since the last time.
void IBViewController::updateEmptyView() {
    if (!m_pEmptyView)
        return;
    const bool empty = m_pModel->rowCount() == 0;
    if (empty) {
        m_pEmptyView->setGeometry(backupsView->viewport()->geometry());
        m_pEmptyView->raise();
    }
    m_pEmptyView->setVisible(empty);
}

// Serves two watched objects. For the table it only adjusts the overlay and lets the event go on;
// for the overlay it handles drags and drops completely and returns true, so they go no further.
bool IBViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == backupsView && m_pEmptyView && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        m_pEmptyView->setGeometry(backupsView->viewport()->geometry());
    if (watched == m_pEmptyView && m_pEmptyView) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves both
            // cases. The drag is accepted only if the source allows copying and the data holds at
            // least one local path.
            auto* drag = static_cast<QDropEvent*>(event);
            if ((drag->possibleActions() & Qt::CopyAction) &&
                !CBackupsListModel::localPaths(drag->mimeData()).isEmpty()) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = CBackupsListModel::localPaths(drop->mimeData());
            // createBackup stands last in the condition on purpose: it has effects, so it runs
            // only after the cheap checks passed. The source is told of a copy only when a backup
            // was really made.
            if ((drop->possibleActions() & Qt::CopyAction) && !paths.isEmpty() && createBackup(paths)) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The heights are measured again because a refreshed state text can need a different amount of
// room.
void IBViewController::refreshStates() {
    m_pModel->refreshStates();
    backupsView->resizeRowsToContents();
}

// Draws the arrow from m_nSortOrder: 1 is ascending, -1 descending, and with another value the
// arrow is hidden. It must run after each change of the order, since the header does not read that
// value itself.
void IBViewController::updateSortIndicator() {
    QHeaderView* header = backupsView->horizontalHeader();
    if (CBackup::m_nSortOrder == 1 || CBackup::m_nSortOrder == -1) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(CBackupsListModel::colBackups,
                                 CBackup::m_nSortOrder == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else {
        header->setSortIndicatorShown(false);
    }
}

void IBViewController::setBusyBackups(const QHash<QString, qint64>& busy) {
    m_pModel->setBusy(busy);
}

// Rebuilds the rows, then puts the selection back from the m_bSelected flags, so a caller that
// wants another selection sets the flags before the call. It does not refresh the settings or
// contents; callers that need this follow it with syncSelectionWithData.
void IBViewController::reloadData() {
    m_pModel->reload();
    backupsView->resizeRowsToContents();
    updateEmptyView();
    applyModelSelectionToView();
    emit selectionChanged();
}

// Copies the flags to the table. With the sync switched off, the selection signals raised here do
// not write half-finished states back into m_bSelected. The former value is restored at the end
// instead of a plain true, so a caller that had it off keeps it off.
void IBViewController::applyModelSelectionToView() {
    const bool saved = bSyncSelectionWithData;
    bSyncSelectionWithData = false;
    QItemSelection selection;
    int first = -1;
    const auto& backups = registry().m_aBackups;
    for (size_t i = 0; i < backups.size(); ++i) {
        if (!backups[i]->m_bSelected)
            continue;
        // The range spans from the first to the last column, because isRowSelected in the opposite
        // copy reports a row only when it is selected across its whole width.
        selection.select(m_pModel->index(int(i), 0), m_pModel->index(int(i), m_pModel->columnCount() - 1));
        if (first < 0)
            first = int(i);
    }
    // The keyboard goes on from the first selected backup.
    if (first >= 0)
        backupsView->selectionModel()->setCurrentIndex(m_pModel->index(first, 0), QItemSelectionModel::NoUpdate);
    // ClearAndSelect replaces the old selection in one step; with no flagged backup the range is
    // empty and the table ends up with nothing selected. The current index was moved with NoUpdate
    // so that it selects nothing by itself.
    backupsView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    bSyncSelectionWithData = saved;
}

// Copies the table's selection to the flags. The loop runs on after the first hit, since later
// backups need their flags set or cleared too. The result is the first non-null m_pIBackup among
// the selected ones, or null if there is none.
IBackup* IBViewController::_syncSelectionWithData() {
    const QItemSelectionModel* selection = backupsView->selectionModel();
    IBackup* first = nullptr;
    const auto& backups = registry().m_aBackups;
    for (size_t i = 0; i < backups.size(); ++i) {
        const bool selected = selection->isRowSelected(int(i), QModelIndex());
        backups[i]->m_bSelected = selected;
        if (selected && !first)
            first = backups[i]->m_pIBackup;
    }
    return first;
}

// When the user picks another row, the flags still name the former selection at the start, so
// pending settings edits are taken over before the flags change. Only then are the contents and
// the settings controls refreshed for the new one. Without a selected backup the contents are not
// reloaded here.
void IBViewController::syncSelectionWithData() {
    mainController->updateSettingsData();
    IBackup* shown = _syncSelectionWithData();
    if (shown && shown->getBackup())
        mainController->reloadContentViewData(shown);
    mainController->updateSettingsControls();
    emit selectionChanged();
}

// Runs for every selection change in the table, but acts only for those not caused by
// applyModelSelectionToView.
void IBViewController::tableViewSelectionDidChange() {
    if (bSyncSelectionWithData)
        syncSelectionWithData();
}

bool IBViewController::hasSelection() const {
    return backupsView->selectionModel()->hasSelection();
}

// Decides by the tag stored in the action's data. Stop is the exact opposite of idle, while
// building and restoring need idleness and a selection, and restoring also a chosen archive. Other
// actions keep the state they have.
bool IBViewController::validateMenuItem(QAction* action) const {
    if (!action)
        return false;
    switch (action->data().toInt()) {
    case MainWndController::tagBuild:
        return hasSelection() && isIdle();
    case MainWndController::tagStop:
        return !isIdle();
    case MainWndController::tagRestoreToOriginal:
    case MainWndController::tagRestoreToFolder:
        return hasSelection() && mainController->hasSelectedArchive() && isIdle();
    default:
        return action->isEnabled();
    }
}

void IBViewController::newBackup() {
    COpenPanelRequest request;
    request.title = CStrings::localized("Choose folders or files to backup");
    request.prompt = CStrings::localized("Choose");
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    const QStringList paths = CAlerts::instance().runOpenPanel(request);
    if (!paths.isEmpty())
        createBackup(paths);
}

// Makes a single backup from all paths, named after the first one that yields a usable name:
// "/home/docs" and "/home/pics" ask for a backup "docs" holding both. With "/" and then "/etc",
// the root has no name and is passed over, and the backup is asked for as "etc". False means that
// none was created, and the list is unchanged.
bool IBViewController::createBackup(const QStringList& paths) {
    CBackupContainer& reg = registry();
    CObjPointer<CBackup> backup;
    for (const QString& path : paths) {
        if (!backup) {
            const QString name = displayNameAtPath(path);
            if (name.isEmpty())
                continue;
            backup = reg.addNewBackup(name);
            if (!backup)
                continue;
        }
        backup->addItemFromDisk(QDir::cleanPath(path));
    }
    if (!backup)
        return false;
    // The new backup becomes the one shown.
    reg.makeSingleSelection(backup);
    reloadData();
    syncSelectionWithData();
    return true;
}

void IBViewController::openBackup() {
    COpenPanelRequest request;
    request.title = CStrings::localized("Open Backup");
    request.prompt = CStrings::localized("Open");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = true;
    request.fileTypes = {QStringLiteral("bif"), QStringLiteral("bifx")};
    const QStringList paths = CAlerts::instance().runOpenPanel(request);
    CBackupContainer& reg = registry();
    std::vector<CObjPointer<CBackup>> opened;
    for (const QString& path : paths) {
        CObjPointer<CBackup> backup = reg.importBackup(path);
        if (!backup)
            continue;  // dropped silently
        backup->save();
        backup->m_bModified = true;
        opened.push_back(backup);
    }
    // The old selection is cleared only after at least one import worked, so a cancelled panel or
    // a run of failed imports leaves it as it was.
    if (opened.empty())
        return;
    for (const auto& backup : reg.m_aBackups)
        backup->m_bSelected = false;
    for (const auto& backup : opened)
        backup->m_bSelected = true;
    reloadData();
    syncSelectionWithData();
}

// Called for every activated row; a row without a damaged file returns false with no alert. True
// means that the copy was imported and is now the selected backup.
bool IBViewController::offerDamagedInfoFileRecovery(int row) {
    const CDamagedInfoFile* found = CBackupsListModel::damagedAt(row);
    if (!found)
        return false;
    const CDamagedInfoFile damaged = *found;  // the import changes the list
    CAlertRequest request;
    request.style = CAlertRequest::Warning;
    request.title = CStrings::localizedFormat("The info file of backup \"%@\" is damaged.", {damaged.m_sName});
    request.message = damaged.message();
    // Without a copy beside the archives there is nothing to import, so the alert only informs and
    // the method ends.
    if (damaged.m_sCopyBesideArchives.isEmpty()) {
        request.buttons = {CStrings::localized("OK")};
        CAlerts::instance().runAlert(request);
        return false;
    }
    request.buttons = {CStrings::localized("Import the Copy"), CStrings::localized("Cancel")};
    request.defaultButton = 0;
    request.escapeButton = 1;
    // runAlert answers with the index of the button: 0 is the import, 1 is Cancel and also the
    // Escape key.
    if (CAlerts::instance().runAlert(request) != 0)
        return false;
    CBackupContainer& reg = registry();
    CObjPointer<CBackup> backup = reg.importBackup(damaged.m_sCopyBesideArchives);
    if (!backup) {
        mainController->showInfoStatus(
            CStrings::localizedFormat("The copy \"%@\" cannot be imported.", {damaged.m_sCopyBesideArchives}), true);
        return false;
    }
    backup->save();
    reg.makeSingleSelection(backup);
    reloadData();
    syncSelectionWithData();
    return true;
}

// Text typed into the settings but not yet confirmed is taken over first; otherwise the saved
// files would lack it.
void IBViewController::saveBackup() {
    mainController->updateSettingsData();
    registry().saveSelectedBackups();
}

// With no backup selected there is nothing to ask, and the answer is true. Otherwise only button 0
// confirms; Cancel is both the default and the Escape button, so a hasty key press closes nothing.
bool IBViewController::confirmClose() const {
    QStringList leaving;
    for (const auto& backup : registry().m_aBackups) {
        if (backup->m_bSelected)
            leaving.append(backup->m_sName);
    }
    if (leaving.isEmpty())
        return true;
    CAlertRequest request;
    request.style = CAlertRequest::Warning;
    request.title = leaving.size() == 1
                        ? CStrings::localizedFormat("Close the backup \"%@\"?", {leaving.first()})
                        : CStrings::localizedFormat("Close %d backups?", {QString::number(leaving.size())});
    request.message = CStrings::localized(
        "Closing takes the backup out of the Backups folder: it leaves this list and is no longer built on its "
        "schedule. Its archives stay where they are, and Open Backup brings it back from its info file beside them.");
    request.buttons = {CStrings::localized("Close"), CStrings::localized("Cancel")};
    request.defaultButton = 1;
    request.escapeButton = 1;
    return CAlerts::instance().runAlert(request) == 0;
}

void IBViewController::closeBackup() {
    if (!confirmClose())
        return;
    // The contents view was handed a plain IBackup pointer by the sync, so it is given null before
    // the registry closes the backups behind it.
    mainController->reloadContentViewData(nullptr);
    registry().closeSelectedBackups();
    reloadData();
    syncSelectionWithData();
}

void IBViewController::revertBackup() {
    registry().revertSelectedBackups();
    reloadData();
    syncSelectionWithData();
}

void IBViewController::renameBackup() {
    // Renaming is done by editing the name: start editing the first
    // selected backup's name.
    const QModelIndexList rows = backupsView->selectionModel()->selectedRows(CBackupsListModel::colBackups);
    if (!rows.isEmpty())
        backupsView->edit(rows.first());
}

// Tries the rename in steps and returns false if one is refused. For "Docs" to "Papers", the
// registry renames the backup, then the info file moves from the old name; if that fails, the
// backup is named "Docs" again, so both still agree. An unchanged name also returns false, without
// touching anything.
bool IBViewController::renameBackupAtRow(int row, const QString& name) {
    CBackupContainer& reg = registry();
    if (row < 0 || size_t(row) >= reg.m_aBackups.size())
        return false;
    CObjPointer<CBackup> backup = reg.m_aBackups[size_t(row)];
    if (backup->m_sName == name)
        return false;
    // A backup whose tar runs keeps its name: its archive folder is named
    // after it.
    if (backup->m_pIBackup && backup->m_pIBackup->isRunning())
        return false;
    const QString oldName = backup->m_sName;
    if (!reg.renameBackup(backup, name))
        return false;
    // The info file goes with the name; otherwise the old file would bring
    // the backup back under its old name at the next start.
    if (!reg.renameInfoFile(backup, oldName)) {
        reg.renameBackup(backup, oldName);
        return false;
    }
    // Uses the name read back from the backup rather than the typed one, so the state entry
    // matches what the registry stored. It comes last, when no step can still undo the rename.
    CBackupStates::shared().rename(oldName, backup->m_sName);
    // The row moves to its sorted place once the editor has let go of it.
    QMetaObject::invokeMethod(this, &IBViewController::reloadData, Qt::QueuedConnection);
    return true;
}

// Takes over unconfirmed settings first, so the build uses what the panel shows.
void IBViewController::build() {
    mainController->updateSettingsData();
    registry().buildSelectedBackups(mainController);
    emit selectionChanged();
}

void IBViewController::stopAll() {
    registry().stopTar();
    emit selectionChanged();
}

void IBViewController::restoreFromBackupToOriginal() {
    mainController->updateSettingsData();
    // The empty folder string stands for the original locations; restoreFromBackupToFolder passes
    // a real path in the same place.
    registry().restoreSelectedBackups(mainController, QString(), std::nullopt);
    emit selectionChanged();
}

void IBViewController::restoreFromBackupToFolder() {
    mainController->updateSettingsData();
    const QStringList paths = CAlerts::instance().runOpenPanel(
        restoreFolderPanel(CStrings::localized("Choose folder where backup should be restored")));
    // A cancelled panel ends here. An empty path must not get through either, since the registry
    // call would then look like a restore to the original locations.
    if (paths.isEmpty() || paths.first().isEmpty())
        return;
    registry().restoreSelectedBackups(mainController, paths.first(), std::nullopt);
    emit selectionChanged();
}

// Finds the backup whose chosen archive can serve as a point in time, or null. Exactly one backup
// must be selected, its method must be incremental, and the archive name must begin with "incr".
CBackup* IBViewController::asOfRestoreBackup() const {
    CBackup* found = nullptr;
    for (const auto& backup : registry().m_aBackups) {
        if (!backup->m_bSelected)
            continue;
        if (found)
            return nullptr;  // one backup at a time: the archive is its own
        found = backup.get();
    }
    if (!found || found->m_nMethod != methodIncremental)
        return nullptr;
    // The chosen name must also still be in m_aArchiveNames, so a selection left over from an
    // archive no longer listed does not count.
    const QString& archive = found->m_sSelectedArchive;
    if (!archive.startsWith(QLatin1String("incr")) ||
        std::find(found->m_aArchiveNames.cbegin(), found->m_aArchiveNames.cend(), archive) ==
            found->m_aArchiveNames.cend())
        return nullptr;
    return found;
}

bool IBViewController::canRestoreAsOf() const {
    return asOfRestoreBackup() && isIdle();
}

// Repeats the checks of canRestoreAsOf after the settings were taken over, because those edits or
// a restore begun meanwhile can change the answer since the command was offered.
void IBViewController::restoreAsOfSelectedArchiveToFolder() {
    mainController->updateSettingsData();
    CBackup* backup = asOfRestoreBackup();
    if (!backup || !isIdle())
        return;
    // asOfRestoreBackup returns a plain pointer, so a counted one holds the backup until the
    // method ends, across the folder panel. The archive name is copied for the same reason: the
    // text shown and the restore then use the same archive, whatever is selected later.
    const CObjPointer<CBackup> keep(backup);
    const QString archive = backup->m_sSelectedArchive;
    const QString when = CBackup::archiveDisplayText(archive);
    const QStringList paths = CAlerts::instance().runOpenPanel(restoreFolderPanel(
        CStrings::localizedFormat("Choose folder where backup should be restored as it was at %@", {when})));
    if (paths.isEmpty() || paths.first().isEmpty())
        return;
    mainController->showInfoStatus(CStrings::localizedFormat("Restoring backup \"%@\" as it was at %@ into \"%@\"...",
                                                             {backup->m_sName, when, paths.first()}),
                                   true);
    // Taken by the restore of the chain; a restore that did not start
    // (the replace warning answered Cancel) must not leave it behind for
    // the next ordinary restore.
    backup->m_sRestoreAsOf = archive;
    registry().restoreSelectedBackups(mainController, paths.first(), std::nullopt);
    // With both values at zero, no restore is under way that could still need the name.
    if (registry().m_nProcessingMode == 0 && CBackup::m_nTarRunning == 0)
        backup->m_sRestoreAsOf.clear();
    emit selectionChanged();
}

void IBViewController::sortBackups() {
    registry().sortBackups();
}

void IBViewController::changeSortOrder() {
    if (m_pModel->columnCount() <= CBackupsListModel::colBackups)
        return;
    // The else matters: with two separate tests, 1 would become -1 and at once 1 again. Any other
    // value is left alone, and the list is then sorted by it with no arrow shown.
    if (CBackup::m_nSortOrder == 1)
        CBackup::m_nSortOrder = -1;
    else if (CBackup::m_nSortOrder == -1)
        CBackup::m_nSortOrder = 1;
    updateSortIndicator();
    sortBackups();
    // The selection follows the backups, not the row numbers, and putting
    // it back does not run the sync.
    m_pModel->reload();
    applyModelSelectionToView();
    bSyncSelectionWithData = true;
    emit selectionChanged();
}
