#pragma once
// The contents browser of the main window: the item tree of the backup the
// backups list shows, per archive, with restore of a selection. The window
// places view() beside the backups list, hands it the backup to show
// (reloadContentViewData) and forwards the Add Files and Remove Files
// commands; the browser fills the window's Contents menu (tags 1405-1408)
// in setupView.
//
// Above the tree: the archive pop-up (which archive the tree describes; a
// choice lists that archive into the tree with tar, while a busy bar runs)
// and the find field (Ctrl+F), which narrows the tree to the items whose
// names hold its text, without reading the disk. In the tree: a folder is
// read from disk when it is opened, items are switched on and off with
// their check box (or the space key), files dropped from a file manager
// become top-level items, and a click on the name column's header reverses
// the order.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "core/CObjPointer.h"

class CBackup;
class CBackupItem;
class CBackupItemsModel;
class IBackup;
class IArchiveSearchPane;
class IBackupItem;
class IImageCell;
class IImageTextCell;
class MainWndController;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QProgressBar;
class QTreeView;
class QWidget;

class IBContentViewController : public QObject {
    Q_OBJECT
public:
    // Tags of the Contents menu's items (QAction::data).
    enum MenuTag {
        tagAddFiles = 1405,
        tagChangeSortOrder = 1406,
        tagRestoreSelectionToOriginal = 1407,
        tagRestoreSelectionToFolder = 1408,
        tagVersions = 1409,
    };

    explicit IBContentViewController(MainWndController* mainController, QObject* parent = nullptr);
    ~IBContentViewController() override;

    // The browser's widget (owned by the window once placed).
    QWidget* view() const { return m_pView.data(); }
    // Once at start-up, after the backups list is set up: the tree's
    // columns, cells and drops, and the Contents menu.
    void setupView();

    // Whether rows are selected in the tree (Remove Files).
    bool hasSelection() const;
    // Whether the archive pop-up has an entry chosen other than "Not found"
    // (Restore).
    bool hasSelectedArchive() const;
    // Shows that backup's tree again (keeping open folders, selection and
    // scroll position when it is the one shown); null empties the browser.
    void reloadContentViewData(IBackup* backup);
    // The backup driver shown, or null.
    IBackup* getViewIBackup() const;
    CBackup* getBackup() const;

    // The archive pop-up: filled from the shown backup; a choice selects
    // that archive and lists it when it is another one.
    void fillBackupArchives();
    void changeBackupArchive(int entry);

    // Commands. addFiles asks for files and folders in an open panel;
    // addingFiles adds paths as top-level items (false without a backup or
    // paths). removeSelected removes the selected rows (switching off items
    // that are in the archive or on disk below a top-level item). The
    // restore commands hand the selection's restore list to the registry.
    void addFiles();
    bool addingFiles(const QStringList& paths);
    void removeSelected();
    void sortFiles();
    void changeSortOrder();
    void restoreSelectionToOriginal();
    void restoreSelectionToFolder();
    // Switches the selected rows on, or off when the current row is on.
    void toggleSelectedInclusion();
    // The restore lists of the selection as the two restore commands make
    // them (rows shown, first to last).
    QStringList restoreListToOriginal() const;
    QStringList restoreListToFolder() const;

    // Find: the field takes the focus; the tree shows the items whose names
    // hold text, with their folders.
    void showFind();
    void setFindText(const QString& text);
    // The find field's scope: the tree of the chosen archive, or every
    // archive of the backup (a list of matches instead of the tree).
    enum FindScope { scopeThisArchive = 0, scopeAllArchives = 1 };
    void setFindScope(int scope);
    bool isFindingInAllArchives() const;
    // Contents > Versions... (and the tree's context menu): the versions
    // dialog of the one selected file.
    void showVersions();
    // The tree's context menu at a point of its viewport.
    void showContextMenu(const QPoint& point);

    // Enable rules of the Contents menu's items, and their application.
    bool validateMenuItem(QAction* action) const;
    void updateMenuItems();
    QAction* menuItemWithTag(int tag) const;

    // Whether an archive of the shown backup is being listed (the busy bar).
    bool isListing() const { return m_bListing; }

    // The parts, for the window and the tests.
    QTreeView* contentView() const { return m_pContentView; }
    // The archive pop-up: each entry's text is the archive's kind and date,
    // its data (Qt::UserRole) what choosing it selects (the file name), and
    // kArchiveTagRole its CArchiveMenu tag.
    static constexpr int kArchiveTagRole = Qt::UserRole + 1;
    QComboBox* backupArchives() const { return m_pBackupArchives; }
    QLineEdit* findField() const { return m_pFindField; }
    QComboBox* findScope() const { return m_pFindScope; }
    IArchiveSearchPane* archiveSearchPane() const { return m_pArchiveSearch; }
    CBackupItemsModel* model() const { return m_pModel; }
    QProgressBar* listingProgress() const { return m_pListingProgress; }
    IImageTextCell* nameCell() const { return m_pNameCell; }

signals:
    // The tree's selection or the chosen archive changed.
    void selectionChanged();

private:
    // What a reset keeps: open folders, selected rows, the current row and
    // the row at the top, by their wrappers.
    struct ViewState {
        std::vector<CObjPointer<IBackupItem>> expanded;
        std::vector<CObjPointer<IBackupItem>> selected;
        CObjPointer<IBackupItem> current;
        CObjPointer<IBackupItem> top;
    };
    ViewState saveViewState() const;
    void restoreViewState(const ViewState& state, bool revealSelection);
    void collectExpanded(const QModelIndex& parent, std::vector<CObjPointer<IBackupItem>>& out) const;
    // The rows shown (children of open folders), first to last.
    template <class Visit>
    void walkShownRows(const QModelIndex& parent, Visit& visit) const;
    // The selected rows' items, last row first.
    std::vector<CObjPointer<CBackupItem>> selectedItemsBackwards() const;
    void folderCollapsed(const QModelIndex& index);
    void headerClicked(int section);
    void showSortIndicator();
    void expandFindResults();
    void pollTasks();
    // Makes the shown backup the only selected one, restores with the list,
    // then gives the backups list its selection back.
    void startRestore(const QString& folder, const QStringList& list);
    QAction* addMenuItem(QMenu* menu, const QString& title, void (IBContentViewController::*slot)(),
                         const QKeySequence& shortcut, int tag);
    bool eventFilter(QObject* watched, QEvent* event) override;

    MainWndController* m_pMainController;
    QPointer<QWidget> m_pView;
    QTreeView* m_pContentView = nullptr;
    QComboBox* m_pBackupArchives = nullptr;
    QLineEdit* m_pFindField = nullptr;
    QComboBox* m_pFindScope = nullptr;
    IArchiveSearchPane* m_pArchiveSearch = nullptr;
    // Shows the all-archives results or the tree, as the scope and the
    // find text say.
    void updateArchiveSearch();
    QProgressBar* m_pListingProgress = nullptr;
    QLabel* m_pListingLabel = nullptr;
    // "No items match" while the find filter shows nothing.
    QLabel* m_pNoMatchLabel = nullptr;
    CBackupItemsModel* m_pModel = nullptr;
    IImageTextCell* m_pNameCell = nullptr;
    IImageCell* m_pImageCell = nullptr;
    QList<QAction*> m_aMenuItems;
    QAction* m_pRemoveItem = nullptr;
    QAction* m_pFindItem = nullptr;
    QTimer m_pollTimer;
    bool m_bListing = false;
    // A listing ended that the core did not follow with a reload.
    bool m_bReloadAfterListing = false;
    bool m_bSetUp = false;
    // What was open before the find filter went on.
    ViewState m_findSavedState;
};
