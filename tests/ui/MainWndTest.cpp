#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>

#include "UiTestFixture.h"
#include "ui/IBContentViewController.h"
#include "ui/IBSettingsViewController.h"
#include "ui/IToolbarController.h"

namespace {

using MainWndTest = UiTest;

TEST_F(MainWndTest, WindowHoldsTheListTheBrowserAndTheSettingsPanel) {
    auto window = startWindow();
    ASSERT_TRUE(window);
    auto* list = window->findChild<QTableView*>(QStringLiteral("backupsView"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(window->contentViewController->view()->isVisible());
    EXPECT_TRUE(window->settingsViewController->view()->isVisible());
    EXPECT_TRUE(window->isAncestorOf(window->contentViewController->view()));
    EXPECT_TRUE(window->isAncestorOf(window->settingsViewController->view()));
    ASSERT_TRUE(window->contentsMenu());
    ASSERT_TRUE(window->menuItemWithTag(MainWndController::tagHideShowToolbar));
    for (int tag = MainWndController::tagBuild; tag <= MainWndController::tagRestoreToFolder; ++tag)
        EXPECT_TRUE(window->menuItemWithTag(tag)) << tag;
    EXPECT_EQ(window->toolbarController()->itemIdentifiers(), IToolbarController::defaultItemIdentifiers());
    EXPECT_EQ(window->statusText(), QStringLiteral("The recent backups have not been found"));
    renderToPng(window.get(), QStringLiteral("main-window-empty"));
}

}  // namespace
