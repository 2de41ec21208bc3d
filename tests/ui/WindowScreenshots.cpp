// The shots of the main window for the README and for looking at it
// (scripts/screenshots.sh): two backups, one of them building with its
// progress shown, the same with the log drawer open, and the toolbar
// customisation dialog.
#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTableView>
#include <QTimer>

#include "UiTestFixture.h"
#include "core/CBackup.h"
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

}  // namespace
