/*
 * Prepares the process-wide state around each widget test and drives main windows without a user.
 * SetUp() and TearDown() wrap those of the base class and adjust the environment and the global
 * registry that the windows work on. startWindow() takes a window through its start-up steps; the
 * waiting helpers then poll a condition while turning the event loop on the calling thread, so
 * finished tar runs can be noticed. The list helpers find the backups view by its object name, and
 * the file helpers write below the temporary home.
 */
#include "UiTestFixture.h"

#include <QRandomGenerator>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTableView>
#include <QThread>
#include <QWidget>

#include "core/CBackup.h"
#include "engine/IBackup.h"
#include "ui/IBContentViewController.h"
#include "ui/IToolbarController.h"

void UiTest::SetUp() {
    TempHome::SetUp();
    // The login item's autostart entry must land in the temporary HOME.
    m_bHadXdgConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // Whether the variable existed is kept apart from its value, since qgetenv() gives an empty
    // array both for an unset variable and for an empty one.
    m_savedXdgConfig = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    registry.closeLog();
    // The queue and the preferences are at their defaults (TempHome); tar is the one found at configuration.
    registry.setTarTool(QStringLiteral(VK_GNU_TAR));
}

void UiTest::TearDown() {
    // Undone in the reverse order of SetUp(): tar is stopped and the log closed before the base
    // class takes its own set-up down.
    registry.stopTar();
    registry.closeLog();
    if (m_bHadXdgConfig)
        qputenv("XDG_CONFIG_HOME", m_savedXdgConfig);
    TempHome::TearDown();
}

std::unique_ptr<MainWndController> UiTest::startWindow(const QStringList& arguments, bool populate) {
    auto window = std::make_unique<MainWndController>(arguments);
    if (!window->awakeFromNib())
        return nullptr;
    // A window started with a hide argument stays unshown but still gets the second start-up part
    // and its events.
    if (!MainWndController::hasHideArgument(arguments))
        window->show();
    if (populate)
        window->pochatokEvent();
    processEvents();
    return window;
}

// The condition is tested before the clock, so it is checked at least once, even with a timeout of
// 0, and success in the final pass still counts.
bool UiTest::waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns at once when nothing is pending, so this short sleep keeps the
        // loop from spinning at full load.
        QThread::msleep(2);
    }
    return true;
}

void UiTest::processEvents() {
    // Handling one event can queue another, so further passes pick up the follow-ups. The fixed
    // number keeps events that renew themselves from holding the test here.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

CObjPointer<CBackup> UiTest::saveBackupOf(const QString& name, const QStringList& paths) {
    CObjPointer<CBackup> backup(new CBackup(name));
    for (const QString& path : paths)
        backup->addItemFromDisk(path);
    backup->save();
    return backup;
}

QString UiTest::renderToPng(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariableIsSet("VK_SCREENSHOT_DIR") ? qEnvironmentVariable("VK_SCREENSHOT_DIR")
                                                                          : QStringLiteral(VK_BUILD_DIR "/ui-shots");
    // Saving a picture does not create missing folders, so the path is made first.
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

QString UiTest::makeFolder(const QString& relative, const QList<QPair<QString, QByteArray>>& files) {
    const QString folder = homePath(relative);
    QDir().mkpath(folder);
    for (const auto& file : files)
        writeFile(relative + QLatin1Char('/') + file.first, file.second);
    return folder;
}

bool UiTest::waitIdle(int timeoutMs) {
    const bool idle =
        waitFor([this] { return registry.m_nProcessingMode == 0 && CBackup::m_nTarRunning == 0; }, timeoutMs);
    // One more turn delivers what the end of the work has queued, before the caller looks at the
    // results.
    processEvents();
    return idle;
}

bool UiTest::waitTasksAndListing(const IBContentViewController& browser, int timeoutMs) {
    return waitFor(
        [&] {
            // No running tar is not enough to be finished: a backup can be between two commands,
            // so the loop below also looks for commands still waiting.
            if (CBackup::m_nTarRunning != 0 || registry.m_nProcessingMode != 0)
                return false;
            for (const auto& backup : registry.m_aBackups) {
                if (backup->m_pIBackup->isRunning() || backup->m_pIBackup->cmdVectorSize() != 0)
                    return false;
            }
            return !browser.isListing();
        },
        timeoutMs);
}

QAction* UiTest::toolbarAction(MainWndController& window, const QString& identifier) {
    return window.toolbarController()->action(identifier);
}

void UiTest::selectRows(MainWndController& window, const QList<int>& rows) {
    auto* view = window.findChild<QTableView*>(QStringLiteral("backupsView"));
    // Collects one range per row across all columns and applies them in a single step; rows 0 and
    // 2 give two ranges. An empty list of rows clears the selection.
    QItemSelection selection;
    for (int row : rows)
        selection.select(view->model()->index(row, 0), view->model()->index(row, view->model()->columnCount() - 1));
    // NoUpdate moves the current index without touching the selection, which the next call
    // replaces as a whole.
    if (!rows.isEmpty())
        view->selectionModel()->setCurrentIndex(view->model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    processEvents();
}

QList<int> UiTest::selectedRows(MainWndController& window) {
    auto* view = window.findChild<QTableView*>(QStringLiteral("backupsView"));
    QList<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order, so the rows are sorted for comparison with a fixed
    // list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList UiTest::listedNames(MainWndController& window) {
    auto* view = window.findChild<QTableView*>(QStringLiteral("backupsView"));
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        names.append(view->model()->index(row, 0).data().toString());
    return names;
}

QString UiTest::makeSlowFolder(const QString& name, int files, int bytesEach) {
    QList<QPair<QString, QByteArray>> content;
    for (int i = 0; i < files; ++i) {
        QByteArray bytes(bytesEach, Qt::Uninitialized);
        // Filled in 4-byte words, so bytesEach should be a multiple of 4. The default of 3 << 20
        // is 3145728 bytes, or 786432 words, for each file.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytesEach / 4);
        content.append({QStringLiteral("part%1.bin").arg(i), bytes});
    }
    return makeFolder(name, content);
}
