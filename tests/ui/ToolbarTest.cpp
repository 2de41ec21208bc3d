// The toolbar: its customisation dialog, and the arrangement, display mode
// and window frame kept across runs of the application.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include "UiTestFixture.h"
#include "registry/CPreferencesDomain.h"
#include "ui/IToolbarController.h"
#include "ui/IToolbarCustomizeDialog.h"
#include "ui/ui_CustomizeToolbar.h"

namespace {

using ToolbarTest = UiTest;

// Gives the row of an identifier in the dialog's left list, which works only while that list shows
// the allowed identifiers one per row and in the same order. An identifier outside the list gives
// -1.
int allowedRow(const QString& identifier) {
    return int(IToolbarController::allowedItemIdentifiers().indexOf(identifier));
}

TEST_F(ToolbarTest, CustomizeDialogAddsRemovesAndOrdersItemsFromTheAllowedList) {
    IToolbarCustomizeDialog dialog({TII_NewBackup, TII_Build}, IToolbarController::displayIconAndLabel);
    Ui::CustomizeToolbar* form = dialog.form();
    // Checked first because every allowedRow() result below is used as a row of this list.
    EXPECT_EQ(form->allowedList->count(), IToolbarController::allowedItemIdentifiers().size());

    // Items of their own kind show once: New Backup is on the toolbar, so
    // it cannot be added again, and its entry on the left is greyed.
    dialog.addItem(allowedRow(TII_NewBackup));
    EXPECT_EQ(dialog.itemIdentifiers(), (QStringList{TII_NewBackup, TII_Build}));
    EXPECT_FALSE(form->allowedList->item(allowedRow(TII_NewBackup))->flags() & Qt::ItemIsEnabled);

    // Added after the chosen toolbar item; separators and spaces repeat.
    form->currentList->setCurrentRow(0);
    // Each added item becomes the chosen one, so the next goes below it. From row 0 the separators
    // land on rows 1 and 2 and the flexible space on row 3; if the choice stayed on row 0, the
    // three would come out in reverse.
    dialog.addItem(allowedRow(TII_Separator));
    dialog.addItem(allowedRow(TII_Separator));
    dialog.addItem(allowedRow(TII_FlexibleSpace));
    EXPECT_EQ(dialog.itemIdentifiers(),
              (QStringList{TII_NewBackup, TII_Separator, TII_Separator, TII_FlexibleSpace, TII_Build}));

    // The buttons work on the chosen items.
    form->currentList->setCurrentRow(2);
    // Row 2 is the second separator. Without it the list is New Backup, separator, flexible space,
    // Build, which puts Build on row 3 for the next step.
    form->removeButton->click();
    form->currentList->setCurrentRow(3);  // Build
    // The choice has to travel with the moved item: the first click takes Build from row 3 to 2,
    // and the second can take it on to row 1 only if Build is still chosen.
    form->upButton->click();
    form->upButton->click();
    EXPECT_EQ(dialog.itemIdentifiers(), (QStringList{TII_NewBackup, TII_Build, TII_Separator, TII_FlexibleSpace}));
    form->allowedList->setCurrentRow(allowedRow(TII_Stop));
    form->addButton->click();  // after Build, the chosen one
    EXPECT_EQ(dialog.itemIdentifiers(),
              (QStringList{TII_NewBackup, TII_Build, TII_Stop, TII_Separator, TII_FlexibleSpace}));
    // Row 4 is the last of the five items, so there is nowhere further down to go.
    form->currentList->setCurrentRow(4);
    EXPECT_FALSE(form->downButton->isEnabled());
    form->displayModeBox->setCurrentIndex(1);
    EXPECT_EQ(dialog.displayMode(), IToolbarController::displayIconOnly);
    renderToPng(&dialog, QStringLiteral("customize-toolbar"));

    // The mode is icon only at this point, so the last expectation holds only if the button resets
    // the display mode along with the items.
    form->defaultSetButton->click();
    EXPECT_EQ(dialog.itemIdentifiers(), IToolbarController::defaultItemIdentifiers());
    EXPECT_EQ(dialog.displayMode(), IToolbarController::displayIconAndLabel);
}

TEST_F(ToolbarTest, ItemsOutsideTheAllowedListAreNeverShown) {
    auto window = startWindow();
    // Six identifiers go in and four come out: the unknown one and the second Build are dropped,
    // while both spaces stay, and the order of the rest is unchanged.
    window->toolbarController()->setItemIdentifiers(
        {TII_Build, QStringLiteral("Unknown"), TII_Build, TII_Space, TII_Space, TII_Stop});
    EXPECT_EQ(window->toolbarController()->itemIdentifiers(), (QStringList{TII_Build, TII_Space, TII_Space, TII_Stop}));
}

TEST_F(ToolbarTest, CustomizeCommandAppliesTheConfirmedDialogOnly) {
    auto window = startWindow();
    // customizeToolbar() does not return until its modal dialog is closed, so the answer is queued
    // beforehand and runs inside the dialog's own event loop. The inner lambda captures accept by
    // value, because the outer call has ended by then.
    auto answer = [](bool accept) {
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<IToolbarCustomizeDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            // With no row chosen, removeItem() has to go by the row it is given.
            dialog->form()->currentList->setCurrentRow(-1);
            dialog->removeItem(0);  // New Backup
            dialog->form()->displayModeBox->setCurrentIndex(1);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
    };
    // Cancelling comes first: both runs make the same edits, so the toolbar must still be at its
    // defaults here for the second run's expected list to be right.
    answer(false);
    window->customizeToolbar();
    EXPECT_EQ(window->toolbarController()->itemIdentifiers(), IToolbarController::defaultItemIdentifiers());

    answer(true);
    window->customizeToolbar();
    QStringList expected = IToolbarController::defaultItemIdentifiers();
    expected.removeFirst();
    EXPECT_EQ(window->toolbarController()->itemIdentifiers(), expected);
    EXPECT_EQ(window->toolbarController()->toolbar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST_F(ToolbarTest, ArrangementDisplayModeAndWindowFrameSurviveARestart) {
    const QStringList arrangement{TII_Stop, TII_Separator, TII_Build, TII_FlexibleSpace, TII_ToggleLog, TII_Customize};
    QRect frame;
    {
        auto first = startWindow();
        first->toolbarController()->setItemIdentifiers(arrangement);
        first->toolbarController()->setDisplayMode(IToolbarController::displayIconOnly);
        first->toolbarController()->saveConfiguration();
        // Moved away from where the window opened, so a second window that merely opens at the
        // usual place fails the comparison below.
        first->setGeometry(first->geometry().x() + 40, first->geometry().y() + 30, 760, 520);
        processEvents();
        // Read back after the events have run rather than taken from the request, since the window
        // may settle on a different geometry.
        frame = first->geometry();
        first->close();
    }
    // The registry is global and outlives the first window, so its backups are dropped by hand to
    // resemble a newly started process.
    registry.removeAllBackups();
    auto second = startWindow();
    EXPECT_EQ(second->toolbarController()->itemIdentifiers(), arrangement);
    EXPECT_EQ(second->toolbarController()->displayMode(), IToolbarController::displayIconOnly);
    EXPECT_EQ(second->toolbarController()->toolbar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(second->geometry().size(), frame.size());
    EXPECT_EQ(second->geometry().topLeft(), frame.topLeft());

    // A hidden toolbar stays hidden.
    second->hideShowToolbar();
    // The test does not call saveConfiguration() this time, so the hidden state has to be stored
    // by the command itself or on closing. The window is destroyed before the third one starts.
    second->close();
    second.reset();
    auto third = startWindow();
    EXPECT_TRUE(third->toolbarController()->toolbar()->isHidden());
    // The menu item names what it would do next, hence "Show" while the toolbar is hidden.
    EXPECT_EQ(third->menuItemWithTag(MainWndController::tagHideShowToolbar)->text(), QStringLiteral("Show Toolbar"));
}

TEST_F(ToolbarTest, DamagedToolbarPreferencesGiveTheDefaultToolbar) {
    CPreferencesDomain domain(CBackupContainer::getApplicationID());
    domain.setValue(IToolbarController::configurationKey(), QStringLiteral("not a dictionary"));
    domain.setValue(QStringLiteral("NSWindow Frame MainKastellWnd"), QByteArray("garbage"));
    // The damaged values must be stored before the window starts, because they are meant to be met
    // during start-up.
    ASSERT_TRUE(domain.synchronize());
    auto window = startWindow();
    EXPECT_EQ(window->toolbarController()->itemIdentifiers(), IToolbarController::defaultItemIdentifiers());
    EXPECT_FALSE(window->toolbarController()->toolbar()->isHidden());
    EXPECT_GE(window->width(), window->minimumWidth());
}

}  // namespace
