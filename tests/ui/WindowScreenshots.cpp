// The shots of the main window for the README and for looking at it
// (scripts/screenshots.sh): two backups, one of them building with its
// progress shown, the same with the log drawer open, the toolbar
// customisation dialog, the list with a backup in each state (and one
// overdue), the question asked when the window closes during a build, and
// the empty list of the first start.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSplitter>
#include <QTableView>
#include <QTimer>

#include "UiTestFixture.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "registry/CBackupStates.h"
#include "ui/CWidgetAlerts.h"
#include "ui/IToolbarController.h"
#include "ui/IToolbarCustomizeDialog.h"
#include "ui/ui_CustomizeToolbar.h"

namespace {

class WindowScreenshots : public UiTest {
protected:
    CObjPointer<CBackup> saveBackupOfRandomFiles(const QString& name, int files, int bytesEach, bool scheduled) {
        QList<QPair<QString, QByteArray>> content;
        for (int i = 0; i < files; ++i) {
            QByteArray bytes(bytesEach, Qt::Uninitialized);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytesEach / 4);
            content.append({QStringLiteral("photo-%1.raw").arg(i + 1, 3, 10, QLatin1Char('0')), bytes});
        }
        const QString folder = makeFolder(name, content);
        CObjPointer<CBackup> backup(new CBackup(name));
        backup->addItemFromDisk(folder);
        backup->setDestPath(homePath(QStringLiteral("Archives")));
        QDir().mkpath(homePath(QStringLiteral("Archives")));
        backup->m_bScheduled = scheduled;
        backup->m_nIntervalType = intervalDaily;
        backup->save();
        return backup;
    }
};

TEST_F(WindowScreenshots, MainWindowWithABuildInProgressAndTheLogDrawer) {
    saveBackupOfRandomFiles(QStringLiteral("Documents"), 2, 4096, true);
    saveBackupOfRandomFiles(QStringLiteral("Photos"), 24, 1 << 20, false);
    auto window = startWindow();
    window->resize(980, 640);
    selectRows(*window, {1});
    window->buildBackup();
    // Some way in: a few files stored, the bar part full.
    ASSERT_TRUE(waitFor([&] { return window->progressValue() >= 250 || registry.m_nProcessingMode == 0; }));
    ASSERT_NE(registry.m_nProcessingMode, 0) << "the build ended before the shot";
    processEvents();
    renderToPng(window.get(), QStringLiteral("main-window"));
    window->toggleLog();
    processEvents();
    renderToPng(window.get(), QStringLiteral("main-window-log-drawer"));
    window->stopAll();
    waitIdle();
}

TEST_F(WindowScreenshots, ToolbarCustomizationDialog) {
    auto window = startWindow();
    IToolbarCustomizeDialog dialog(window->toolbarController()->itemIdentifiers(),
                                   window->toolbarController()->displayMode(), window.get());
    dialog.form()->currentList->setCurrentRow(2);
    dialog.form()->allowedList->setCurrentRow(3);
    dialog.show();
    processEvents();
    renderToPng(&dialog, QStringLiteral("customize-toolbar"));
}

// The list with a backup in each state: succeeded, with warnings, failed,
// never built, building, and overdue.
TEST_F(WindowScreenshots, BackupsListWithEachState) {
    const QDateTime now = QDateTime::currentDateTime();
    saveBackupOfRandomFiles(QStringLiteral("Documents"), 2, 4096, true);
    CObjPointer<CBackup> mail = saveBackupOfRandomFiles(QStringLiteral("Mail"), 1, 4096, false);
    mail->m_aItems.front()->setIncludeByUser(false);
    mail->save();
    saveBackupOfRandomFiles(QStringLiteral("Music"), 1, 4096, true);
    CObjPointer<CBackup> old = saveBackupOfRandomFiles(QStringLiteral("Old Projects"), 1, 4096, true);
    old->m_nIntervalType = intervalWeekly;
    old->setLastBuiltDate(now.addDays(-16));
    old->save();
    saveBackupOfRandomFiles(QStringLiteral("Photos"), 24, 1 << 20, false);
    CObjPointer<CBackup> reports = saveBackupOfRandomFiles(QStringLiteral("Reports"), 1, 4096, false);
    reports->setLastBuiltDate(now.addDays(-2));
    reports->save();
    CBackupStates::shared().record(QStringLiteral("Old Projects"), CBackupStates::resultSucceeded, now.addDays(-16));
    CBackupStates::shared().record(QStringLiteral("Reports"), CBackupStates::resultWarnings, now.addDays(-2));
    auto window = startWindow();
    window->resize(1040, 660);
    window->findChild<QSplitter*>(QStringLiteral("mainSplitter"))->setSizes({360, 680});
    selectRows(*window, {0, 1});  // Documents and Mail
    window->buildBackup();
    ASSERT_TRUE(waitIdle());
    selectRows(*window, {4});  // Photos
    window->buildBackup();
    ASSERT_TRUE(waitFor([&] { return window->progressValue() >= 150 || registry.m_nProcessingMode == 0; }));
    ASSERT_NE(registry.m_nProcessingMode, 0) << "the build ended before the shot";
    processEvents();
    renderToPng(window.get(), QStringLiteral("backups-list-states"));
    window->stopAll();
    waitIdle();
}

// The question asked when the window closes during a build where the
// desktop has no tray.
TEST_F(WindowScreenshots, CloseQuestionDuringABuild) {
    auto window = startWindow();
    window->resize(900, 560);
    CWidgetAlerts alerts;
    alerts.setParentWindow(window.get());
    registry.m_nProcessingMode = 1;
    QString shot;
    bool defaultIsKeep = false;
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shot = renderToPng(box, QStringLiteral("close-question"));
        defaultIsKeep = box->defaultButton() && box->defaultButton()->text() == QStringLiteral("Keep Building");
        box->defaultButton()->click();
    });
    EXPECT_FALSE(window->askQuitWhileRunning());
    registry.m_nProcessingMode = 0;
    EXPECT_FALSE(shot.isEmpty());
    EXPECT_TRUE(defaultIsKeep);
}

// The first start: no backups, a short text and "New Backup...".
TEST_F(WindowScreenshots, EmptyFirstStart) {
    auto window = startWindow();
    window->resize(900, 560);
    processEvents();
    renderToPng(window.get(), QStringLiteral("empty-first-start"));
}

}  // namespace
