#pragma once
// The backups list: a table of every backup of the registry. The rows
// selected in the table are the backups the commands act on (each backup's
// selected flag follows the table); the first selected backup is the one
// the contents browser shows and the settings panel edits. Creates a backup
// from chosen or dropped files and folders, opens info files, saves,
// closes and reverts the selected backups, renames by editing the name,
// flips the name order, and starts builds, restores and stops.
#include <QHash>
#include <QObject>
#include <QStringList>

class CBackup;
class CBackupsListModel;
class IBackup;
class MainWndController;
class QAction;
class QTableView;
class QTimer;
class QWidget;

class IBViewController : public QObject {
    Q_OBJECT
public:
    IBViewController(MainWndController* mainController, QTableView* backupsView, QObject* parent = nullptr);
    ~IBViewController() override;

    // Once at start-up, after the recent backups are loaded.
    void setupView();

    QTableView* view() const { return backupsView; }
    CBackupsListModel* model() const { return m_pModel; }
    // The backups busy in another program (IBackupsWatcher::busy).
    void setBusyBackups(const QHash<QString, qint64>& busy);

    // Makes one backup of the paths, named after the first usable one and
    // holding all of them; false when none was made.
    bool createBackup(const QStringList& paths);
    // Renames the backup of row; false (nothing changed) when the name is
    // not a backup name, is in use, or the backup is busy.
    bool renameBackupAtRow(int row, const QString& name);

    // Copies the table's selection into the backups' selected flags and
    // answers the first selected backup's driver, or null.
    IBackup* _syncSelectionWithData();
    // The same, then shows the first selected backup in the contents
    // browser and refreshes the settings panel.
    void syncSelectionWithData();
    bool hasSelection() const;
    // Enable rules of the Build (1401), Stop (1402) and Restore (1403,
    // 1404) commands; keeps action's state for any other tag.
    bool validateMenuItem(QAction* action) const;
    // Shows the registry's list again; the selection follows the backups.
    void reloadData();
    // The rows' states are read again (a build began or ended, a schedule
    // changed); also done every minute, as ages and next builds move on.
    void refreshStates();
    // Shown over the list while it is empty: a short text and a
    // "New Backup..." button.
    QWidget* emptyListView() const { return m_pEmptyView; }
    // Asks before a close that takes the backups out of the Backups folder;
    // false when the user keeps them.
    bool confirmClose() const;
    // The one selected backup when it can be restored "as it was" at its
    // selected archive: an incremental backup whose selected archive is
    // one of its recorded incremental archives; else none.
    CBackup* asOfRestoreBackup() const;
    // Whether the "as it was" restore can start now.
    bool canRestoreAsOf() const;

public slots:
    void newBackup();
    void openBackup();
    void saveBackup();
    void closeBackup();
    // The row of a damaged info file was activated: tells why it is damaged
    // and offers the import of the copy beside the archives. Answers
    // whether a backup was imported.
    bool offerDamagedInfoFileRecovery(int row);
    void revertBackup();
    void renameBackup();
    void build();
    void buildBackup() { build(); }
    void stopAll();
    void restoreFromBackupToOriginal();
    void restoreBackup() { restoreFromBackupToOriginal(); }
    void restoreFromBackupToFolder();
    // Restores the selected incremental backup into a folder the user
    // chooses, as the tree was when its selected archive was built.
    void restoreAsOfSelectedArchiveToFolder();
    void sortBackups();
    void changeSortOrder();

signals:
    // The selection (or what it shows) changed: enable rules may change.
    void selectionChanged();

private:
    void tableViewSelectionDidChange();
    void applyModelSelectionToView();
    void updateSortIndicator();
    void setupEmptyView();
    void updateEmptyView();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QTableView* backupsView;
    MainWndController* mainController;
    bool bSyncSelectionWithData = true;
    CBackupsListModel* m_pModel;
    QWidget* m_pEmptyView = nullptr;
    QTimer* m_pStatesTimer = nullptr;
};
