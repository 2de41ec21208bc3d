// The versions dialog and the find field's "All archives" scope in the real
// main window, on an incremental backup built three times with GNU tar:
// the versions listed with their archive, size, date and difference from
// disk, a version restored byte for byte into a folder and to its place, a
// deleted file found and restored; both rendered to pictures.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>

#include "UiTestFixture.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "engine/IBackup.h"
#include "ui/CArchiveHitActions.h"
#include "ui/CArchiveHitsModel.h"
#include "ui/CBackupItemsModel.h"
#include "ui/IArchiveSearchPane.h"
#include "ui/IBContentViewController.h"
#include "ui/IBViewController.h"
#include "ui/IVersionsDialog.h"

namespace {

// Kept at file level because the archive clock is a plain function pointer and cannot carry state
// of its own.
int s_tick = 0;

// Each call moves on by one day, starting with the base date: 14, 15 and 16 December 2026 at 18:25
// for the first three calls. The archives of successive builds thus get distinct times without any
// waiting.
QDateTime testClock() {
    return QDateTime(QDate(2026, 12, 14), QTime(18, 25, 0)).addSecs(86400 * s_tick++);
}

// Runs each test in a started main window with a clock under the test's control. threeBuilds()
// lays down the files with put() and archives them with build(); the tests then compare what the
// window lists and restores with those known bytes and times.
class VersionsWindowTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        s_tick = 0;
        // This pointer is static and would outlast the test, so TearDown() sets it back to null.
        CBackup::m_pArchiveClock = &testClock;
        window = startWindow();
        // A fatal failure here also keeps the test body from running, which would otherwise use a
        // null window.
        ASSERT_TRUE(window);
        browser = window->contentViewController;
    }
    void TearDown() override {
        // The window goes first, while the clock and the registry it works with are still in
        // place. browser must not be used after this.
        window.reset();
        CBackup::m_pArchiveClock = nullptr;
        UiTest::TearDown();
    }
    // Gives the file time for a build day: 17:05, which is 80 minutes before the clock's 18:25 on
    // the same date, so a file is older than the archive made from it.
    QDateTime when(int day) const { return QDateTime(QDate(2026, 12, 14 + day), QTime(17, 5, 0)); }
    // Writes the bytes first and sets the time afterwards, because writing would renew the
    // modification time. Opening with ReadWrite does not truncate, so the content survives.
    void put(const QString& relative, const QByteArray& bytes, int day) {
        QFile file(writeFile(relative, bytes));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when(day), QFileDevice::FileModificationTime));
    }
    // Hides the base class's waitIdle(), so the tests here also wait for each backup's queued
    // commands and for the browser's listing.
    bool waitIdle() { return waitTasksAndListing(*browser); }
    // Builds just this backup and returns once its tasks and the new listing are done. A failed
    // assertion leaves only this helper, not the calling test.
    void build(const CObjPointer<CBackup>& backup) {
        registry.makeSingleSelection(backup);
        registry.buildSelectedBackups(window.get());
        ASSERT_TRUE(waitIdle());
        window->syncBackupsSelectionWithData();
    }
    // The incremental backup "Reports" of ~/Reports built three times:
    // budget.ods changed before each build, notes.txt deleted after the first.
    CObjPointer<CBackup> threeBuilds() {
        put(QStringLiteral("Reports/budget.ods"), "budget, first draft", 0);
        put(QStringLiteral("Reports/notes.txt"), "notes to keep", 0);
        put(QStringLiteral("Reports/2026/summary.odt"), "summary", 0);
        CObjPointer<CBackup> backup = registry.addNewBackup(QStringLiteral("Reports"));
        backup->addItemFromDisk(homePath(QStringLiteral("Reports")));
        backup->setDestPath(homePath(QStringLiteral("Backups")));
        backup->m_nMethod = methodIncremental;
        // The backup was added straight to the registry, so the list must be reloaded before its
        // row can be selected.
        window->backupsViewController->reloadData();
        window->backupsViewController->view()->selectRow(0);
        processEvents();
        build(backup);
        put(QStringLiteral("Reports/budget.ods"), "budget, second draft with figures", 1);
        QFile::remove(homePath(QStringLiteral("Reports/notes.txt")));
        build(backup);
        put(QStringLiteral("Reports/budget.ods"), "budget, final", 2);
        build(backup);
        // An expectation rather than an assertion, since a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_EQ(backup->m_aArchiveNames.size(), 3u);
        return backup;
    }
    // Looks only at the direct children of the first top-level item: budget.ods is found, but
    // summary.odt, one folder deeper, would not be. A missing name gives an invalid index, which
    // the caller has to check.
    QModelIndex rowOf(const QString& name) {
        CBackupItemsModel* model = browser->model();
        const QModelIndex top = model->index(0, 0);
        browser->contentView()->expand(top);
        for (int r = 0; r < model->rowCount(top); ++r) {
            if (model->index(r, 0, top).data().toString() == name)
                return model->index(r, 0, top);
        }
        return {};
    }

    std::unique_ptr<MainWndController> window;
    IBContentViewController* browser = nullptr;
};

TEST_F(VersionsWindowTest, TheVersionsDialogListsEachVersionAndRestoresOne) {
    CObjPointer<CBackup> backup = threeBuilds();
    // The names stand in build order, oldest first, so chain.at(0) is the first build and
    // chain.at(2) the last.
    const QStringList chain(backup->m_aArchiveNames.begin(), backup->m_aArchiveNames.end());

    // Contents > Versions... and the context menu offer it for one file.
    QAction* versions = browser->menuItemWithTag(IBContentViewController::tagVersions);
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->text(), QStringLiteral("Versions..."));
    browser->contentView()->selectionModel()->clearSelection();
    // The test refreshes the menu itself after each change of the selection, then reads the
    // enabled state.
    browser->updateMenuItems();
    EXPECT_FALSE(versions->isEnabled());
    const QModelIndex budget = rowOf(QStringLiteral("budget.ods"));
    ASSERT_TRUE(budget.isValid());
    browser->contentView()->selectionModel()->select(budget,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    browser->updateMenuItems();
    EXPECT_TRUE(versions->isEnabled());

    IVersionsDialog dialog(backup.get(), homePath(QStringLiteral("Reports/budget.ods")), window.get(), window.get());
    dialog.show();
    processEvents();
    CArchiveHitsModel* model = dialog.model();
    ASSERT_EQ(model->rowCount(), 3);
    // In the order of the dialog's rows, newest first. The three texts are 13, 33 and 19 bytes
    // long, so the size check below can tell the versions apart too.
    const QByteArray contents[] = {"budget, final", "budget, second draft with figures", "budget, first draft"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const CArchiveHit* hit = model->hitAt(row);
        // The dialog runs newest to oldest and the chain the other way, hence 2 - row: row 0 is
        // chain.at(2), with the file time of 16 December, and row 2 is chain.at(0), with that of
        // 14 December.
        EXPECT_EQ(hit->m_sArchive, chain.at(2 - row));
        EXPECT_EQ(hit->m_nSize, quint64(contents[row].size()));
        EXPECT_EQ(hit->m_pModificationDate, when(2 - row));
        EXPECT_EQ(model->index(row, CArchiveHitsModel::colArchive).data().toString(),
                  CBackup::archiveDisplayText(chain.at(2 - row)));
        // The last put() wrote the same bytes the third build archived, so only row 0 matches the
        // disk.
        EXPECT_EQ(model->index(row, CArchiveHitsModel::colDiffers).data().toString(),
                  row == 0 ? QStringLiteral("Same as on disk") : QStringLiteral("Differs from disk"));
    }
    // All rows are versions of one file, so a path column would repeat itself.
    EXPECT_TRUE(dialog.list()->isColumnHidden(CArchiveHitsModel::colPath));
    // Keyboard and screen readers: the list has the focus, every button a
    // name and a mnemonic.
    EXPECT_EQ(QApplication::focusWidget(), dialog.list());
    for (QPushButton* button : {dialog.restoreButton(), dialog.restoreToFolderButton(), dialog.openButton()}) {
        EXPECT_FALSE(button->accessibleName().isEmpty());
        EXPECT_TRUE(button->text().contains(QLatin1Char('&')));
        EXPECT_NE(button->focusPolicy(), Qt::NoFocus);
    }
    renderToPng(&dialog, QStringLiteral("versions-dialog"));

    // The middle version into a folder, byte for byte.
    dialog.list()->selectRow(1);
    const QString out = homePath(QStringLiteral("Restored"));
    QDir().mkpath(out);
    // Planned before the call, because restoreToFolder() asks for the folder while it runs.
    m_pAlerts->planPanelAnswer({out});
    dialog.restoreToFolder();
    ASSERT_TRUE(waitIdle());
    // The member keeps its path from the archive below the chosen folder, so the file is in
    // Reports and not directly in the folder.
    EXPECT_EQ(readFile(out + QStringLiteral("/Reports/budget.ods")), contents[1]);
    EXPECT_EQ(backup->m_sSelectedArchive, QString()) << "the browser's archive choice is kept";

    // The oldest to its place, after the replace question.
    dialog.list()->selectRow(2);
    m_pAlerts->planAlertAnswer(0);  // "Continue"
    dialog.restoreToPlace();
    ASSERT_TRUE(waitIdle());
    ASSERT_FALSE(m_pAlerts->alerts().isEmpty());
    EXPECT_TRUE(m_pAlerts->alerts().last().title.contains(QStringLiteral("may be replaced")));
    EXPECT_EQ(readFile(homePath(QStringLiteral("Reports/budget.ods"))), contents[2]);

    // Read-only copy in the per-user temporary folder.
    QString error;
    // The disk holds the first draft since the restore above, so getting the final text shows that
    // the copy comes from the archive and not from the file in place.
    const QString copy = CArchiveHitActions::extractReadOnly(*backup, *model->hitAt(0), error);
    ASSERT_FALSE(copy.isEmpty()) << error.toStdString();
    EXPECT_TRUE(copy.startsWith(CArchiveHitActions::openedVersionsFolder()));
    EXPECT_EQ(readFile(copy), contents[0]);
    EXPECT_FALSE(QFileInfo(copy).permissions() &
                 (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));

    // An archive that changed since its build is not opened, as it is not restored.
    const QString archive = backup->getAbsolutePathName(true, false) + QLatin1Char('/') + model->hitAt(0)->m_sArchive;
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(file.size() - 1));
    // Inverting every bit gives a different byte whatever was there, 0x00 becoming 0xFF for
    // example. The archive keeps its size, so the damage cannot be noticed by length alone.
    const char flipped = char(~file.read(1).at(0));
    // Reading moved the position to the end of the file; without seeking back, the write would
    // append a byte instead of replacing the last one.
    ASSERT_TRUE(file.seek(file.size() - 1));
    ASSERT_EQ(file.write(&flipped, 1), 1);
    // Closing flushes the changed byte, so the extraction that follows reads the damaged archive.
    file.close();
    // The same row was extracted successfully a moment ago, so the refusal can only come from the
    // changed byte.
    EXPECT_TRUE(CArchiveHitActions::extractReadOnly(*backup, *model->hitAt(0), error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("is damaged"))) << error.toStdString();
}

TEST_F(VersionsWindowTest, FindInAllArchivesListsADeletedFileAndRestoresIt) {
    CObjPointer<CBackup> backup = threeBuilds();
    const QStringList chain(backup->m_aArchiveNames.begin(), backup->m_aArchiveNames.end());
    QComboBox* scope = browser->findScope();
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->itemText(0), QStringLiteral("This archive"));
    EXPECT_EQ(scope->itemText(1), QStringLiteral("All archives"));
    EXPECT_FALSE(scope->accessibleName().isEmpty());
    EXPECT_NE(scope->focusPolicy(), Qt::NoFocus);

    browser->setFindScope(IBContentViewController::scopeAllArchives);
    // The pattern fits budget.ods but neither notes.txt nor summary.odt. The file was changed
    // before every build and is therefore in all three archives, which gives the three rows
    // expected below.
    browser->setFindText(QStringLiteral("*.o?s"));
    IArchiveSearchPane* pane = browser->archiveSearchPane();
    ASSERT_TRUE(pane->isVisible());
    EXPECT_FALSE(browser->contentView()->isVisible());
    ASSERT_EQ(pane->model()->rowCount(), 3);
    EXPECT_EQ(pane->model()->index(0, CArchiveHitsModel::colPath).data().toString(),
              QStringLiteral("Reports/budget.ods"));

    browser->setFindText(QStringLiteral("notes"));
    // notes.txt was deleted before the second build, so only the first archive holds it.
    ASSERT_EQ(pane->model()->rowCount(), 1);
    const CArchiveHit* notes = pane->model()->hitAt(0);
    EXPECT_EQ(notes->m_sArchive, chain.first());
    EXPECT_EQ(notes->m_sMember, QStringLiteral("Reports/notes.txt"));
    // A file that is no longer on disk counts as different.
    EXPECT_TRUE(notes->m_bDiffersFromDisk);
    browser->setFindText(QStringLiteral("e"));
    window->resize(1100, 760);
    processEvents();
    renderToPng(window.get(), QStringLiteral("find-all-archives"));

    // The list was refilled for another text in between, so the search is narrowed again to make
    // row 0 the deleted file. The hit pointer taken earlier is not used past that change.
    browser->setFindText(QStringLiteral("notes"));
    pane->list()->selectRow(0);
    m_pAlerts->planAlertAnswer(0);  // "Continue"
    pane->restoreToPlace();
    ASSERT_TRUE(waitIdle());
    // threeBuilds() removed this file from the disk, so its presence with the old text proves the
    // restore.
    EXPECT_EQ(readFile(homePath(QStringLiteral("Reports/notes.txt"))), QByteArray("notes to keep"));

    // Back to this archive: the tree again, filtered as before.
    browser->setFindScope(IBContentViewController::scopeThisArchive);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_TRUE(browser->contentView()->isVisible());
    browser->setFindText(QString());
}

}  // namespace
