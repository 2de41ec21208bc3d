#pragma once
// The fixture of the widget tests: a temporary HOME with the registry at
// its defaults and the system's GNU tar as the tar tool, scripted alerts
// and panels, and main windows started the way the application starts
// them (both start-up parts; the 1-second timer is not waited for).
#include <QStringList>
#include <functional>
#include <memory>

#include "TempHome.h"
#include "registry/CBackupContainer.h"
#include "ui/MainWndController.h"

class IBContentViewController;
class QAction;
class QWidget;

class UiTest : public TempHome {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window after the first start-up part, or null when it asked to
    // exit; with populate, the second part has run too.
    std::unique_ptr<MainWndController> startWindow(const QStringList& arguments = {QStringLiteral("Velmora Kastell")},
                                                   bool populate = true);
    // Runs the event loop until done() holds; false after timeoutMs.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000);
    // Lets queued events (deferred validation, scrolling) run.
    static void processEvents();
    // Makes a folder below HOME holding the files (relative path, bytes);
    // answers its path.
    QString makeFolder(const QString& relative, const QList<QPair<QString, QByteArray>>& files);
    // A folder of files of random bytes (gzip cannot shrink them, so tar
    // takes a while over them).
    QString makeSlowFolder(const QString& name, int files = 8, int bytesEach = 3 << 20);
    // Waits until no queue and no tar process runs.
    bool waitIdle(int timeoutMs = 60000);
    // Waits until no backup has a task queued or running and the browser
    // lists nothing.
    bool waitTasksAndListing(const IBContentViewController& browser, int timeoutMs = 30000);
    // The toolbar action of an item of the window.
    static QAction* toolbarAction(MainWndController& window, const QString& identifier);
    // Selects exactly these rows of the backups list, as a user would.
    static void selectRows(MainWndController& window, const QList<int>& rows);
    static QList<int> selectedRows(MainWndController& window);
    // The names in the list, top to bottom.
    static QStringList listedNames(MainWndController& window);
    // A saved backup in the backups folder holding the given paths.
    CObjPointer<CBackup> saveBackupOf(const QString& name, const QStringList& paths);
    // Renders widget into <name>.png in $VK_SCREENSHOT_DIR (set by
    // scripts/screenshots.sh for the tests of suites named "...Screenshots"),
    // else in <build>/ui-shots; answers the path.
    static QString renderToPng(QWidget* widget, const QString& name);

    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;

private:
    QByteArray m_savedXdgConfig;
    bool m_bHadXdgConfig = false;
};
