/*
 * Drives the pane that shows one backup: its archives in a pop-up, its items in a tree, and a find
 * that filters the tree or lists matches from all archives. The tree model holds the shown backup,
 * and the pop-up and the actions are worked out from it again on a reload. Tree state is saved as
 * item wrappers, not model indexes, so it can be put back after a reset or a filter change.
 * setupView has to run before the menu actions exist. Tar tasks run elsewhere, so a timer polls
 * for the start and end of a listing.
 */
#include "ui/IBContentViewController.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "engine/IBackup.h"
#include "platform/CAlerts.h"
#include "ui/CArchiveHitActions.h"
#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"
#include "ui/CArchiveMenu.h"
#include "ui/CBackupItemsModel.h"
#include "ui/CRestoreList.h"
#include "ui/IArchiveSearchPane.h"
#include "ui/IBackupItem.h"
#include "ui/IImageCell.h"
#include "ui/IImageTextCell.h"
#include "ui/IVersionsDialog.h"
#include "ui/MainWndController.h"

namespace {

CBackupContainer& registry() {
    return CBackupContainer::m_globalBackupContainer;
}

// Adding, sorting, versions and restores from the menu wait for this. Both values have to be 0: a
// processing mode without a tar task blocks them, and so does a tar task outside processing.
bool isIdle() {
    return registry().m_nProcessingMode == 0 && CBackup::m_nTarRunning == 0;
}

// Above this many rows the find results open only their first levels: a
// query as short as one letter must still answer at once.
constexpr qsizetype kFindExpandAllLimit = 20000;
constexpr int kFindExpandDepth = 2;

}  // namespace

IBContentViewController::IBContentViewController(MainWndController* mainController, QObject* parent)
    : QObject(parent), m_pMainController(mainController), m_pView(new QWidget) {
    m_pView->setObjectName(QStringLiteral("contentView"));
    m_pView->setAccessibleName(CStrings::localized("Backup contents"));
    auto* layout = new QVBoxLayout(m_pView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    // The archive pop-up, the busy bar of a listing, the find field.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 0);
    auto* archiveLabel = new QLabel(CStrings::localized("&Archive:"), m_pView);
    m_pBackupArchives = new QComboBox(m_pView);
    m_pBackupArchives->setObjectName(QStringLiteral("backupArchives"));
    m_pBackupArchives->setAccessibleName(CStrings::localized("Archive"));
    m_pBackupArchives->setToolTip(CStrings::localized("The archive whose contents the tree shows"));
    m_pBackupArchives->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_pBackupArchives->setMinimumContentsLength(24);
    archiveLabel->setBuddy(m_pBackupArchives);
    m_pListingLabel = new QLabel(CStrings::localized("Listing the archive..."), m_pView);
    m_pListingLabel->setObjectName(QStringLiteral("listingLabel"));
    m_pListingProgress = new QProgressBar(m_pView);
    m_pListingProgress->setObjectName(QStringLiteral("listingProgress"));
    m_pListingProgress->setAccessibleName(CStrings::localized("Listing the archive"));
    // A range from 0 to 0 makes Qt draw a moving busy bar with no percentage.
    m_pListingProgress->setRange(0, 0);
    m_pListingProgress->setMaximumWidth(120);
    m_pListingProgress->setTextVisible(false);
    m_pListingProgress->hide();
    m_pListingLabel->hide();
    m_pFindField = new QLineEdit(m_pView);
    m_pFindField->setObjectName(QStringLiteral("findField"));
    m_pFindField->setPlaceholderText(CStrings::localized("Find"));
    m_pFindField->setAccessibleName(CStrings::localized("Find in the backup's contents"));
    m_pFindField->setToolTip(CStrings::localized(
        "Show only the items whose names contain this text, or match a pattern such as *.odt (Ctrl+F)"));
    m_pFindField->setClearButtonEnabled(true);
    m_pFindField->setMaximumWidth(260);
    m_pFindField->installEventFilter(this);
    bar->addWidget(archiveLabel);
    bar->addWidget(m_pBackupArchives);
    bar->addSpacing(8);
    bar->addWidget(m_pListingProgress);
    bar->addWidget(m_pListingLabel);
    m_pFindScope = new QComboBox(m_pView);
    m_pFindScope->setObjectName(QStringLiteral("findScope"));
    // activated hands setFindScope the row number, which it reads as a scope value. Each scope
    // therefore has to stand at the row equal to its value; isFindingInAllArchives reads the item
    // data instead.
    m_pFindScope->addItem(CStrings::localized("This archive"), int(scopeThisArchive));
    m_pFindScope->addItem(CStrings::localized("All archives"), int(scopeAllArchives));
    m_pFindScope->setAccessibleName(CStrings::localized("Find in"));
    m_pFindScope->setToolTip(CStrings::localized(
        "Find in the tree of the chosen archive, or list the matches in every archive of the backup"));
    bar->addStretch(1);
    bar->addWidget(m_pFindScope);
    bar->addWidget(m_pFindField, 1);
    layout->addLayout(bar);

    m_pModel = new CBackupItemsModel(this);
    m_pContentView = new QTreeView(m_pView);
    m_pContentView->setObjectName(QStringLiteral("contentOutline"));
    m_pContentView->setAccessibleName(CStrings::localized("Folders and files of the backup"));
    // setModel gives the tree a new selection model. The connections to selectionModel() below
    // have to come after it, and a later setModel would silently lose them.
    m_pContentView->setModel(m_pModel);
    m_pContentView->installEventFilter(this);
    m_pNoMatchLabel = new QLabel(CStrings::localized("No items match"), m_pView);
    m_pNoMatchLabel->setObjectName(QStringLiteral("noMatchLabel"));
    m_pNoMatchLabel->setAlignment(Qt::AlignCenter);
    m_pNoMatchLabel->hide();
    layout->addWidget(m_pNoMatchLabel);
    layout->addWidget(m_pContentView, 1);
    m_pArchiveSearch = new IArchiveSearchPane(m_pView);
    m_pArchiveSearch->setWindow(mainController);
    m_pArchiveSearch->hide();
    layout->addWidget(m_pArchiveSearch, 1);
    m_pContentView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pContentView, &QWidget::customContextMenuRequested, this, &IBContentViewController::showContextMenu);
    // activated comes only from a choice by the user, so setCurrentIndex called from code in
    // setFindScope or fillBackupArchives does not lead back into these slots.
    connect(m_pFindScope, &QComboBox::activated, this, &IBContentViewController::setFindScope);

    connect(m_pBackupArchives, &QComboBox::activated, this, &IBContentViewController::changeBackupArchive);
    connect(m_pFindField, &QLineEdit::textChanged, this, &IBContentViewController::setFindText);
    connect(m_pContentView, &QTreeView::collapsed, this, &IBContentViewController::folderCollapsed);
    connect(m_pContentView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        updateMenuItems();
        emit selectionChanged();
    });
    // Rows the model adds or takes away change what can be done too.
    connect(m_pModel, &QAbstractItemModel::rowsRemoved, this, &IBContentViewController::selectionChanged);
    connect(m_pModel, &QAbstractItemModel::modelReset, this, &IBContentViewController::selectionChanged);

    // Tar tasks run outside the browser's calls: a listing of the shown
    // backup shows the busy bar, and idle or busy changes the commands.
    m_pollTimer.setInterval(150);
    connect(&m_pollTimer, &QTimer::timeout, this, &IBContentViewController::pollTasks);
    m_pollTimer.start();
}

IBContentViewController::~IBContentViewController() {
    // The view belongs to the window once it was placed there.
    if (m_pView && !m_pView->parent())
        delete m_pView;
}

// ---- Setting up ----------------------------------------------------------------

void IBContentViewController::setupView() {
    // A second run would add each menu item again and connect the header twice, so one click would
    // flip the sort order and flip it back.
    if (m_bSetUp)
        return;
    m_bSetUp = true;
    m_pBackupArchives->clear();

    QTreeView* tree = m_pContentView;
    // Tab leaves the tree for the next control; the arrows move in it.
    tree->setTabKeyNavigation(false);
    // Uniform rows: the tree never asks every row for its height.
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setAllColumnsShowFocus(true);
    tree->setAlternatingRowColors(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setIconSize(QSize(IImageTextCell::kImageSide, IImageTextCell::kImageSide));
    // Files dropped from a file manager, always as a copy onto the root.
    tree->setAcceptDrops(true);
    tree->viewport()->setAcceptDrops(true);
    tree->setDragDropMode(QAbstractItemView::DropOnly);
    tree->setDropIndicatorShown(false);
    tree->setDefaultDropAction(Qt::CopyAction);

    m_pNameCell = new IImageTextCell(tree);
    m_pImageCell = new IImageCell(tree);
    tree->setItemDelegateForColumn(CBackupItemsModel::colName, m_pNameCell);
    tree->setItemDelegateForColumn(CBackupItemsModel::colLocation, m_pImageCell);
    tree->setItemDelegateForColumn(CBackupItemsModel::colIncluded, m_pImageCell);

    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    // The view's own sorting stays off. A click on a header section goes to headerClicked, which
    // flips the order shared by all trees.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(CBackupItemsModel::colLocation, QHeaderView::Fixed);
    header->setSectionResizeMode(CBackupItemsModel::colIncluded, QHeaderView::Fixed);
    // The name column keeps the width the user gives it.
    header->resizeSection(CBackupItemsModel::colName, 300);
    header->resizeSection(CBackupItemsModel::colLocation, 44);
    header->resizeSection(CBackupItemsModel::colDate, 190);
    header->resizeSection(CBackupItemsModel::colSize, 100);
    header->resizeSection(CBackupItemsModel::colIncluded, 44);
    connect(header, &QHeaderView::sectionClicked, this, &IBContentViewController::headerClicked);
    showSortIndicator();

    // Without a main controller or its menu no actions are made, and the context menu, which
    // borrows them, does not open.
    if (m_pMainController) {
        if (QMenu* menu = m_pMainController->contentsMenu()) {
            addMenuItem(menu, CStrings::localized("Add Files..."), &IBContentViewController::addFiles,
                        QKeySequence(QStringLiteral("Ctrl+Shift+A")), tagAddFiles);
            addMenuItem(menu, CStrings::localized("Reverse Sort Order"), &IBContentViewController::changeSortOrder,
                        QKeySequence(), tagChangeSortOrder);
            menu->addSeparator();
            addMenuItem(menu, CStrings::localized("Restore Selection to Original Location"),
                        &IBContentViewController::restoreSelectionToOriginal,
                        QKeySequence(QStringLiteral("Ctrl+Alt+R")), tagRestoreSelectionToOriginal);
            addMenuItem(menu, CStrings::localized("Restore Selection to Folder..."),
                        &IBContentViewController::restoreSelectionToFolder,
                        QKeySequence(QStringLiteral("Ctrl+Alt+Shift+R")), tagRestoreSelectionToFolder);
            menu->addSeparator();
            m_pRemoveItem = addMenuItem(menu, CStrings::localized("Remove from Backup"),
                                        &IBContentViewController::removeSelected, QKeySequence::Delete, 0);
            // Limits Delete to the time the focus is within this pane; with the default
            // window-wide context it would also fire elsewhere in the window. This context looks
            // at the widgets the action was added to, hence the addAction on the view.
            m_pRemoveItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            m_pView->addAction(m_pRemoveItem);
            m_pFindItem = addMenuItem(menu, CStrings::localized("Find..."), &IBContentViewController::showFind,
                                      QKeySequence::Find, 0);
            addMenuItem(menu, CStrings::localized("Versions..."), &IBContentViewController::showVersions,
                        QKeySequence(QStringLiteral("Ctrl+I")), tagVersions);
            connect(menu, &QMenu::aboutToShow, this, &IBContentViewController::updateMenuItems);
        }
    }
    updateMenuItems();
}

// Makes an action whose slot runs only if validateMenuItem agrees at that moment. A tag of 0 means
// no tag: Remove and Find have none and are told apart by their pointers instead.
QAction* IBContentViewController::addMenuItem(QMenu* menu, const QString& title,
                                              void (IBContentViewController::*slot)(), const QKeySequence& shortcut,
                                              int tag) {
    QAction* action = menu->addAction(title);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    if (tag)
        action->setData(tag);
    connect(action, &QAction::triggered, this, [this, action, slot] {
        // A shortcut reaches an item that its menu would show disabled.
        if (validateMenuItem(action))
            (this->*slot)();
    });
    m_aMenuItems.append(action);
    return action;
}

// ---- Shown backup ----------------------------------------------------------------

CBackup* IBContentViewController::getBackup() const {
    return m_pModel->backup();
}

IBackup* IBContentViewController::getViewIBackup() const {
    CBackup* backup = getBackup();
    return backup ? backup->m_pIBackup : nullptr;
}

// Shows the backup of iBackup, or nothing when it is null. The same backup again is read anew,
// with open folders, selection and scroll position put back; another one starts afresh, with its
// find results opened if a find text is still in force.
void IBContentViewController::reloadContentViewData(IBackup* iBackup) {
    CBackup* backup = iBackup ? iBackup->getBackup() : nullptr;
    // pollTasks sets this when a listing starts. A reload from elsewhere during the listing clears
    // it, so the end of the listing does not reload a second time.
    m_bReloadAfterListing = false;
    if (backup && backup == getBackup()) {
        const ViewState state = saveViewState();
        m_pModel->reload();
        restoreViewState(state, false);
    } else {
        // The state saved before the find belongs to the tree of the former backup.
        m_findSavedState = ViewState();
        m_pModel->setBackup(backup);
        if (m_pModel->isFiltered())
            expandFindResults();
        else if (backup && backup->m_aItems.size() == 1)
            m_pContentView->expand(m_pModel->index(0, 0));  // a backup of one folder opens it
    }
    fillBackupArchives();
    updateMenuItems();
    emit selectionChanged();
}

bool IBContentViewController::hasSelection() const {
    return m_pContentView->selectionModel() && m_pContentView->selectionModel()->hasSelection();
}

// An empty pop-up has index -1 and gives false, and so does the entry tagged kNotFoundTag, which
// stands for no archive.
bool IBContentViewController::hasSelectedArchive() const {
    const int entry = m_pBackupArchives->currentIndex();
    if (entry < 0)
        return false;
    return m_pBackupArchives->itemData(entry, kArchiveTagRole).toInt() != CArchiveMenu::kNotFoundTag;
}

// ---- Archives ----------------------------------------------------------------------

void IBContentViewController::fillBackupArchives() {
    // Emptying and refilling the pop-up changes its current index several times; blocked, none of
    // this reaches listeners as a choice.
    const QSignalBlocker blocker(m_pBackupArchives);
    m_pBackupArchives->clear();
    CBackup* backup = getBackup();
    if (!backup)
        return;
    int chosen = 0;
    const QList<CArchiveMenu::Entry> entries = CArchiveMenu::entries(backup, &chosen);
    auto* items = qobject_cast<QStandardItemModel*>(m_pBackupArchives->model());
    for (const CArchiveMenu::Entry& entry : entries) {
        if (entry.isSeparator()) {
            // A separator takes up a row as well, so rows and entries keep the same numbers and
            // chosen fits the pop-up unchanged.
            m_pBackupArchives->insertSeparator(m_pBackupArchives->count());
            continue;
        }
        // Shown by kind and date; the data stays what is selected (the
        // file name), which the tooltip shows too.
        m_pBackupArchives->addItem(entry.title, entry.name);
        const int index = m_pBackupArchives->count() - 1;
        m_pBackupArchives->setItemData(index, entry.tag, kArchiveTagRole);
        if (!entry.toolTip.isEmpty())
            m_pBackupArchives->setItemData(index, entry.toolTip, Qt::ToolTipRole);
        if (items && !entry.enabled) {
            // The pop-up's default model is a QStandardItemModel, whose items can be disabled one
            // by one; a disabled entry is seen but cannot be picked.
            QStandardItem* item = items->item(index);
            item->setEnabled(false);
            // Said, not only greyed.
            const QString why = CStrings::localized("Unavailable: the archive is not in the backup's folder.");
            item->setData(why, Qt::AccessibleDescriptionRole);
            // Qt's item cells do not report a disabled state: the name says it.
            item->setData(CStrings::localizedFormat("%@ (unavailable)", {entry.title}), Qt::AccessibleTextRole);
            item->setData(entry.toolTip.isEmpty() ? why : entry.toolTip + QLatin1Char('\n') + why, Qt::ToolTipRole);
        }
    }
    m_pBackupArchives->setCurrentIndex(chosen);
}

void IBContentViewController::changeBackupArchive(int entry) {
    CBackup* backup = getBackup();
    if (!backup || entry < 0 || entry >= m_pBackupArchives->count())
        return;
    const int tag = m_pBackupArchives->itemData(entry, kArchiveTagRole).toInt();
    const QString title = m_pBackupArchives->itemData(entry).toString();
    // Separators and entries without a file name are ignored. The kNotFoundTag entry may lack a
    // name, as it selects the empty archive name below.
    if (tag == CArchiveMenu::kSeparatorTag || (title.isEmpty() && tag != CArchiveMenu::kNotFoundTag))
        return;
    if (tag == CArchiveMenu::kNotFoundTag) {
        backup->setSelectedArchive(QString());
    } else {
        // Read before the new name is set, to tell a real change from the same archive picked
        // again. Going from Data.tar to data.tar counts as the same and starts no refresh; with no
        // archive before, the choice is always refreshed.
        const QString previous = backup->m_sSelectedArchive;
        backup->setSelectedArchive(title);
        if (previous.isEmpty() || previous.compare(title, Qt::CaseInsensitive) != 0) {
            backup->refreshFromSelectedArchive();
            // The archive flags may have been cleared without a listing.
            m_pContentView->viewport()->update();
            // A listing started just now shows its busy bar at once instead of at the next tick,
            // up to 150 ms later.
            pollTasks();
        }
    }
    updateMenuItems();
    emit selectionChanged();
}

void IBContentViewController::pollTasks() {
    IBackup* driver = getViewIBackup();
    // No driver counts as not listing. The bar and the reload act only when this differs from the
    // last tick, while the actions are updated on each tick, since other tasks start and end
    // unseen too.
    const bool listing = driver && driver->currentOperation() == CBackupTaskDesc::opRetrieve;
    if (listing != m_bListing) {
        m_bListing = listing;
        m_pListingProgress->setVisible(listing);
        m_pListingLabel->setVisible(listing);
        if (listing) {
            m_bReloadAfterListing = true;
        } else if (m_bReloadAfterListing) {
            // The core reloads the browser only for a backup selected in the
            // list; a shown backup that is not gets its listing shown here.
            reloadContentViewData(driver);
        }
    }
    updateMenuItems();
}

// ---- Tree ---------------------------------------------------------------------------

template <class Visit>
void IBContentViewController::walkShownRows(const QModelIndex& parent, Visit& visit) const {
    // Visits rows from top to bottom, each parent before its children. A closed folder's children
    // are left out, so the lists built from this walk hold only rows the user can reach without
    // opening a folder. One visitor serves all levels and gathers as it goes.
    const int rows = m_pModel->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_pModel->index(row, 0, parent);
        visit(index);
        if (m_pContentView->isExpanded(index))
            walkShownRows(index, visit);
    }
}

void IBContentViewController::collectExpanded(const QModelIndex& parent,
                                              std::vector<CObjPointer<IBackupItem>>& out) const {
    // Parents are noted before the folders inside them, the order in which restoreViewState opens
    // them again.
    auto visit = [&](const QModelIndex& index) {
        if (m_pContentView->isExpanded(index))
            out.emplace_back(m_pModel->wrapperAt(index));
    };
    walkShownRows(parent, visit);
}

IBContentViewController::ViewState IBContentViewController::saveViewState() const {
    ViewState state;
    collectExpanded(QModelIndex(), state.expanded);
    for (const QModelIndex& index : m_pContentView->selectionModel()->selectedRows(0))
        state.selected.emplace_back(m_pModel->wrapperAt(index));
    state.current = m_pModel->wrapperAt(m_pContentView->currentIndex());
    // The row at the upper left corner of the viewport, for scrolling back to the same place.
    state.top = m_pModel->wrapperAt(m_pContentView->indexAt(QPoint(1, 1)));
    return state;
}

// Puts back what still exists: a wrapper whose item is gone or filtered out finds no index and is
// skipped. With revealSelection the folders above the selected rows are opened too and the view
// centres on the first of them, instead of returning to the saved top row.
void IBContentViewController::restoreViewState(const ViewState& state, bool revealSelection) {
    auto indexOf = [this](const CObjPointer<IBackupItem>& wrapper, int column = 0) {
        return wrapper ? m_pModel->indexOf(wrapper->getBackupItem(), column) : QModelIndex();
    };
    // Folders first from the top: the tree only stores them until it lays out.
    for (const auto& wrapper : state.expanded) {
        const QModelIndex index = indexOf(wrapper);
        if (index.isValid())
            m_pContentView->expand(index);
    }
    QItemSelection selection;
    for (const auto& wrapper : state.selected) {
        const QModelIndex index = indexOf(wrapper);
        if (!index.isValid())
            continue;
        // Selected across all columns, because selectedRows reports only rows that are selected in
        // full.
        selection.select(index, index.siblingAtColumn(CBackupItemsModel::kColumnCount - 1));
        if (revealSelection) {
            for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
                m_pContentView->expand(up);
        }
    }
    QItemSelectionModel* selectionModel = m_pContentView->selectionModel();
    // Current row first and without touching the selection, then all rows in one step, so
    // selectionChanged goes out once rather than per row. An empty list leaves the present
    // selection as it is.
    const QModelIndex current = indexOf(state.current);
    if (current.isValid())
        selectionModel->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    if (!selection.isEmpty())
        selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    if (revealSelection && !selection.isEmpty()) {
        m_pContentView->scrollTo(selection.first().topLeft(), QAbstractItemView::PositionAtCenter);
        return;
    }
    const QModelIndex top = indexOf(state.top);
    if (top.isValid())
        m_pContentView->scrollTo(top, QAbstractItemView::PositionAtTop);
}

// The selected rows in reverse screen order, so that items inside a folder come before the folder
// and later rows before earlier ones. removeSelected hands the list on in this order.
std::vector<CObjPointer<CBackupItem>> IBContentViewController::selectedItemsBackwards() const {
    std::vector<CObjPointer<CBackupItem>> items;
    QItemSelectionModel* selectionModel = m_pContentView->selectionModel();
    auto visit = [&](const QModelIndex& index) {
        if (selectionModel->isSelected(index))
            items.emplace_back(m_pModel->itemAt(index));
    };
    walkShownRows(QModelIndex(), visit);
    std::reverse(items.begin(), items.end());
    return items;
}

void IBContentViewController::folderCollapsed(const QModelIndex& index) {
    // Read again when opened next; rows no longer shown are no longer selected.
    m_pModel->setShouldRefresh(index);
    // Left selected, the hidden rows would keep hasSelection true and Remove enabled, while
    // walkShownRows would no longer find them. Each selected row is followed upwards, so one
    // several levels below the closed folder is caught too.
    QItemSelectionModel* selectionModel = m_pContentView->selectionModel();
    QItemSelection hidden;
    for (const QModelIndex& row : selectionModel->selectedRows(0)) {
        for (QModelIndex up = row.parent(); up.isValid(); up = up.parent()) {
            if (up == index) {
                hidden.select(row, row.siblingAtColumn(CBackupItemsModel::kColumnCount - 1));
                break;
            }
        }
    }
    if (!hidden.isEmpty())
        selectionModel->select(hidden, QItemSelectionModel::Deselect);
    // If the current row was somewhere inside, the folder itself becomes current, so the arrow
    // keys go on from a row in view.
    for (QModelIndex up = m_pContentView->currentIndex().parent(); up.isValid(); up = up.parent()) {
        if (up == index) {
            selectionModel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            break;
        }
    }
}

// ---- Commands -------------------------------------------------------------------------

void IBContentViewController::addFiles() {
    if (!getBackup())
        return;
    COpenPanelRequest request;
    request.title = CStrings::localized("Select folders/files to add to the backup");
    request.prompt = CStrings::localized("Select");
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    const QStringList paths = CAlerts::instance().runOpenPanel(request);
    if (!paths.isEmpty())
        addingFiles(paths);
}

bool IBContentViewController::addingFiles(const QStringList& paths) {
    if (!getBackup())
        return false;
    const bool added = m_pModel->addPaths(paths);
    if (added)
        emit selectionChanged();
    return added;
}

void IBContentViewController::removeSelected() {
    if (!getBackup() || !hasSelection())
        return;
    const std::vector<CObjPointer<CBackupItem>> items = selectedItemsBackwards();
    // A top-level item leaves the backup with everything below it (deeper
    // items are only switched off): asked first.
    QStringList topLevel;
    // The items come backwards; prepending turns the names back into screen order.
    for (const auto& item : items) {
        if (item && !item->getParent())
            topLevel.prepend(item->getName());
    }
    if (!topLevel.isEmpty()) {
        CAlertRequest request;
        request.style = CAlertRequest::Warning;
        request.title =
            topLevel.size() == 1
                ? CStrings::localizedFormat("Remove \"%@\" from the backup?", {topLevel.first()})
                : CStrings::localizedFormat("Remove %d items from the backup?", {QString::number(topLevel.size())});
        request.message = CStrings::localized(
            "The next builds leave it out. The files on disk and the archives already built are not touched.");
        request.buttons = {CStrings::localized("Remove"), CStrings::localized("Cancel")};
        // Button 1 is Cancel, so both Return and Escape keep the items; only choosing Remove,
        // button 0, goes on.
        request.defaultButton = 1;
        request.escapeButton = 1;
        if (CAlerts::instance().runAlert(request) != 0)
            return;
    }
    // Cleared first, so no selected row points at an item being taken out.
    m_pContentView->selectionModel()->clearSelection();
    m_pModel->removeItems(items);
    updateMenuItems();
    emit selectionChanged();
}

void IBContentViewController::sortFiles() {
    // Every tree follows the one sort order (the archive listings and the
    // disk scan insert by it), so every open backup is sorted, the shown
    // one through the model.
    for (const CObjPointer<CBackup>& backup : registry().m_aBackups) {
        // The shown backup is left to sortTree below, as only the model can tell the view that its
        // rows move.
        if (backup.get() != getBackup())
            backup->sortItems(true);
    }
    m_pModel->sortTree();
}

void IBContentViewController::changeSortOrder() {
    // A reference to the static order, so the flip holds for all trees: 1 becomes -1 and -1
    // becomes 1, while any other value stays.
    int& order = CBackupItem::m_nSortOrder;
    if (order == 1)
        order = -1;
    else if (order == -1)
        order = 1;
    showSortIndicator();
    sortFiles();
}

void IBContentViewController::showSortIndicator() {
    QHeaderView* header = m_pContentView->header();
    if (CBackupItem::m_nSortOrder == 1)
        header->setSortIndicator(CBackupItemsModel::colName, Qt::AscendingOrder);
    else if (CBackupItem::m_nSortOrder == -1)
        header->setSortIndicator(CBackupItemsModel::colName, Qt::DescendingOrder);
}

void IBContentViewController::headerClicked(int section) {
    // Only the name column sorts; the header moves its indicator to any
    // column clicked, so it is put back.
    if (section == CBackupItemsModel::colName)
        changeSortOrder();
    else
        showSortIndicator();
}

// Takes each shown row with a mark for selected or not, while restoreListToFolder takes the
// selected rows alone. toOriginal thus also sees the unselected rows between them, in screen
// order.
QStringList IBContentViewController::restoreListToOriginal() const {
    std::vector<CRestoreList::Row> rows;
    QItemSelectionModel* selectionModel = m_pContentView->selectionModel();
    auto visit = [&](const QModelIndex& index) {
        rows.push_back({m_pModel->itemAt(index), selectionModel->isSelected(index)});
    };
    walkShownRows(QModelIndex(), visit);
    return CRestoreList::toOriginal(rows);
}

QStringList IBContentViewController::restoreListToFolder() const {
    std::vector<CRestoreList::Row> rows;
    QItemSelectionModel* selectionModel = m_pContentView->selectionModel();
    auto visit = [&](const QModelIndex& index) {
        if (selectionModel->isSelected(index))
            rows.push_back({m_pModel->itemAt(index), true});
    };
    walkShownRows(QModelIndex(), visit);
    return CRestoreList::toFolder(rows);
}

void IBContentViewController::restoreSelectionToOriginal() {
    if (!getBackup() || !hasSelection())
        return;
    const QStringList list = restoreListToOriginal();
    // Folder changes alone would restore nothing (tar would not even start).
    if (!CRestoreList::hasMemberNames(list))
        return;
    startRestore(QString(), list);
}

void IBContentViewController::restoreSelectionToFolder() {
    if (!getBackup() || !hasSelection())
        return;
    const QStringList list = restoreListToFolder();
    // Checked before the folder is asked for, so the user does not choose one for nothing.
    if (!CRestoreList::hasMemberNames(list))
        return;
    const QString folder = CArchiveHitActions::chooseFolder();
    // startRestore takes an empty folder as the original place, so a cancelled choice has to end
    // here.
    if (folder.isEmpty())
        return;
    startRestore(folder, list);
}

void IBContentViewController::startRestore(const QString& folder, const QStringList& list) {
    CBackupContainer& reg = registry();
    // The container restores whichever backups are selected in it, so the shown one is made the
    // only selection first. The main window's list is brought in line afterwards.
    reg.makeSingleSelection(CObjPointer<CBackup>(getBackup()));
    IMainWndStatus* window = m_pMainController ? static_cast<IMainWndStatus*>(m_pMainController) : reg.m_pMainWnd;
    reg.restoreSelectedBackups(window, folder, list);
    if (m_pMainController)
        m_pMainController->syncBackupsSelectionWithData();
    updateMenuItems();
}

void IBContentViewController::toggleSelectedInclusion() {
    QItemSelectionModel* selectionModel = m_pContentView->selectionModel();
    const QModelIndexList rows = selectionModel->selectedRows(CBackupItemsModel::colIncluded);
    if (rows.isEmpty())
        return;
    // The current row decides for all selected rows, so they end up alike: if it is checked, three
    // selected rows are all switched off, even one that already was. When the current row is not
    // selected, the first selected row decides.
    QModelIndex lead = m_pContentView->currentIndex().siblingAtColumn(CBackupItemsModel::colIncluded);
    if (!selectionModel->isRowSelected(lead.row(), lead.parent()))
        lead = rows.first();
    // A partly checked box is not Checked, so it turns on.
    const bool include = lead.data(Qt::CheckStateRole).toInt() != Qt::Checked;
    for (const QModelIndex& box : rows) {
        // Rows whose box is disabled keep their state.
        if (m_pModel->flags(box) & Qt::ItemIsEnabled)
            m_pModel->setIncluded(box, include);
    }
}

// ---- Find ------------------------------------------------------------------------------

void IBContentViewController::showFind() {
    m_pFindField->setFocus(Qt::ShortcutFocusReason);
    m_pFindField->selectAll();
}

void IBContentViewController::setFindText(const QString& text) {
    if (m_pFindField->text() != text) {
        // Typed into the field, it comes back here through textChanged.
        m_pFindField->setText(text);
        return;
    }
    // If the pane is still open under the other scope, this call closes it before the tree's own
    // filter goes on.
    if (isFindingInAllArchives() || m_pArchiveSearch->isVisible()) {
        updateArchiveSearch();
        if (isFindingInAllArchives())
            return;
    }
    const bool wasFiltered = m_pModel->isFiltered();
    if (!wasFiltered && text.trimmed().isEmpty())
        return;
    // Taken only when filtering begins. With "od" already typed, the tree shows results, and
    // saving it again at "odt" would lose the folders the user had open.
    if (!wasFiltered)
        m_findSavedState = saveViewState();
    // What is selected among the results stays selected in the whole tree.
    ViewState results = saveViewState();
    m_pModel->setFilterText(text);
    m_pNoMatchLabel->setVisible(m_pModel->isFiltered() && m_pModel->filteredItemCount() == 0);
    // While filtering, the open folders come from expandFindResults; only the selection and
    // current row carry over from the former results.
    if (m_pModel->isFiltered()) {
        expandFindResults();
        restoreViewState(ViewState{{}, results.selected, results.current, {}}, false);
        return;
    }
    // The find has ended. Folders and scroll position come from before it; a selection made among
    // the results replaces the older one. So with a file chosen deep in the results, clearing the
    // field opens the folders above that file and centres on it; with nothing chosen, the view
    // returns to where it was.
    ViewState back = m_findSavedState;
    if (!results.selected.empty()) {
        back.selected = results.selected;
        back.current = results.current;
    }
    restoreViewState(back, !results.selected.empty());
    m_findSavedState = ViewState();
}

// 20000 rows are opened fully, 20001 only in part. expandToDepth counts from 0, so the two levels
// are passed as depth 1.
void IBContentViewController::expandFindResults() {
    if (m_pModel->filteredItemCount() <= kFindExpandAllLimit)
        m_pContentView->expandAll();
    else
        m_pContentView->expandToDepth(kFindExpandDepth - 1);
}

bool IBContentViewController::isFindingInAllArchives() const {
    return m_pFindScope->currentData().toInt() == scopeAllArchives;
}

void IBContentViewController::setFindScope(int scope) {
    if (scope != m_pFindScope->currentIndex())
        m_pFindScope->setCurrentIndex(scope);
    if (scope == scopeAllArchives) {
        // The tree keeps no filter of its own meanwhile.
        if (m_pModel->isFiltered()) {
            // The filter goes first: only the whole tree can find all saved rows again. The text
            // stays in the field and serves the search over all archives.
            m_pModel->setFilterText(QString());
            restoreViewState(m_findSavedState, false);
            m_findSavedState = ViewState();
        }
        m_pNoMatchLabel->hide();
        updateArchiveSearch();
        return;
    }
    // Closes the pane and shows the tree again, which is then filtered by the text in the field.
    // That text equals the field's, so setFindText goes straight to the filtering without a
    // textChanged.
    updateArchiveSearch();
    const QString text = m_pFindField->text();
    if (!text.trimmed().isEmpty())
        setFindText(text);
}

void IBContentViewController::updateArchiveSearch() {
    const QString text = m_pFindField->text().trimmed();
    // Scope, text and backup are all needed. The pane and the tree take turns: exactly one of them
    // is set visible.
    const bool show = isFindingInAllArchives() && !text.isEmpty() && getBackup();
    if (show)
        m_pArchiveSearch->search(getBackup(), text);
    m_pArchiveSearch->setVisible(show);
    m_pContentView->setVisible(!show);
}

void IBContentViewController::showVersions() {
    const QModelIndexList rows =
        m_pContentView->selectionModel() ? m_pContentView->selectionModel()->selectedRows(0) : QModelIndexList();
    CBackup* backup = getBackup();
    const CObjPointer<CBackupItem> item =
        rows.size() == 1 ? m_pModel->itemAt(rows.first()) : CObjPointer<CBackupItem>();
    if (!backup || !item)
        return;
    IVersionsDialog dialog(backup, item->getAbsolutePath(), m_pMainController, m_pView);
    dialog.exec();
    // What a listing of archives learned is kept; the tree may have more.
    reloadContentViewData(backup->m_pIBackup);
}

void IBContentViewController::showContextMenu(const QPoint& point) {
    const QModelIndex index = m_pContentView->indexAt(point);
    // A click on a row outside the selection selects that row alone; one inside a selection of
    // several keeps them all, and one on the blank area changes nothing.
    if (index.isValid() && !m_pContentView->selectionModel()->isSelected(index))
        m_pContentView->selectionModel()->select(index,
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    updateMenuItems();
    QMenu menu(m_pContentView);
    // The contents menu's own actions are shown here again, with the same checks and enabled
    // state. Adding an existing action does not take ownership, so the menu on the stack leaves
    // them alive when it goes.
    for (int tag : {int(tagVersions), int(tagRestoreSelectionToOriginal), int(tagRestoreSelectionToFolder)}) {
        if (QAction* action = menuItemWithTag(tag))
            menu.addAction(action);
    }
    if (m_pRemoveItem) {
        menu.addSeparator();
        menu.addAction(m_pRemoveItem);
    }
    if (!menu.isEmpty())
        menu.exec(m_pContentView->viewport()->mapToGlobal(point));
}

// ---- Menu --------------------------------------------------------------------------------

bool IBContentViewController::validateMenuItem(QAction* action) const {
    if (!action)
        return false;
    if (action == m_pRemoveItem)
        return hasSelection();
    if (action == m_pFindItem)
        return getBackup() != nullptr;
    switch (action->data().toInt()) {
    case tagAddFiles:
    case tagChangeSortOrder:
        return getBackup() != nullptr && isIdle();
    case tagVersions: {
        // One file (or package) selected, and no tar task running: the
        // archives the info file does not describe are listed with tar.
        if (!getBackup() || !isIdle() || !m_pContentView->selectionModel())
            return false;
        const QModelIndexList rows = m_pContentView->selectionModel()->selectedRows(0);
        return rows.size() == 1 && m_pModel->itemAt(rows.first());
    }
    case tagRestoreSelectionToOriginal:
    case tagRestoreSelectionToFolder:
        // The main controller is asked about the archive when there is one; the pop-up here is the
        // fallback.
        return hasSelection() && (m_pMainController ? m_pMainController->hasSelectedArchive() : hasSelectedArchive()) &&
               isIdle();
    default:
        return action->isEnabled();
    }
}

void IBContentViewController::updateMenuItems() {
    for (QAction* item : std::as_const(m_aMenuItems))
        item->setEnabled(validateMenuItem(item));
}

QAction* IBContentViewController::menuItemWithTag(int tag) const {
    for (QAction* item : m_aMenuItems) {
        if (item->data().toInt() == tag)
            return item;
    }
    return nullptr;
}

// Sees the keys of the tree and the find field before they do; returning true keeps a key from
// them.
bool IBContentViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_pContentView && key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
        toggleSelectedInclusion();
        return true;
    }
    // Clearing sends textChanged, so the whole tree is back before it gets the focus. With the
    // field already empty, Escape passes on.
    if (watched == m_pFindField && key->key() == Qt::Key_Escape && !m_pFindField->text().isEmpty()) {
        m_pFindField->clear();
        m_pContentView->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
