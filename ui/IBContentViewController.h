#pragma once
// The contents browser of the main window: the item tree of the backup the
// backups list shows, per archive, with restore of a selection. The window
// places view() beside the backups list, hands it the backup to show
// (reloadContentViewData) and forwards the Add Files and Remove Files
// commands; the browser fills the window's Contents menu (tags 1405-1408)
// in setupView.
#include <QObject>
#include <QPointer>

class IBackup;
class MainWndController;
class QWidget;

class IBContentViewController : public QObject {
    Q_OBJECT
public:
    explicit IBContentViewController(MainWndController* mainController, QObject* parent = nullptr);
    ~IBContentViewController() override;

    // The browser's widget (owned by the window once placed).
    QWidget* view() const { return m_pView.data(); }
    // Once at start-up, after the backups list is set up.
    void setupView();

    // Whether items are selected in the tree (Remove Files).
    bool hasSelection() const;
    // Whether an archive is chosen for a restore (Restore).
    bool hasSelectedArchive() const;
    // Shows that backup's tree again; null empties the browser.
    void reloadContentViewData(IBackup* backup);
    // The backup driver shown, or null.
    IBackup* getViewIBackup() const { return m_pIBackup; }

    // Commands forwarded by the window.
    void addFiles();
    void removeSelected();

signals:
    // The tree's selection or the chosen archive changed.
    void selectionChanged();

private:
    MainWndController* m_pMainController;
    QPointer<QWidget> m_pView;
    IBackup* m_pIBackup = nullptr;
};
