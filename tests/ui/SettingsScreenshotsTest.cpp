// Pictures of the settings panel (24-hour and 12-hour forms), the
// preferences dialog and the capture panel with its accessory, rendered on
// the offscreen platform (scripts/screenshots.sh collects them).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "SettingsPanelSupport.h"
#include "ui/CWidgetAlerts.h"
#include "ui/IBContentViewController.h"
#include "ui/IBPreferencesController.h"
#include "ui/IBViewController.h"
#include "ui/ICapturePatternController.h"

namespace {

class SettingsScreenshots : public SettingsPanelFixture {
protected:
    // A window showing a backup with settings a user would make.
    std::unique_ptr<MainWndController> windowWithBackup(const QLocale& locale) {
        QLocale::setDefault(locale);
        writeFile(QStringLiteral("Documents/letter.txt"), QByteArray(120000, 'x'));
        writeFile(QStringLiteral("Documents/photo.jpg"), QByteArray(900000, 'x'));
        CObjPointer<CBackup> made = saveBackupOf(QStringLiteral("Documents"), {homePath(QStringLiteral("Documents"))});
        made.reset();
        auto window = startWindow();
        EXPECT_TRUE(window);
        if (!window)
            return window;
        CObjPointer<CBackup> backup = registry.findBackup(QStringLiteral("Documents"));
        EXPECT_TRUE(backup);
        backup->refreshFromDisk(backup.get(), true, false, false);
        backup->setDestPath(homePath(QStringLiteral("Backups")));
        backup->m_bCompression = false;
        backup->m_nSizeLimit = 4580000;
        backup->m_nMethod = methodIncremental;
        backup->m_nFilters |= CBackup::filterPattern;
        backup->m_sExcludePattern = QStringLiteral("*.tmp|*.o");
        backup->m_bScheduled = true;
        backup->m_nIntervalType = intervalWeekly;
        backup->m_nWeekDay = 5;
        backup->m_nTimeHH = 18;
        backup->m_nTimeMM = 30;
        registry.makeSingleSelection(backup);
        window->backupsViewController->reloadData();
        window->updateSettingsControls();
        window->resize(1040, 720);
        processEvents();
        return window;
    }
};

TEST_F(SettingsScreenshots, SettingsPanelIn24HourForm) {
    auto window = windowWithBackup(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ASSERT_TRUE(window);
    QWidget* view = window->settingsViewController->view();
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("atTheTimeAM"))->isVisible());
    renderToPng(window.get(), QStringLiteral("settings-window-24h"));
    renderToPng(view, QStringLiteral("settings-panel-24h"));
}

TEST_F(SettingsScreenshots, SettingsPanelIn12HourForm) {
    auto window = windowWithBackup(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(window);
    QWidget* view = window->settingsViewController->view();
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("atTheTimeAM"))->isVisible());
    renderToPng(view, QStringLiteral("settings-panel-12h"));
}

// zstd chosen: the size limit is off and its presets disabled.
TEST_F(SettingsScreenshots, SettingsPanelWithZstd) {
    auto window = windowWithBackup(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ASSERT_TRUE(window);
    QWidget* view = window->settingsViewController->view();
    auto* compression = view->findChild<QComboBox*>(QStringLiteral("compressionMethod"));
    ASSERT_TRUE(compression);
    compression->setCurrentIndex(compression->findText(QStringLiteral("zstd")));
    emit compression->activated(compression->currentIndex());
    processEvents();
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("backupSizeLimit"))->isEnabled());
    EXPECT_EQ(registry.findFirstSelected()->compressionType(), compressionZstd);
    renderToPng(view, QStringLiteral("settings-panel-zstd"));
}

TEST_F(SettingsScreenshots, PreferencesDialog) {
    IBPreferencesController preferences(nullptr);
    QString shot;
    QTimer::singleShot(0, [&] {
        QDialog* dialog = preferences.dialog();
        dialog->adjustSize();
        processEvents();
        shot = renderToPng(dialog, QStringLiteral("preferences-dialog"));
        dialog->reject();
    });
    EXPECT_EQ(preferences.runDialog(nullptr), 0);
    EXPECT_FALSE(shot.isEmpty());
}

TEST_F(SettingsScreenshots, CapturePanelWithItsAccessory) {
    auto window = windowWithBackup(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ASSERT_TRUE(window);
    // The real panel this once, as the application shows it.
    CWidgetAlerts alerts;
    alerts.setParentWindow(window.get());
    QString shot;
    bool accessoryShown = false;
    QTimer::singleShot(100, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->resize(760, 520);
        processEvents();
        QWidget* accessory = dialog->findChild<QWidget*>(QStringLiteral("accessoryView"));
        accessoryShown = accessory && accessory->isVisible();
        shot = renderToPng(dialog, QStringLiteral("capture-pattern-panel"));
        dialog->reject();
    });
    window->settingsViewController->captureExcludePattern();
    EXPECT_TRUE(accessoryShown);
    // The accessory comes back from the closed panel, alive and unparented.
    ASSERT_TRUE(window->settingsViewController->captureController()->getAccessoryView());
    EXPECT_FALSE(window->settingsViewController->captureController()->getAccessoryView()->parent());
    EXPECT_FALSE(shot.isEmpty());
    // Cancelled: the pattern stays.
    EXPECT_EQ(registry.findBackup(QStringLiteral("Documents"))->m_sExcludePattern, QStringLiteral("*.tmp|*.o"));
}

// The schedule box of a backup on a removable drive offers to build when
// the drive is connected; a backup on the start-up disk does not. The
// size-limit pop-up shows its longest title whole at the window's first size.
TEST_F(SettingsScreenshots, ScheduleBoxBuildsWhenTheDriveIsConnected) {
    auto window = windowWithBackup(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ASSERT_TRUE(window);
    QWidget* view = window->settingsViewController->view();
    auto* box = view->findChild<QCheckBox*>(QStringLiteral("buildWhenConnected"));
    auto* age = view->findChild<QComboBox*>(QStringLiteral("connectedBuildAge"));
    ASSERT_TRUE(box && age);
    CObjPointer<CBackup> backup = registry.findBackup(QStringLiteral("Documents"));
    EXPECT_FALSE(box->isEnabled());  // on the start-up disk
    EXPECT_FALSE(age->isEnabled());

    backup->setLocationDevice(QStringLiteral("Stick"), devLocalVolume);
    backup->setDestPath(QStringLiteral("/media/ann/Stick/Backups"));
    window->updateSettingsControls();
    processEvents();
    ASSERT_TRUE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    // "Also build when this drive is connected, if the last build is older
    // than [1 day]": the box, then the age on a line of its own.
    EXPECT_EQ(box->text(), QStringLiteral("Also build when this drive is co&nnected,"));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("signConnectedAge"))->text(),
              QStringLiteral("if the last build is older than"));
    EXPECT_EQ(age->currentText(), QStringLiteral("1 day"));
    EXPECT_FALSE(age->isEnabled());
    box->click();
    EXPECT_TRUE(backup->m_bBuildWhenConnected);
    ASSERT_TRUE(age->isEnabled());
    choose(age, QStringLiteral("6 hours"));
    EXPECT_EQ(backup->m_nConnectedBuildAge, 6 * 3600);
    EXPECT_EQ(age->accessibleName(), QStringLiteral("Last build older than"));
    // Shown again from the backup.
    window->updateSettingsControls();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(age->currentText(), QStringLiteral("6 hours"));
    // The option takes no width of its own: nothing of the panel is cut off
    // at the right.
    window->show();
    processEvents();
    auto* scroll = qobject_cast<QScrollArea*>(view);
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    renderToPng(view->findChild<QWidget*>(QStringLiteral("scheduleBox")), QStringLiteral("schedule-box-connected"));
    renderToPng(window.get(), QStringLiteral("settings-window-connected"));
}

TEST_F(SettingsScreenshots, TheSizeLimitPopupIsNotCutAtTheFirstWindowSize) {
    writeFile(QStringLiteral("Documents/letter.txt"), "x");
    saveBackupOf(QStringLiteral("Documents"), {homePath(QStringLiteral("Documents"))});
    auto window = startWindow();
    ASSERT_TRUE(window);
    registry.makeSingleSelection(registry.findBackup(QStringLiteral("Documents")));
    window->backupsViewController->reloadData();
    window->updateSettingsControls();
    window->show();
    processEvents();
    auto* popup = window->settingsViewController->view()->findChild<QComboBox*>(QStringLiteral("backupSizeLimit"));
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->currentText(), QStringLiteral("Unlimited"));
    for (int i = 0; i < popup->count(); ++i)
        EXPECT_GE(popup->width(), popup->fontMetrics().horizontalAdvance(popup->itemText(i))) << i;
    EXPECT_GE(popup->width(), popup->sizeHint().width());
    renderToPng(window->settingsViewController->view(), QStringLiteral("settings-panel-first-size"));
}

}  // namespace
