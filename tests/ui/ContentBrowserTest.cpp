// The contents browser in the real main window, on real files built into
// real archives with GNU tar: where items are, the archive pop-up and its
// listings, restoring a selection (compared byte for byte), removing and
// switching items, folders read again, drops, the Contents menu, find and
// sorting. Screenshots of the browser are the suite ContentBrowserScreenshots.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <csignal>
#include <sys/resource.h>

#include "UiTestFixture.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "engine/IBackup.h"
#include "ui/CBackupItemsModel.h"
#include "ui/IBContentViewController.h"
#include "ui/IBViewController.h"
#include "ui/IBackupItem.h"
#include "ui/IImageTextCell.h"
#include "ui/ILogDrawerController.h"

namespace {

int s_tick = 0;

// Every archive gets its own second.
QDateTime testClock() {
    return QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0)).addSecs(++s_tick);
}

// Files and folders below root, by relative path: file contents, or "<dir>".
QMap<QString, QByteArray> readTree(const QString& root) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree.insert(relative, "<dir>");
        } else {
            QFile file(path);
            tree.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
    }
    return tree;
}

class ContentBrowserTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        s_tick = 0;
        CBackup::m_pArchiveClock = &testClock;
        writeFile(QStringLiteral("Docs/a.txt"), "first file\n");
        writeFile(QStringLiteral("Docs/Letters/l1.txt"), "dear ann\n");
        writeFile(QStringLiteral("Docs/Letters/l2 with space.txt"), QByteArray(70000, 'x'));
        writeFile(QStringLiteral("Docs/Letters/quote\"back\\slash.txt"), "odd name\n");
        writeFile(QStringLiteral("Docs/Letters/-dash.txt"), "dash\n");
        writeFile(QStringLiteral("Docs/Letters/caf\u00e9.txt"), "accent\n");
        writeFile(QStringLiteral("Music/song.ogg"), "la la\n");
        window = startWindow();
        ASSERT_TRUE(window);
        browser = window->contentViewController;
        tree = browser->contentView();
    }
    void TearDown() override {
        window.reset();
        CBackup::m_pArchiveClock = nullptr;
        UiTest::TearDown();
    }

    // A backup of HOME/Docs kept in HOME/Backups, shown in the window.
    CObjPointer<CBackup> makeBackup(CBMethodType method = methodFull, bool compressed = true) {
        CObjPointer<CBackup> backup = registry.addNewBackup(QStringLiteral("Docs"));
        backup->addItemFromDisk(homePath(QStringLiteral("Docs")));
        backup->setDestPath(homePath(QStringLiteral("Backups")));
        backup->m_nMethod = method;
        backup->m_bCompression = compressed;
        window->backupsViewController->reloadData();
        show(backup);
        return backup;
    }
    // Selects the backup's row in the backups list, as a click would.
    void show(const CObjPointer<CBackup>& backup) {
        QTableView* list = window->backupsViewController->view();
        for (size_t row = 0; row < registry.m_aBackups.size(); ++row) {
            if (registry.m_aBackups[row] == backup)
                list->selectRow(int(row));
        }
        processEvents();
        ASSERT_EQ(browser->getBackup(), backup.get());
    }
    void build(const CObjPointer<CBackup>& backup) {
        registry.makeSingleSelection(backup);
        registry.buildSelectedBackups(window.get());
        ASSERT_TRUE(waitIdle());
        window->syncBackupsSelectionWithData();
    }
    bool waitIdle() { return waitTasksAndListing(*browser); }
    CBackupItemsModel* model() const { return browser->model(); }
    // The row of a name below parent, opening parent first (as a click on
    // its expander does).
    QModelIndex row(const QModelIndex& parent, const QString& name) {
        if (parent.isValid())
            tree->expand(parent);
        const int rows = model()->rowCount(parent);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = model()->index(r, 0, parent);
            if (index.data().toString() == name)
                return index;
        }
        return {};
    }
    QModelIndex docs() { return row(QModelIndex(), QStringLiteral("Docs")); }
    QString location(const QModelIndex& index) const {
        CBackupItem* item = model()->itemAt(index);
        return item ? IBackupItem::locationImageName(*item) : QStringLiteral("<none>");
    }
    void select(const QList<QModelIndex>& rows) {
        tree->selectionModel()->clearSelection();
        for (const QModelIndex& index : rows)
            tree->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QStringList archiveTitles() const {
        QStringList titles;
        QComboBox* popup = browser->backupArchives();
        for (int i = 0; i < popup->count(); ++i)
            titles.append(popup->itemText(i).isEmpty() ? QStringLiteral("---") : popup->itemText(i));
        return titles;
    }
    // What each entry selects (its data: an archive's file name).
    QStringList archiveNames() const {
        QStringList names;
        QComboBox* popup = browser->backupArchives();
        for (int i = 0; i < popup->count(); ++i)
            names.append(popup->itemText(i).isEmpty() ? QStringLiteral("---") : popup->itemData(i).toString());
        return names;
    }
    // Chooses the entry that selects name (or, without one, shows it).
    void chooseArchive(const QString& name) {
        QComboBox* popup = browser->backupArchives();
        int entry = name.isEmpty() ? -1 : popup->findData(name);
        if (entry < 0)
            entry = popup->findText(name);
        ASSERT_GE(entry, 0) << name.toStdString();
        popup->setCurrentIndex(entry);
        emit popup->activated(entry);
    }
    // Renders the window with the open pop-up list painted over it.
    QString renderWithPopup(const QString& name) {
        QComboBox* popup = browser->backupArchives();
        popup->showPopup();
        processEvents();
        QPixmap shot = window->grab();
        QWidget* list = popup->view()->window();
        QPainter painter(&shot);
        painter.drawPixmap(window->mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
        painter.end();
        popup->hidePopup();
        const QString folder = qEnvironmentVariableIsSet("VK_SCREENSHOT_DIR")
                                   ? qEnvironmentVariable("VK_SCREENSHOT_DIR")
                                   : QStringLiteral(VK_BUILD_DIR "/ui-shots");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        shot.save(path);
        return path;
    }

    std::unique_ptr<MainWndController> window;
    IBContentViewController* browser = nullptr;
    QTreeView* tree = nullptr;
};

}  // namespace

TEST_F(ContentBrowserTest, ShowsWhereEachItemIs) {
    CObjPointer<CBackup> backup = makeBackup();
    build(backup);
    QFile::remove(homePath(QStringLiteral("Docs/a.txt")));
    writeFile(QStringLiteral("Docs/new.txt"), "not built yet\n");
    // Closing and opening the folder reads it again.
    tree->collapse(docs());
    tree->expand(docs());
    EXPECT_EQ(location(row(docs(), QStringLiteral("a.txt"))), QStringLiteral("BackupLocation"));
    EXPECT_EQ(location(row(docs(), QStringLiteral("new.txt"))), QStringLiteral("HDLocation"));
    EXPECT_EQ(location(row(docs(), QStringLiteral("Letters"))), QStringLiteral("MixedLocation"));
    const QModelIndex l2 = row(row(docs(), QStringLiteral("Letters")), QStringLiteral("l2 with space.txt"));
    EXPECT_EQ(location(l2), QStringLiteral("MixedLocation"));
    EXPECT_EQ(l2.siblingAtColumn(CBackupItemsModel::colSize).data().toString(), QLocale().formattedDataSize(70000, 1));
    const qint64 seconds =
        QFileInfo(homePath(QStringLiteral("Docs/Letters/l2 with space.txt"))).lastModified().toSecsSinceEpoch();
    EXPECT_EQ(l2.siblingAtColumn(CBackupItemsModel::colDate).data().toString(),
              CBackupItemsModel::formatDate(QDateTime::fromSecsSinceEpoch(seconds)));
}

TEST_F(ContentBrowserTest, ArchivePopupListsTheChosenArchive) {
    CObjPointer<CBackup> backup = makeBackup(methodIncremental);
    build(backup);
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    const QString first = backup->m_aArchiveNames[0];
    // One incremental archive: no entry for all of them.
    EXPECT_EQ(archiveNames(), QStringList{first});
    EXPECT_EQ(archiveTitles(), QStringList{CBackup::archiveDisplayText(first)});
    EXPECT_TRUE(archiveTitles().first().startsWith(QStringLiteral("Incremental, 1 Mar 2024 12:00")));
    EXPECT_EQ(browser->backupArchives()->itemData(0, Qt::ToolTipRole).toString(), first);
    EXPECT_TRUE(browser->hasSelectedArchive());

    writeFile(QStringLiteral("Docs/b.txt"), "second build\n");
    tree->collapse(docs());
    build(backup);
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u);
    const QString second = backup->m_aArchiveNames[1];
    // Shown by kind and date (two builds of one minute with their seconds),
    // the entry for all without a dot; each selects its file name.
    EXPECT_EQ(archiveNames(),
              (QStringList{QStringLiteral(".All incremental archives"), QStringLiteral("---"), second, first}));
    const QStringList titles = archiveTitles();
    ASSERT_EQ(titles.size(), 4);
    EXPECT_EQ(titles[0], QStringLiteral("All incremental archives"));
    EXPECT_EQ(titles[2], CBackup::archiveDisplayText(second) + QLatin1Char(':') + second.mid(16, 2));
    EXPECT_EQ(titles[3], CBackup::archiveDisplayText(first) + QLatin1Char(':') + first.mid(16, 2));

    // The first archive alone: b.txt is only on disk; the listing runs as a
    // tar task with the busy bar shown.
    chooseArchive(first);
    EXPECT_TRUE(browser->isListing());
    EXPECT_TRUE(browser->listingProgress()->isVisibleTo(browser->view()));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(browser->listingProgress()->isVisibleTo(browser->view()));
    EXPECT_EQ(backup->m_sSelectedArchive, first);
    EXPECT_EQ(browser->backupArchives()->currentData().toString(), first);
    EXPECT_EQ(location(row(docs(), QStringLiteral("b.txt"))), QStringLiteral("HDLocation"));
    EXPECT_EQ(location(row(docs(), QStringLiteral("a.txt"))), QStringLiteral("MixedLocation"));

    chooseArchive(second);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(location(row(docs(), QStringLiteral("b.txt"))), QStringLiteral("MixedLocation"));

    // A missing archive file is listed but cannot be chosen.
    QFile::remove(homePath(QStringLiteral("Backups/Docs/") + first));
    browser->fillBackupArchives();
    auto* entries = qobject_cast<QStandardItemModel*>(browser->backupArchives()->model());
    ASSERT_TRUE(entries);
    const int missing = browser->backupArchives()->findData(first);
    ASSERT_GE(missing, 0);
    EXPECT_FALSE(entries->item(missing)->isEnabled());
    EXPECT_TRUE(entries->item(browser->backupArchives()->findData(second))->isEnabled());
    // Greyed and reported unavailable to a screen reader (Qt's item cells
    // carry no disabled state), its file name still in the tooltip.
    EXPECT_TRUE(entries->item(missing)->toolTip().startsWith(first));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(browser->backupArchives()->view());
    ASSERT_TRUE(list && list->tableInterface());
    QAccessibleInterface* cell = list->tableInterface()->cellAt(missing, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text(QAccessible::Name), titles[3] + QStringLiteral(" (unavailable)"));
    EXPECT_TRUE(cell->text(QAccessible::Description).startsWith(QStringLiteral("Unavailable")));
    EXPECT_EQ(list->tableInterface()->cellAt(browser->backupArchives()->findData(second), 0)->text(QAccessible::Name),
              titles[2]);
}

TEST_F(ContentBrowserTest, RestoresAnIncrementalBackupAsItWasAtAnArchive) {
    CObjPointer<CBackup> backup = makeBackup(methodIncremental);
    build(backup);
    writeFile(QStringLiteral("Docs/b.txt"), "second build\n");
    build(backup);
    const QMap<QString, QByteArray> atSecond = readTree(homePath(QStringLiteral("Docs")));
    ASSERT_TRUE(QFile::remove(homePath(QStringLiteral("Docs/a.txt"))));
    writeFile(QStringLiteral("Docs/c.txt"), "third build\n");
    build(backup);
    const QMap<QString, QByteArray> atThird = readTree(homePath(QStringLiteral("Docs")));
    ASSERT_EQ(backup->m_aArchiveNames.size(), 3u);
    const QString second = backup->m_aArchiveNames[1];
    const QString third = backup->m_aArchiveNames[2];
    ASSERT_TRUE(atSecond.contains(QStringLiteral("a.txt")));
    ASSERT_FALSE(atThird.contains(QStringLiteral("a.txt")));

    QAction* asOf = window->findChild<QAction*>(QStringLiteral("restoreAsOfItem"));
    ASSERT_TRUE(asOf);
    EXPECT_EQ(asOf->text(), QStringLiteral("Restore As It Was at Selected Archive..."));
    EXPECT_FALSE(asOf->shortcut().isEmpty());  // reachable from the keyboard, not only the menu
    EXPECT_FALSE(asOf->statusTip().isEmpty());
    // The whole chain is no single build.
    chooseArchive(QStringLiteral(".All incremental archives"));
    ASSERT_TRUE(waitIdle());
    window->updateAllWindows();
    EXPECT_FALSE(window->validateMenuItem(asOf));

    renderWithPopup(QStringLiteral("ArchivePopupByDate"));

    struct Case {
        QString archive;
        const QMap<QString, QByteArray>* tree;
    };
    const Case cases[] = {{second, &atSecond}, {third, &atThird}};
    int run = 0;
    for (const Case& c : cases) {
        chooseArchive(c.archive);
        ASSERT_TRUE(waitIdle());
        window->updateAllWindows();
        ASSERT_TRUE(window->validateMenuItem(asOf)) << c.archive.toStdString();
        const QString target = homePath(QStringLiteral("AsOf%1").arg(++run));
        ASSERT_TRUE(QDir().mkpath(target));
        m_pAlerts->planPanelAnswer({target});
        asOf->trigger();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(readTree(target + QStringLiteral("/Docs")), *c.tree) << c.archive.toStdString();
        // The date is named in the panel and the status (kept in the log).
        const QString when = CBackup::archiveDisplayText(c.archive);
        ASSERT_FALSE(m_pAlerts->panels().isEmpty());
        EXPECT_TRUE(m_pAlerts->panels().last().title.contains(when));
        EXPECT_TRUE(window->logDrawerController->text().contains(
            QStringLiteral("Restoring backup \"Docs\" as it was at %1").arg(when)));
        // The choice served one restore.
        EXPECT_TRUE(backup->m_sRestoreAsOf.isEmpty());
    }

    // A restore cancelled at the replace warning leaves no "as of" choice
    // behind for the next ordinary restore.
    const QString busy = makeFolder(QStringLiteral("Busy"), {{QStringLiteral("keep.txt"), "k"}});
    m_pAlerts->planPanelAnswer({busy});
    m_pAlerts->planAlertAnswer(1);  // "Cancel"
    asOf->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(backup->m_sRestoreAsOf.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(busy + QStringLiteral("/Docs")));
}

TEST_F(ContentBrowserTest, NoArchiveShowsNotFoundAndNothingCanBeRestored) {
    CObjPointer<CBackup> backup = makeBackup();
    EXPECT_EQ(archiveTitles(), QStringList{QStringLiteral("Not found")});
    EXPECT_FALSE(browser->hasSelectedArchive());
    select({docs()});
    window->updateAllWindows();
    browser->updateMenuItems();
    EXPECT_FALSE(browser->menuItemWithTag(IBContentViewController::tagRestoreSelectionToOriginal)->isEnabled());
    // Choosing "Not found" clears the backup's selected archive.
    backup->setSelectedArchive(QStringLiteral("full20240101000000n.tgz"));
    chooseArchive(QStringLiteral("Not found"));
    EXPECT_TRUE(backup->m_sSelectedArchive.isEmpty());
}

TEST_F(ContentBrowserTest, RestoresASelectionIntoAFolderAndToItsPlace) {
    const QMap<QString, QByteArray> original = readTree(homePath(QStringLiteral("Docs")));
    CObjPointer<CBackup> backup = makeBackup();
    build(backup);
    const QModelIndex letters = row(docs(), QStringLiteral("Letters"));
    ASSERT_TRUE(letters.isValid());

    // Into a folder: the selected folder and file, by their member names.
    select({letters, row(docs(), QStringLiteral("a.txt"))});
    EXPECT_EQ(browser->restoreListToFolder(),
              (QStringList{QStringLiteral("Docs/a.txt"), QStringLiteral("Docs/Letters")}));
    window->updateAllWindows();
    browser->updateMenuItems();
    QAction* toFolder = browser->menuItemWithTag(IBContentViewController::tagRestoreSelectionToFolder);
    ASSERT_TRUE(toFolder->isEnabled());
    const QString target = homePath(QStringLiteral("Restored"));
    QDir().mkpath(target);
    m_pAlerts->planPanelAnswer({target});
    toFolder->trigger();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(m_pAlerts->panels().size(), 1);
    EXPECT_EQ(m_pAlerts->panels().at(0).title, QStringLiteral("Choose folder where backup should be restored"));
    EXPECT_TRUE(m_pAlerts->panels().at(0).canChooseDirectories);
    EXPECT_FALSE(m_pAlerts->panels().at(0).canChooseFiles);
    // An empty folder has nothing to replace: no warning.
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
    QMap<QString, QByteArray> expected = original;
    expected.remove(QStringLiteral("new.txt"));
    EXPECT_EQ(readTree(target + QStringLiteral("/Docs")), expected);

    // To the original places: the letters are gone and come back; a.txt,
    // not selected, stays gone.
    QDir(homePath(QStringLiteral("Docs/Letters"))).removeRecursively();
    QFile::remove(homePath(QStringLiteral("Docs/a.txt")));
    select({row(docs(), QStringLiteral("Letters"))});
    EXPECT_EQ(browser->restoreListToOriginal(),
              (QStringList{QStringLiteral("-C"), m_home.path(), QStringLiteral("Docs/Letters")}));
    m_pAlerts->clear();
    m_pAlerts->planAlertAnswer(0);  // "Continue" to the replace warning
    browser->restoreSelectionToOriginal();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    EXPECT_EQ(m_pAlerts->alerts().at(0).message, QStringLiteral("Would you like to continue?"));
    expected = original;
    expected.remove(QStringLiteral("a.txt"));
    EXPECT_EQ(readTree(homePath(QStringLiteral("Docs"))), expected);
    // The backups list's selection is the model's again.
    EXPECT_TRUE(backup->m_bSelected);
}

TEST_F(ContentBrowserTest, ASelectionWithNothingToRestoreStartsNothing) {
    CObjPointer<CBackup> backup = makeBackup();
    build(backup);
    // a.txt switched off: selecting it restores nothing.
    const QModelIndex a = row(docs(), QStringLiteral("a.txt"));
    ASSERT_TRUE(model()->setIncluded(a, false));
    select({a});
    EXPECT_EQ(browser->restoreListToFolder(), QStringList());
    browser->restoreSelectionToFolder();
    browser->restoreSelectionToOriginal();
    // Nothing selected at all: nothing either.
    tree->selectionModel()->clearSelection();
    browser->restoreSelectionToFolder();
    browser->restoreSelectionToOriginal();
    EXPECT_TRUE(m_pAlerts->panels().isEmpty());
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
}

TEST_F(ContentBrowserTest, RemovingSwitchingAndReadingFoldersAgain) {
    CObjPointer<CBackup> backup = registry.addNewBackup(QStringLiteral("Docs"));
    backup->addItemFromDisk(homePath(QStringLiteral("Docs")));
    backup->addItemFromDisk(homePath(QStringLiteral("Music")));
    window->backupsViewController->reloadData();
    show(backup);
    ASSERT_EQ(model()->rowCount(), 2);

    // Unchecking a folder by clicking its box unchecks and disables its children.
    const QModelIndex letters = row(docs(), QStringLiteral("Letters"));
    tree->expand(letters);
    processEvents();
    const QRect box = tree->visualRect(letters.siblingAtColumn(CBackupItemsModel::colIncluded));
    ASSERT_FALSE(box.isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    EXPECT_EQ(letters.siblingAtColumn(CBackupItemsModel::colIncluded).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    const QModelIndex l1 = row(letters, QStringLiteral("l1.txt"));
    EXPECT_EQ(l1.siblingAtColumn(CBackupItemsModel::colIncluded).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(l1.siblingAtColumn(CBackupItemsModel::colIncluded).flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(backup->m_bModified);
    // The space key switches the selected rows back on.
    select({letters});
    tree->setCurrentIndex(letters);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(l1.siblingAtColumn(CBackupItemsModel::colIncluded).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // Removing a file that is on disk, in a subfolder, only unchecks it.
    select({row(letters, QStringLiteral("l1.txt"))});
    EXPECT_TRUE(browser->hasSelection());
    window->removeSelected();
    const QModelIndex kept = row(letters, QStringLiteral("l1.txt"));
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(kept.siblingAtColumn(CBackupItemsModel::colIncluded).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(browser->hasSelection());

    // Collapsing and expanding shows a file made on disk in between.
    writeFile(QStringLiteral("Docs/Letters/l3 later.txt"), "later\n");
    EXPECT_FALSE(row(letters, QStringLiteral("l3 later.txt")).isValid());
    tree->collapse(letters);
    tree->expand(letters);
    EXPECT_TRUE(row(letters, QStringLiteral("l3 later.txt")).isValid());

    // Removing a top-level item takes it out of the backup.
    select({row(QModelIndex(), QStringLiteral("Music"))});
    window->removeSelected();
    EXPECT_EQ(model()->rowCount(), 1);
    ASSERT_EQ(backup->m_aItems.size(), 1u);
    EXPECT_EQ(backup->m_aItems[0]->getName(), QStringLiteral("Docs"));
}

TEST_F(ContentBrowserTest, DropsAddTopLevelItemsOnlyWhileABackupIsShown) {
    auto drop = [&](const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        const QPoint at = tree->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &move);
        if (!move.isAccepted())
            return false;
        EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &event);
        return event.isAccepted();
    };
    // No backup shown: refused.
    EXPECT_EQ(browser->getBackup(), nullptr);
    EXPECT_FALSE(drop({homePath(QStringLiteral("Music"))}));
    EXPECT_FALSE(browser->addingFiles({homePath(QStringLiteral("Music"))}));

    CObjPointer<CBackup> backup = makeBackup();
    EXPECT_TRUE(drop({homePath(QStringLiteral("Music")), homePath(QStringLiteral("Docs/a.txt"))}));
    QStringList names;
    for (const auto& item : backup->m_aItems)
        names.append(item->getName());
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.txt"), QStringLiteral("Docs"), QStringLiteral("Music")}));
    EXPECT_EQ(model()->rowCount(), 3);
    EXPECT_TRUE(backup->m_bModified);

    // The open panel of Add Files adds the same way.
    m_pAlerts->planPanelAnswer({homePath(QStringLiteral("Docs/Letters"))});
    window->addFiles();
    ASSERT_EQ(m_pAlerts->panels().size(), 1);
    EXPECT_EQ(m_pAlerts->panels().at(0).title, QStringLiteral("Select folders/files to add to the backup"));
    EXPECT_EQ(m_pAlerts->panels().at(0).prompt, QStringLiteral("Select"));
    EXPECT_TRUE(m_pAlerts->panels().at(0).allowsMultipleSelection);
    EXPECT_EQ(model()->rowCount(), 4);
}

TEST_F(ContentBrowserTest, ContentsMenuFollowsTheEnableRules) {
    QMenu* menu = window->contentsMenu();
    for (int tag = 1405; tag <= 1408; ++tag) {
        QAction* item = browser->menuItemWithTag(tag);
        ASSERT_TRUE(item) << tag;
        EXPECT_TRUE(menu->actions().contains(item)) << tag;
        EXPECT_FALSE(item->text().isEmpty()) << tag;
    }
    auto enabled = [&] {
        window->updateAllWindows();
        browser->updateMenuItems();
        QList<bool> states;
        for (int tag = 1405; tag <= 1408; ++tag)
            states.append(browser->menuItemWithTag(tag)->isEnabled());
        return states;
    };
    // No backup shown.
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false, false}));
    CObjPointer<CBackup> backup = makeBackup();
    build(backup);
    EXPECT_EQ(enabled(), (QList<bool>{true, true, false, false}));
    select({docs()});
    EXPECT_EQ(enabled(), (QList<bool>{true, true, true, true}));
    EXPECT_TRUE(window->validateToolbarItem(QStringLiteral("Tessaly_TII_RemoveSelectedFiles")));
    // While a tar process runs nothing of the four is allowed; Remove Files
    // still follows the selection.
    CBackup::m_nTarRunning = 1;
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false, false}));
    EXPECT_TRUE(window->validateToolbarItem(QStringLiteral("Tessaly_TII_RemoveSelectedFiles")));
    CBackup::m_nTarRunning = 0;
    EXPECT_FALSE(browser->validateMenuItem(nullptr));
}

TEST_F(ContentBrowserTest, FindNarrowsTheTreeAndKeepsTheChoiceAfterwards) {
    CObjPointer<CBackup> backup = makeBackup();
    build(backup);
    tree->collapse(docs());
    // Letters was read by the build; a folder never opened stays unread.
    writeFile(QStringLiteral("Docs/Unread/letter inside.txt"), "x");

    QAction* find = nullptr;
    for (QAction* item : window->contentsMenu()->actions()) {
        if (item->shortcut() == QKeySequence(QKeySequence::Find))
            find = item;
    }
    ASSERT_TRUE(find);
    find->trigger();
    EXPECT_TRUE(browser->findField()->hasFocus() || QApplication::focusWidget() == browser->findField());
    QTest::keyClicks(browser->findField(), QStringLiteral("L2"));
    EXPECT_TRUE(model()->isFiltered());
    // Only l2 and the folders that lead to it, opened.
    const QModelIndex letters = model()->index(0, 0, model()->index(0, 0));
    EXPECT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(model()->rowCount(model()->index(0, 0)), 1);
    ASSERT_EQ(model()->rowCount(letters), 1);
    const QModelIndex l2 = model()->index(0, 0, letters);
    EXPECT_EQ(l2.data().toString(), QStringLiteral("l2 with space.txt"));
    EXPECT_TRUE(tree->isExpanded(letters));

    // "letter" matches nothing in Unread: that folder was never read.
    browser->setFindText(QStringLiteral("letter"));
    EXPECT_EQ(model()->filteredItemCount(), 2);  // Docs and Letters

    // The choice among the results stays chosen once the field is cleared.
    browser->setFindText(QStringLiteral("l2"));
    select({model()->index(0, 0, model()->index(0, 0, model()->index(0, 0)))});
    QTest::keyClick(browser->findField(), Qt::Key_Escape);
    EXPECT_FALSE(model()->isFiltered());
    const QModelIndexList chosen = tree->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).data().toString(), QStringLiteral("l2 with space.txt"));
    EXPECT_TRUE(tree->isExpanded(chosen.at(0).parent()));
}

TEST_F(ContentBrowserTest, TheNameHeaderReversesEveryTree) {
    CObjPointer<CBackup> other = registry.addNewBackup(QStringLiteral("Other"));
    other->addItemFromDisk(homePath(QStringLiteral("Music")));
    other->addItemFromDisk(homePath(QStringLiteral("Docs")));
    CObjPointer<CBackup> backup = makeBackup();
    browser->addingFiles({homePath(QStringLiteral("Music"))});
    QHeaderView* header = tree->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    EXPECT_EQ(CBackupItem::m_nSortOrder, -1);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(model()->index(0, 0).data().toString(), QStringLiteral("Music"));
    EXPECT_EQ(other->m_aItems[0]->getName(), QStringLiteral("Music"));
    // A click on another column leaves the order and the indicator alone.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(CBackupItemsModel::colSize) + 10, header->height() / 2));
    EXPECT_EQ(CBackupItem::m_nSortOrder, -1);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    browser->menuItemWithTag(IBContentViewController::tagChangeSortOrder)->trigger();
    EXPECT_EQ(CBackupItem::m_nSortOrder, 1);
    EXPECT_EQ(model()->index(0, 0).data().toString(), QStringLiteral("Docs"));
}

TEST_F(ContentBrowserTest, RevertingTheShownBackupReplacesItsTreeUnderTheBrowser) {
    CObjPointer<CBackup> backup = makeBackup();
    backup->addItemFromDisk(homePath(QStringLiteral("Music")));
    ASSERT_TRUE(backup->save());
    browser->reloadContentViewData(backup->m_pIBackup);
    const QModelIndex letters = row(docs(), QStringLiteral("Letters"));
    tree->expand(letters);
    select({row(letters, QStringLiteral("l1.txt"))});
    processEvents();
    tree->viewport()->repaint();
    // Music leaves the backup; reverting reads the whole tree back from the
    // info file, every item new.
    select({row(QModelIndex(), QStringLiteral("Music"))});
    window->removeSelected();
    ASSERT_EQ(model()->rowCount(), 1);
    window->backupsViewController->revertBackup();
    processEvents();
    tree->viewport()->repaint();
    EXPECT_EQ(model()->rowCount(), 2);
    EXPECT_TRUE(row(QModelIndex(), QStringLiteral("Music")).isValid());
    EXPECT_TRUE(row(row(docs(), QStringLiteral("Letters")), QStringLiteral("l1.txt")).isValid());
}

// The backups list draws its names with the same cell: image, gap, text,
// and a rename edits in the text part only.
TEST_F(ContentBrowserTest, BackupsListNamesUseTheImageTextCell) {
    makeBackup();
    QTableView* list = window->backupsViewController->view();
    ASSERT_TRUE(qobject_cast<IImageTextCell*>(list->itemDelegateForColumn(0)));
    const QModelIndex name = list->model()->index(0, 0);
    list->edit(name);
    processEvents();
    auto* editor = list->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    EXPECT_GE(editor->geometry().left(),
              list->visualRect(name).left() + IImageTextCell::kImageSide + IImageTextCell::kGap);
    EXPECT_EQ(editor->text(), QStringLiteral("Docs"));
}

// ---- Screenshots ----------------------------------------------------------

using ContentBrowserScreenshots = ContentBrowserTest;

TEST_F(ContentBrowserScreenshots, BrowserWithArchiveDiskAndBoth) {
    window->resize(1200, 720);
    CObjPointer<CBackup> backup = makeBackup(methodIncremental);
    build(backup);
    writeFile(QStringLiteral("Docs/Letters/l9 newer.txt"), "new\n");
    build(backup);
    QFile::remove(homePath(QStringLiteral("Docs/a.txt")));
    writeFile(QStringLiteral("Docs/notes on disk.txt"), "only here\n");
    model()->setIncluded(row(row(docs(), QStringLiteral("Letters")), QStringLiteral("-dash.txt")), false);
    tree->collapse(docs());
    tree->expand(docs());
    tree->expand(row(docs(), QStringLiteral("Letters")));
    select({row(docs(), QStringLiteral("a.txt"))});
    processEvents();
    EXPECT_EQ(location(row(docs(), QStringLiteral("a.txt"))), QStringLiteral("BackupLocation"));
    EXPECT_EQ(location(row(docs(), QStringLiteral("notes on disk.txt"))), QStringLiteral("HDLocation"));
    EXPECT_FALSE(renderToPng(window.get(), QStringLiteral("contents-browser")).isEmpty());
    EXPECT_FALSE(renderWithPopup(QStringLiteral("contents-browser-archive-popup")).isEmpty());
    browser->setFindText(QStringLiteral("l"));
    processEvents();
    EXPECT_FALSE(renderToPng(window.get(), QStringLiteral("contents-browser-find")).isEmpty());
}

// The line a restore ends with says how many files and where; a restore
// cancelled at the replace warning leaves no earlier result standing.
TEST_F(ContentBrowserTest, RestoreResultsCountTheFilesAndNameTheFolder) {
    CObjPointer<CBackup> backup = makeBackup();
    build(backup);
    auto* status = window->findChild<QLabel*>(QStringLiteral("infoStatusBar"));
    ASSERT_TRUE(status);

    const QString target = homePath(QStringLiteral("Restored"));
    select({docs()});
    m_pAlerts->planPanelAnswer({target});
    browser->restoreSelectionToFolder();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(readTree(target + QStringLiteral("/Docs")).size(), 7);  // 6 files and Letters
    const QString result = QStringLiteral("Restored 6 files to ~/Restored");
    EXPECT_TRUE(window->logDrawerController->text().contains(result))
        << window->logDrawerController->text().toStdString();
    EXPECT_EQ(status->text(), result);

    // One file to its place.
    QFile::remove(homePath(QStringLiteral("Docs/a.txt")));
    select({row(docs(), QStringLiteral("a.txt"))});
    m_pAlerts->planAlertAnswer(0);  // "Continue"
    browser->restoreSelectionToOriginal();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(homePath(QStringLiteral("Docs/a.txt"))), QByteArray("first file\n"));
    EXPECT_EQ(status->text(), QStringLiteral("Restored 1 file to its place"));

    // Cancelled at the question: the earlier line does not pass for this one.
    select({docs()});
    m_pAlerts->planPanelAnswer({target});
    m_pAlerts->planAlertAnswer(1);  // "Cancel"
    browser->restoreSelectionToFolder();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(status->text(), QStringLiteral("The restore was cancelled: nothing was restored."));
}

// A build that tar gives up on records no archive: the browser keeps
// showing what the chosen archive holds, not "on disk only".
TEST_F(ContentBrowserTest, AFailedBuildLeavesTheArchiveMarksAsTheyWere) {
    CObjPointer<CBackup> backup = makeBackup(methodFull, false);
    build(backup);
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    tree->expand(docs());
    tree->expand(row(docs(), QStringLiteral("Letters")));
    const QStringList names = {QStringLiteral("a.txt"), QStringLiteral("Letters")};
    QStringList before;
    for (const QString& name : names)
        before.append(location(row(docs(), name)));
    const QString letter = location(row(row(docs(), QStringLiteral("Letters")), QStringLiteral("l2 with space.txt")));
    ASSERT_NE(before.first(), QStringLiteral("HDLocation"));

    // No file of this process or its children may grow past 48 KiB: the
    // archive (70 000 bytes of one file alone) cannot be written, and tar
    // gives up.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 48 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    registry.makeSingleSelection(backup);
    registry.buildSelectedBackups(window.get());
    const bool idle = waitIdle();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    ASSERT_TRUE(idle);
    window->syncBackupsSelectionWithData();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);  // nothing recorded
    EXPECT_TRUE(window->logDrawerController->text().contains(QStringLiteral("Error is not recoverable")))
        << window->logDrawerController->text().toStdString();

    tree->expand(docs());
    tree->expand(row(docs(), QStringLiteral("Letters")));
    QStringList after;
    for (const QString& name : names)
        after.append(location(row(docs(), name)));
    EXPECT_EQ(after, before);
    EXPECT_EQ(location(row(row(docs(), QStringLiteral("Letters")), QStringLiteral("l2 with space.txt"))), letter);
}
