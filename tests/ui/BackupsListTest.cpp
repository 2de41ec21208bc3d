// The backups list: backups made from the open panel and from drops, info
// files opened, renames by editing, the sort order, and the enable rules of
// its commands.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QUrl>

#include "UiTestFixture.h"
#include "core/CBackup.h"
#include "engine/IBackup.h"
#include "ui/IBContentViewController.h"
#include "ui/IBViewController.h"

namespace {

// Drives the backup list of the main window with planned panel answers, drag events and typed
// names, then compares what the window lists with the objects in the registry and the info files
// on disk. Tests that need backups at the start save them first and start the window afterwards,
// because startup is what lists them. The window and the registry share the same backups, so a
// lookup by name in the registry shows what a command in the window did. Row numbers hold for the
// current sort order alone: adding, renaming or flipping the order can move a backup to another
// row.
class BackupsListTest : public UiTest {
protected:
    QTableView* list(MainWndController& window) { return window.findChild<QTableView*>(QStringLiteral("backupsView")); }

    CObjPointer<CBackup> backupNamed(const QString& name) { return registry.findBackup(name); }

    // An unknown backup gives an empty list, so a wrong name shows up as a failed comparison
    // instead of a null dereference.
    QStringList itemNames(const QString& backup) {
        QStringList names;
        if (CObjPointer<CBackup> b = backupNamed(backup)) {
            for (const auto& item : b->m_aItems)
                names.append(item->getName());
        }
        return names;
    }

    // Drags paths (as a file manager does: text/uri-list) onto the list and
    // drops them; answers whether the drop was accepted.
    bool dropOnList(MainWndController& window, const QList<QUrl>& urls, Qt::DropActions actions = Qt::CopyAction) {
        // An item view gets its drag events through its viewport, so they are sent there and not
        // to the table itself.
        QWidget* target = list(window)->viewport();
        // The events keep a pointer to this object, so it has to outlive all three of them.
        // Sending is synchronous, which makes a local variable enough.
        QMimeData data;
        data.setUrls(urls);
        const QPoint where = target->rect().center();
        QDragEnterEvent enter(where, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // sendEvent goes past Qt's own drag handling, so the helper has to stop by itself once a
        // step is refused. Otherwise a drop would reach a list that had already turned the drag
        // down.
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(where, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(where, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        // Work that the drop handler queued runs here, before the caller looks at the list.
        processEvents();
        return drop.isAccepted();
    }

    // Renames the backup of row by editing its name in the list and
    // pressing Return.
    void editName(MainWndController& window, int row, const QString& text) {
        QTableView* view = list(window);
        const QModelIndex index = view->model()->index(row, 0);
        // The row is made current before editing starts, as it would be when a user edits it.
        view->setCurrentIndex(index);
        view->edit(index);
        processEvents();
        // The view creates its editor as a child of the viewport. None is found if the cell
        // refuses editing.
        auto* editor = view->viewport()->findChild<QLineEdit*>();
        // A failed assertion in a helper leaves the helper and not the test, so the calling test
        // goes on with the name unchanged.
        ASSERT_TRUE(editor);
        editor->setText(text);
        // Qt's item delegates watch the editor for Return and commit the text through a queued
        // call. The model therefore has the new name after processEvents, not right after
        // sendEvent.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(editor, &press);
        processEvents();
    }
};

TEST_F(BackupsListTest, NewBackupFromTheOpenPanelHoldsEveryChosenPath) {
    const QString docs = makeFolder(QStringLiteral("Docs"), {{QStringLiteral("a.txt"), "a"}});
    const QString notes = writeFile(QStringLiteral("notes.txt"), "n");
    auto window = startWindow();
    // The answer has to be planned before newBackup asks for it. The folder comes first because
    // the new backup takes its name from the first path, here "Docs".
    m_pAlerts->planPanelAnswer({docs, notes});
    window->newBackup();

    // Stops the test here if no panel was opened, since first() must not be called on an empty
    // list.
    ASSERT_EQ(m_pAlerts->panels().size(), 1);
    const COpenPanelRequest& panel = m_pAlerts->panels().first();
    EXPECT_EQ(panel.title, QStringLiteral("Choose folders or files to backup"));
    EXPECT_EQ(panel.prompt, QStringLiteral("Choose"));
    EXPECT_TRUE(panel.canChooseFiles && panel.canChooseDirectories && panel.allowsMultipleSelection);
    EXPECT_TRUE(panel.fileTypes.isEmpty());
    EXPECT_EQ(listedNames(*window), QStringList{QStringLiteral("Docs")});
    EXPECT_EQ(itemNames(QStringLiteral("Docs")), (QStringList{QStringLiteral("Docs"), QStringLiteral("notes.txt")}));
    // The new backup is the one selected and shown.
    EXPECT_EQ(selectedRows(*window), QList<int>{0});
    EXPECT_TRUE(backupNamed(QStringLiteral("Docs"))->m_bSelected);
    EXPECT_EQ(window->getViewIBackup(), backupNamed(QStringLiteral("Docs"))->m_pIBackup);

    // Cancelling the panel makes nothing.
    window->newBackup();
    // The one planned answer was used by the first call, so the second panel has none and counts
    // as cancelled.
    EXPECT_EQ(registry.m_aBackups.size(), 1u);
}

TEST_F(BackupsListTest, DropOfThreeFoldersMakesOneBackupNamedAfterTheFirst) {
    const QString a = makeFolder(QStringLiteral("drag/A"), {{QStringLiteral("1"), "1"}});
    const QString b = makeFolder(QStringLiteral("drag/B"), {{QStringLiteral("2"), "2"}});
    const QString c = makeFolder(QStringLiteral("drag/C"), {{QStringLiteral("3"), "3"}});
    saveBackupOf(QStringLiteral("A"), {});  // the name is taken: the new one is made unique
    auto window = startWindow();
    ASSERT_EQ(listedNames(*window), QStringList{QStringLiteral("A")});

    // The first folder suggests the name "A", which the saved backup holds, so the new one becomes
    // "A1". It sorts after "A" and lands in row 1, which is the row expected to be selected below.
    EXPECT_TRUE(dropOnList(*window, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)}));
    EXPECT_EQ(listedNames(*window), (QStringList{QStringLiteral("A"), QStringLiteral("A1")}));
    EXPECT_EQ(itemNames(QStringLiteral("A1")),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(selectedRows(*window), QList<int>{1});

    // Nothing to make a backup of: refused, nothing made.
    EXPECT_FALSE(dropOnList(*window, {QUrl(QStringLiteral("https://example.invalid/x"))}));
    // A drag that only offers to move the files is refused: accepting it
    // would let the file manager delete them.
    EXPECT_FALSE(dropOnList(*window, {QUrl::fromLocalFile(a)}, Qt::MoveAction));
    // The two backups are the saved "A" and the dropped "A1"; neither refused drag added a third.
    EXPECT_EQ(registry.m_aBackups.size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(a));
}

TEST_F(BackupsListTest, OpenedInfoFilesGetDistinctNamesAndADamagedOneIsDroppedSilently) {
    const QString data = makeFolder(QStringLiteral("Data"), {{QStringLiteral("x.txt"), "x"}});
    // Two info files of backups that both carry the name "Docs".
    CObjPointer<CBackup> first(new CBackup(QStringLiteral("Docs")));
    first->addItemFromDisk(data);
    QDir().mkpath(homePath(QStringLiteral("one")));
    QDir().mkpath(homePath(QStringLiteral("two")));
    // One object is saved twice, so both files carry the same name inside. Separate folders and
    // both file endings cover the two accepted types in one run.
    ASSERT_TRUE(first->saveTo(homePath(QStringLiteral("one/Docs.bifx"))));
    ASSERT_TRUE(first->saveTo(homePath(QStringLiteral("two/Docs.bif"))));
    const QString damaged = writeFile(QStringLiteral("three/Broken.bif"), QByteArray("not an info file at all"));

    auto window = startWindow();
    // The damaged file stands between the two good ones, so the test also shows that opening goes
    // on after a failure.
    m_pAlerts->planPanelAnswer(
        {homePath(QStringLiteral("one/Docs.bifx")), damaged, homePath(QStringLiteral("two/Docs.bif"))});
    window->openBackup();

    ASSERT_EQ(m_pAlerts->panels().size(), 1);
    const COpenPanelRequest& panel = m_pAlerts->panels().first();
    EXPECT_EQ(panel.title, QStringLiteral("Open Backup"));
    EXPECT_EQ(panel.prompt, QStringLiteral("Open"));
    EXPECT_EQ(panel.fileTypes, (QStringList{QStringLiteral("bif"), QStringLiteral("bifx")}));
    EXPECT_TRUE(panel.canChooseFiles && !panel.canChooseDirectories && panel.allowsMultipleSelection);

    EXPECT_EQ(listedNames(*window), (QStringList{QStringLiteral("Docs"), QStringLiteral("Docs1")}));
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());  // the damaged file says nothing
    for (const QString& name : {QStringLiteral("Docs"), QStringLiteral("Docs1")}) {
        CObjPointer<CBackup> backup = backupNamed(name);
        ASSERT_TRUE(backup);
        // An opened backup counts as modified even though its info file already exists in the
        // backups folder.
        EXPECT_TRUE(backup->m_bModified) << name.toStdString();
        EXPECT_EQ(itemNames(name), QStringList{QStringLiteral("Data")});
        // Saved in the backups folder under its own name.
        EXPECT_TRUE(QFileInfo::exists(backup->makeBifFileName(CBackupContainer::getBackupsPath())))
            << name.toStdString();
    }
    // All the backups opened together end up selected, not just the last one.
    EXPECT_EQ(selectedRows(*window), (QList<int>{0, 1}));
    waitIdle();
}

TEST_F(BackupsListTest, RenameByEditingRefusesNamesInUseEmptyAndWithASlash) {
    saveBackupOf(QStringLiteral("Alpha"), {});
    saveBackupOf(QStringLiteral("Beta"), {});
    auto window = startWindow();
    ASSERT_EQ(listedNames(*window), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

    struct Case {
        QString typed;
        QStringList expected;
    };
    const Case refused[] = {
        {QStringLiteral("Beta"), {QStringLiteral("Alpha"), QStringLiteral("Beta")}},  // in use
        {QStringLiteral("BETA"), {QStringLiteral("Alpha"), QStringLiteral("Beta")}},  // in use, other case
        {QString(), {QStringLiteral("Alpha"), QStringLiteral("Beta")}},               // empty
        {QStringLiteral("a/b"), {QStringLiteral("Alpha"), QStringLiteral("Beta")}},   // holds "/"
        {QStringLiteral(".."), {QStringLiteral("Alpha"), QStringLiteral("Beta")}},
    };
    // Each pass edits row 0 and relies on the refusal before it: had one name been taken, "Alpha"
    // might no longer be in that row.
    for (const Case& c : refused) {
        editName(*window, 0, c.typed);
        EXPECT_EQ(listedNames(*window), c.expected) << c.typed.toStdString();
        EXPECT_TRUE(backupNamed(QStringLiteral("Alpha"))) << c.typed.toStdString();
    }

    // A free name: the backup moves to its place, stays selected, and its
    // info file goes with the name.
    const QString backups = CBackupContainer::getBackupsPath();
    ASSERT_TRUE(QFileInfo::exists(backups + QStringLiteral("/Alpha.bif")));
    // "Zeta" sorts after "Beta", so the renamed backup goes from row 0 to row 1 and the selection
    // has to follow it there.
    editName(*window, 0, QStringLiteral("Zeta"));
    EXPECT_EQ(listedNames(*window), (QStringList{QStringLiteral("Beta"), QStringLiteral("Zeta")}));
    EXPECT_EQ(selectedRows(*window), QList<int>{1});
    // If the old file stayed behind, the next start would list "Alpha" again beside "Zeta".
    EXPECT_FALSE(QFileInfo::exists(backups + QStringLiteral("/Alpha.bif")));
    EXPECT_TRUE(QFileInfo::exists(backups + QStringLiteral("/Zeta.bif")));
    // The window goes before the registry is emptied, so it never shows backups that have been
    // removed under it.
    window.reset();

    // The next start finds the backup under its new name only.
    registry.removeAllBackups();
    // With the registry empty, whatever this window lists must have been read from the info files.
    auto again = startWindow();
    EXPECT_EQ(listedNames(*again), (QStringList{QStringLiteral("Beta"), QStringLiteral("Zeta")}));
}

TEST_F(BackupsListTest, FlippingTheSortOrderKeepsTheSameBackupsSelected) {
    // The mixed case is deliberate: comparing plain character codes would put "Banana" before
    // "apple", while the list is expected to ignore case.
    for (const char* name : {"apple", "Banana", "cherry", "date"})
        saveBackupOf(QString::fromLatin1(name), {});
    auto window = startWindow();
    ASSERT_EQ(listedNames(*window), (QStringList{QStringLiteral("apple"), QStringLiteral("Banana"),
                                                 QStringLiteral("cherry"), QStringLiteral("date")}));
    selectRows(*window, {0, 2});  // apple, cherry
    // With several rows selected, the browser shows the backup of the first one, here "apple" in
    // row 0.
    IBackup* shown = window->getViewIBackup();
    ASSERT_EQ(shown, backupNamed(QStringLiteral("apple"))->m_pIBackup);

    window->backupsViewController->changeSortOrder();
    // The order is a static member of CBackup, shared by all backups: 1 is ascending and -1
    // descending.
    EXPECT_EQ(CBackup::m_nSortOrder, -1);
    EXPECT_EQ(listedNames(*window), (QStringList{QStringLiteral("date"), QStringLiteral("cherry"),
                                                 QStringLiteral("Banana"), QStringLiteral("apple")}));
    // With four rows, row r becomes row 3 - r when the order flips: "apple" goes from 0 to 3 and
    // "cherry" from 2 to 1.
    EXPECT_EQ(selectedRows(*window), (QList<int>{1, 3}));
    EXPECT_EQ(list(*window)->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Putting the selection back did not run the sync: the browser still
    // shows what it showed, though cherry now comes first.
    EXPECT_EQ(window->getViewIBackup(), shown);
    // The flags belong to the backups and not to the rows, so they must come through the
    // reordering unchanged.
    EXPECT_TRUE(backupNamed(QStringLiteral("apple"))->m_bSelected);
    EXPECT_TRUE(backupNamed(QStringLiteral("cherry"))->m_bSelected);
    EXPECT_FALSE(backupNamed(QStringLiteral("date"))->m_bSelected);

    // A click on the header flips it back.
    list(*window)->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(CBackup::m_nSortOrder, 1);
    // The same mapping run backwards: rows 1 and 3 return to 2 and 0.
    EXPECT_EQ(selectedRows(*window), (QList<int>{0, 2}));
    EXPECT_EQ(list(*window)->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(BackupsListTest, NoSelectionDisablesBuildAndRestoreAndKeepsTheShownBackup) {
    saveBackupOf(QStringLiteral("One"), {});
    auto window = startWindow();
    selectRows(*window, {0});
    IBackup* shown = window->getViewIBackup();
    ASSERT_TRUE(shown);
    selectRows(*window, {});
    // Brings the enabled state of the commands up to date before it is read.
    window->updateAllWindows();
    EXPECT_FALSE(window->menuItemWithTag(MainWndController::tagBuild)->isEnabled());
    EXPECT_FALSE(window->menuItemWithTag(MainWndController::tagRestoreToOriginal)->isEnabled());
    EXPECT_FALSE(window->menuItemWithTag(MainWndController::tagRestoreToFolder)->isEnabled());
    EXPECT_FALSE(window->menuItemWithTag(MainWndController::tagStop)->isEnabled());
    // An empty selection leaves the browser as it was. Closing the shown backup is different: the
    // last test expects nullptr after that.
    EXPECT_EQ(window->getViewIBackup(), shown);
}

TEST_F(BackupsListTest, SaveRevertAndCloseActOnTheSelectedBackup) {
    saveBackupOf(QStringLiteral("Alpha"), {});
    saveBackupOf(QStringLiteral("Beta"), {});
    auto window = startWindow();
    selectRows(*window, {0});
    const QString file = CBackupContainer::getBackupsPath() + QStringLiteral("/Alpha.bif");
    // Reads the info file into a throwaway backup, so the answer comes from the disk and not from
    // the registry's object. A file that can't be loaded also gives false.
    auto savedSchedule = [&] {
        CObjPointer<CBackup> saved(new CBackup(QStringLiteral("x")));
        return saved->loadDefinition(file) && saved->m_bScheduled;
    };

    registry.setScheduled4Selected(true);
    window->saveBackup();
    EXPECT_TRUE(savedSchedule());

    // This change stays in memory. The file still says true from the save above, and that is the
    // value the revert has to bring back.
    registry.setScheduled4Selected(false);
    window->revertBackup();
    // The backup is looked up again by name, so the check doesn't depend on whether reverting
    // keeps the same object.
    EXPECT_TRUE(backupNamed(QStringLiteral("Alpha"))->m_bScheduled);
    EXPECT_EQ(listedNames(*window), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    EXPECT_EQ(selectedRows(*window), QList<int>{0});

    window->closeBackup();
    EXPECT_EQ(listedNames(*window), QStringList{QStringLiteral("Beta")});
    // Closing a backup also removes its info file, so a later start would not list it.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(window->getViewIBackup(), nullptr);
    // Beta was not touched.
    EXPECT_TRUE(QFileInfo::exists(CBackupContainer::getBackupsPath() + QStringLiteral("/Beta.bif")));
}

}  // namespace
