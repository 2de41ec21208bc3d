/*
 * Runs the process-wide backup container through adding, renaming, removing, sorting and filtering
 * backups, and through its static path helpers. The tests reach it by one reference to the same
 * global object, so its list, its window pointer and its info file format are shared state. Files
 * are made below a home folder handed out by the base fixture, and the per-user paths follow that
 * folder. Results are read back from the container's list, from the disk and from the status
 * lines; where a call is refused, the tests also check that names or flags stayed as they were.
 */
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "TempHome.h"
#include "core/CBackupItem.h"
#include "platform/CPath.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupContainer.h"

namespace {

class RegistryTest : public TempHome {
protected:
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;

    // Gives the names in the order the container stores them, without sorting, so a comparison
    // with a literal list checks the order as well as the membership.
    QStringList names() const {
        QStringList result;
        for (const auto& b : registry.m_aBackups)
            result.append(b->m_sName);
        return result;
    }
};

}  // namespace

// A taken name gets the first free number behind it, and names are compared without regard to
// case. With "docs" and "Docs1" present, "Docs" is taken, "Docs1" is taken too, and the result is
// "Docs2". The added name keeps the case it was given in: "docs" becomes "docs3", not "Docs3".
// Empty names, "." and "..", and names with a slash or a NUL character are refused.
TEST_F(RegistryTest, UniqueNaming) {
    const struct {
        QStringList existing;
        QString added;
        QString expected;  // null: refused
    } cases[] = {
        {{"docs", "Docs1"}, "Docs", "Docs2"},
        {{}, "Docs", "Docs"},
        {{"Docs"}, "Docs", "Docs1"},
        {{"Docs", "Docs1", "DOCS2"}, "docs", "docs3"},
        {{"Mail"}, "Docs", "Docs"},
        {{}, "", QString()},
        {{}, "..", QString()},
        {{}, ".", QString()},
        {{}, "a/b", QString()},
        {{}, QStringLiteral("nul") + QChar(0), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added.toStdString());
        // The rows share one global container, so each starts from an empty list; names left by
        // the row before would push the numbers up.
        registry.removeAllBackups();
        for (const QString& name : c.existing)
            ASSERT_TRUE(registry.addNewBackup(name));
        CObjPointer<CBackup> b = registry.addNewBackup(c.added);
        // A null string marks a refusal, which must give a null pointer and leave the list as long
        // as it was.
        if (c.expected.isNull()) {
            EXPECT_FALSE(b);
            EXPECT_EQ(names().size(), c.existing.size());
        } else {
            ASSERT_TRUE(b);
            EXPECT_EQ(b->m_sName, c.expected);
            // Adding has to put the entry at its sorted place itself, as no sort is called here.
            EXPECT_TRUE(std::is_sorted(registry.m_aBackups.begin(), registry.m_aBackups.end(), &CBackup::lessFunc));
        }
    }
}

TEST_F(RegistryTest, Rename) {
    auto docs = registry.addNewBackup(QStringLiteral("Docs"));
    registry.addNewBackup(QStringLiteral("Mail"));
    registry.addNewBackup(QStringLiteral("Pictures"));
    // Adding may leave the flag set, so it is cleared first: it must still be false after the
    // refusals and true after the one rename that succeeds.
    docs->m_bModified = false;

    EXPECT_FALSE(registry.renameBackup(docs, QStringLiteral("DOCS")));  // only the case differs
    EXPECT_FALSE(registry.renameBackup(docs, QStringLiteral("mail")));
    // A null backup is refused even though the name "Free" is not in use.
    EXPECT_FALSE(registry.renameBackup({}, QStringLiteral("Free")));
    for (const QString& bad : {QStringLiteral(""), QStringLiteral(".."), QStringLiteral("x/y")})
        EXPECT_FALSE(registry.renameBackup(docs, bad));
    EXPECT_EQ(names(), (QStringList{"Docs", "Mail", "Pictures"}));
    EXPECT_FALSE(docs->m_bModified);

    EXPECT_TRUE(registry.renameBackup(docs, QStringLiteral("Zeta")));
    // The renamed entry moves to its new place in the order: first as "Docs", last as "Zeta".
    EXPECT_EQ(names(), (QStringList{"Mail", "Pictures", "Zeta"}));
    EXPECT_TRUE(docs->m_bModified);
}

// The backup's folder (location joined with the name) goes with the name,
// with the info file kept in it; where it cannot, the name stays and the
// status line says why.
TEST_F(RegistryTest, RenameMovesTheBackupsFolder) {
    const QString dest = homePath(QStringLiteral("dest"));
    auto docs = registry.addNewBackup(QStringLiteral("Docs"));
    docs->setDestPath(dest);
    // Never built: nothing to move.
    EXPECT_TRUE(registry.renameBackup(docs, QStringLiteral("Papers")));
    EXPECT_FALSE(QFileInfo::exists(dest));

    // From here on there is a folder to move: an archive and an info file stand in dest/Papers,
    // the location joined with the present name.
    writeFile(QStringLiteral("dest/Papers/full20240101120000n.tgz"), "archive");
    ASSERT_TRUE(docs->saveTo(CPath::join(dest, QStringLiteral("Papers/Papers.bif"))));
    EXPECT_TRUE(registry.renameBackup(docs, QStringLiteral("Letters")));
    EXPECT_FALSE(QFileInfo::exists(CPath::join(dest, QStringLiteral("Papers"))));
    EXPECT_EQ(readFile(CPath::join(dest, QStringLiteral("Letters/full20240101120000n.tgz"))), QByteArray("archive"));
    // The info file is named after the backup, so moving the folder is not enough: Papers.bif has
    // to give way to Letters.bif.
    EXPECT_FALSE(QFileInfo::exists(CPath::join(dest, QStringLiteral("Letters/Papers.bif"))));
    // The info file beside the archives names the backup by its new name.
    CObjPointer<CBackup> beside(new CBackup(QStringLiteral("x")));
    ASSERT_TRUE(beside->load(CPath::join(dest, QStringLiteral("Letters/Letters.bif")), false));
    EXPECT_EQ(beside->m_sName, QStringLiteral("Letters"));
    beside->removeAllItems();

    // Three backups whose rename has to be refused, each for a reason of its own: a folder in the
    // way, archives on discs, and a volume that is not mounted.
    auto disc = registry.addNewBackup(QStringLiteral("Disc"));
    disc->setLocationDevice(QStringLiteral("Writer"), devDiscWriter);
    disc->setDestPath(QStringLiteral("/tmp/vk-disc-gone"));
    disc->setLastBuiltDate(QDateTime::currentDateTime());
    auto away = registry.addNewBackup(QStringLiteral("Away"));
    away->setLocationDevice(QStringLiteral("vk-no-such-volume"), devLocalVolume);
    away->setDestPath(QStringLiteral("/mnt/vk-no-such-volume/Backups"));
    // No backup is called "Taken", so the name itself is free and only this folder stands in the
    // way.
    QDir().mkpath(CPath::join(dest, QStringLiteral("Taken")));
    const struct {
        CObjPointer<CBackup> backup;
        const char* to;
        QString says;
    } refused[] = {
        {docs, "Taken",
         QStringLiteral(
             "The backup \"Letters\" cannot be renamed: a folder \"%1\" is already where its archives are kept.")
             .arg(CPath::join(dest, QStringLiteral("Taken")))},
        {disc, "Burned",
         QStringLiteral(
             "The backup \"Disc\" cannot be renamed: its archives are on burned discs, in folders of its name.")},
        {away, "There",
         QStringLiteral("The backup \"Away\" cannot be renamed: the volume \"vk-no-such-volume\" of its archives is "
                        "not mounted.")},
    };
    // The status lines go to the window the container points to, so the recording one is put in
    // place before the refusals.
    registry.m_pMainWnd = &m_status;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.to);
        // Emptied for each row, so that the comparison below sees the one line of this refusal.
        m_status.m_aStatus.clear();
        const QString before = c.backup->m_sName;
        QString why;
        EXPECT_FALSE(registry.renameBackup(c.backup, QLatin1String(c.to), &why));
        EXPECT_EQ(why, c.says);
        // The caller's string and the status line must carry the same text, and it must be shown
        // once.
        EXPECT_EQ(m_status.statusTexts(), QStringList{c.says});
        EXPECT_EQ(c.backup->m_sName, before);
        EXPECT_TRUE(registry.findBackup(before));
    }
    registry.m_pMainWnd = nullptr;
    // The refusal over the folder "Taken" must also leave the files where they were.
    EXPECT_TRUE(QFileInfo::exists(CPath::join(dest, QStringLiteral("Letters/Letters.bif"))));
}

TEST_F(RegistryTest, RemovalAndOutOfRangeIndices) {
    for (const char* n : {"a", "b", "c"})
        registry.addNewBackup(QLatin1String(n));
    // The lookup disregards case: "B" finds the backup added as "b".
    auto b = registry.findBackup(QStringLiteral("B"));
    ASSERT_TRUE(b);
    // Gives the tree something to lose; without an item the check for an empty tree after the
    // removal would prove nothing.
    b->insertNewItem(QStringLiteral("/x"), {});
    // With three entries the valid indices are 0 to 2, so -1 and 3 lie just outside at either end.
    // These calls, a null pointer and an unknown name must all leave the list alone.
    registry.removeBackupAt(-1);
    registry.removeBackupAt(3);
    registry.removeBackup({});
    registry.removeBackup(CObjPointer<CBackup>(new CBackup(QStringLiteral("zz"))));
    EXPECT_EQ(names().size(), 3);
    // The object passed in is not the one in the list; "B" matches the stored "b" by name without
    // regard to case.
    registry.removeBackup(CObjPointer<CBackup>(new CBackup(QStringLiteral("B"))));  // by name
    EXPECT_EQ(names(), (QStringList{"a", "c"}));
    EXPECT_TRUE(b->m_aItems.empty());  // its tree was emptied on the way out
    // The local pointer is the last holder, which shows that the container let go of its
    // reference.
    EXPECT_EQ(b->refCount(), 1);
    registry.removeBackupAt(0);
    EXPECT_EQ(names(), QStringList{"c"});
}

TEST_F(RegistryTest, DescendingOrder) {
    for (const char* n : {"b", "a", "c"})
        registry.addNewBackup(QLatin1String(n));
    // The sort direction is a static of CBackup, shared by all backups. Entries already in the
    // list are put into the new order by sortBackups; later additions find their place by
    // themselves.
    CBackup::m_nSortOrder = -1;
    registry.sortBackups();
    EXPECT_EQ(names(), (QStringList{"c", "b", "a"}));
    registry.addNewBackup(QStringLiteral("bb"));
    EXPECT_EQ(names(), (QStringList{"c", "bb", "b", "a"}));
    // "B" is taken by "b" and becomes "B1". In descending order it stands behind "bb", since the
    // letter b sorts above the digit 1, and before the shorter "b".
    registry.addNewBackup(QStringLiteral("B"));
    EXPECT_EQ(names(), (QStringList{"c", "bb", "B1", "b", "a"}));
}

TEST_F(RegistryTest, SelectionAndClose) {
    // Format 0 writes files ending in .bifx, which the folder listing further down expects.
    registry.m_nBackupInfoFormat = 0;
    for (const char* n : {"a", "b", "c", "d"})
        ASSERT_TRUE(registry.addNewBackup(QLatin1String(n))->save());
    registry.makeSingleSelection(registry.findBackup(QStringLiteral("b")));
    EXPECT_EQ(registry.findFirstSelected()->m_sName, QStringLiteral("b"));
    // Two neighbours are selected on purpose: a loop that steps on after erasing "b" would pass
    // over "c", which has moved into its place.
    registry.findBackup(QStringLiteral("c"))->m_bSelected = true;  // next to b
    EXPECT_FALSE(registry.isAnySelectedBackupsModified());
    // Only the unselected "d" is changed, so the question about the selected backups and the one
    // about any backup must give different answers.
    registry.findBackup(QStringLiteral("d"))->m_bModified = true;
    EXPECT_FALSE(registry.isAnySelectedBackupsModified());
    EXPECT_TRUE(registry.isAnyBackupsModified());

    // Closing takes the selected backups out of the list and their info files out of the backups
    // folder.
    registry.closeSelectedBackups();
    EXPECT_EQ(names(), (QStringList{"a", "d"}));
    EXPECT_EQ(QDir(CBackupContainer::getBackupsPath()).entryList(QDir::Files), (QStringList{"a.bifx", "d.bifx"}));
    EXPECT_FALSE(registry.findFirstSelected());
}

TEST_F(RegistryTest, SelectionSettersMarkOnlyRealChanges) {
    auto a = registry.addNewBackup(QStringLiteral("a"));
    auto b = registry.addNewBackup(QStringLiteral("b"));
    auto c = registry.addNewBackup(QStringLiteral("c"));
    // "a" and "b" are selected and "c" is not; "c" serves to show that the setters leave other
    // backups alone.
    a->m_bSelected = b->m_bSelected = true;
    // "b" already has the value set below while "a" still has compression on, so the same call
    // must mark "a" as modified and not "b".
    b->m_bCompression = false;
    // Cleared after the preparation, so that a flag found set later can only come from the
    // setters.
    for (const auto& x : {a, b, c})
        x->m_bModified = false;

    registry.setCompressed4Selected(false);
    EXPECT_TRUE(a->m_bModified);
    EXPECT_FALSE(b->m_bModified);
    EXPECT_TRUE(c->m_bCompression);

    a->m_nFilters = b->m_nFilters = CBackup::filterInvisible | CBackup::filterFinderData;
    a->m_bModified = false;
    registry.setExcludeInvisible4Selected(true);  // already set
    EXPECT_FALSE(a->m_bModified);
    registry.setExcludeAliases4Selected(true);
    EXPECT_TRUE(a->m_bModified);
    // The 3 is the two filter bits set above; the new bit is added to them and does not replace
    // them.
    EXPECT_EQ(b->m_nFilters, 3u | CBackup::filterAliases);

    registry.setScheduleTimeHH4Selected(7);
    registry.setScheduleIntervalType4Selected(intervalDaily);
    registry.setSizeLimit4Selected(650 * 1024);
    registry.setExcludePattern4Selected(QStringLiteral("*.tmp"));
    for (const auto& x : {a, b}) {
        EXPECT_EQ(x->m_nTimeHH, 7);
        EXPECT_EQ(x->m_nIntervalType, intervalDaily);
        EXPECT_EQ(x->m_nSizeLimit, 650u * 1024);
        EXPECT_EQ(x->m_sExcludePattern, QStringLiteral("*.tmp"));
    }
    EXPECT_FALSE(c->m_bModified);
    // A new backup starts with hour 18, and the 7 given to the selected ones must not reach "c".
    EXPECT_EQ(c->m_nTimeHH, 18);
}

// A chosen archive stays as long as it fits the method. Setting the full method keeps the full
// archive, and so does the call for the incremental method with false. Once the incremental method
// is set with true, the full archive no longer fits and the choice becomes a null string.
TEST_F(RegistryTest, MethodChangeDropsASelectedArchiveOfAnotherMethod) {
    auto a = registry.addNewBackup(QStringLiteral("a"));
    a->m_bSelected = true;
    a->setSelectedArchive(QStringLiteral("full20050301123456n.tgz"));
    registry.setBackupMethod4Selected(methodFull, true);
    EXPECT_EQ(a->m_sSelectedArchive, QStringLiteral("full20050301123456n.tgz"));
    registry.setBackupMethod4Selected(methodIncremental, false);
    EXPECT_EQ(a->m_sSelectedArchive, QStringLiteral("full20050301123456n.tgz"));
    registry.setBackupMethod4Selected(methodIncremental, true);
    EXPECT_TRUE(a->m_sSelectedArchive.isNull());
    EXPECT_EQ(a->m_nMethod, methodIncremental);
}

TEST_F(RegistryTest, ApplyFiltersReachesOnlyTheSelectedTreesAndReloadsTheShownContents) {
    const QString folder = homePath(QStringLiteral("Docs"));
    writeFile(QStringLiteral("Docs/a.tmp"), "a");
    writeFile(QStringLiteral("Docs/b.txt"), "b");
    auto a = registry.addNewBackup(QStringLiteral("a"));
    auto b = registry.addNewBackup(QStringLiteral("b"));
    for (const auto& x : {a, b}) {
        x->addItemFromDisk(folder);
        // The tree is read before the pattern is set, so a.tmp starts out as included and only
        // applying the filters can change that.
        x->refreshFromDisk(x.get(), true, false, false);
        x->m_sExcludePattern = QStringLiteral("*.tmp");
        // The pattern needs its filter bit as well as its text.
        x->m_nFilters |= CBackup::filterPattern;
    }
    a->m_bSelected = true;
    // Walks the tree to the end, returning true to go on, and reports the state of the item with
    // this name. A name that is not in the tree also gives false, so the check that a.tmp is
    // included at first also proves that it is there.
    auto included = [](const CObjPointer<CBackup>& x, const char* name) {
        bool on = false;
        x->walkItems([&](CBackupItem& item) {
            if (item.getName() == QLatin1String(name))
                on = item.isIncluded();
            return true;
        });
        return on;
    };
    ASSERT_TRUE(included(a, "a.tmp"));

    // A window that shows b's contents.
    struct CShowing final : public IMainWndStatus {
        // The test sets this to choose what the window claims to show; null stands for nothing
        // shown.
        IBackup* shown = nullptr;
        QList<IBackup*> reloaded;
        void appendLog(const QString&, bool) override {}
        void showInfoStatus(const QString&, bool) override {}
        void startProgressIndicator() override {}
        void stopProgressIndicator() override {}
        void startReady() override {}
        void stopReady() override {}
        IBackup* getViewIBackup() override { return shown; }
        void reloadContentViewData(IBackup* backup) override { reloaded.append(backup); }
        void updateSettingsControls() override {}
        void updateSettingsData() override {}
        void burnDisc() override {}
    } window;
    registry.m_pMainWnd = &window;
    registry.applyFilters4Selected();
    EXPECT_FALSE(included(a, "a.tmp"));
    EXPECT_TRUE(included(a, "b.txt"));
    EXPECT_TRUE(included(b, "a.tmp"));       // not selected
    EXPECT_TRUE(window.reloaded.isEmpty());  // nothing shown, nothing reloaded

    // The shown backup need not be a selected one: "a" is selected, "b" is shown, and it is "b"
    // that is reloaded.
    window.shown = b->m_pIBackup;
    registry.applyFilters4Selected();
    EXPECT_EQ(window.reloaded, QList<IBackup*>({b->m_pIBackup}));
    // The window is a local of this test while the container lives on, so the pointer to it must
    // be replaced before the test ends.
    registry.m_pMainWnd = &m_status;
}

// A path is hidden only when the whole of it matches, case included: "/usr" is, "/usr/bin" and
// "/USR" are not. A bundle is told by the extension of the last component, in any case and with a
// slash behind it allowed, so "/x.app/y" is none.
TEST_F(RegistryTest, HiddenPathsAndBundles) {
    const struct {
        const char* path;
        bool hidden;
    } hidden[] = {{"/usr", true}, {"/tmp", true},    {"/private", true}, {"/usr/bin", false},
                  {"usr", false}, {"/Users", false}, {"/USR", false},    {"", false}};
    for (const auto& c : hidden)
        EXPECT_EQ(CBackupContainer::isHiddenByPath(QString::fromUtf8(c.path)), c.hidden) << c.path;
    EXPECT_FALSE(CBackupContainer::isHiddenByPath(QString()));

    const struct {
        const char* path;
        bool bundle;
    } bundles[] = {{"/Applications/Mail.app", true},
                   {"/x/Installer.PKG", true},
                   {"/x/a.framework/", true},
                   {"/x/Foo.band", true},
                   {"/x/noext", false},
                   {"/x/bare.", false},
                   {"/x/app", false},
                   {"/x/y.apps", false},
                   {"/x.app/y", false}};
    for (const auto& c : bundles)
        EXPECT_EQ(CBackupContainer::isPathBundle(QString::fromUtf8(c.path)), c.bundle) << c.path;
}

TEST_F(RegistryTest, PerUserPathsFollowHome) {
    const QString support = homePath(QStringLiteral("Library/Application Support/Velmora Kastell"));
    EXPECT_EQ(CBackupContainer::getAppSupportPath(), support);
    EXPECT_EQ(CBackupContainer::getBackupsPath(), support + QStringLiteral("/Backups"));
    EXPECT_EQ(CBackupContainer::getLogsPath(), support + QStringLiteral("/Logs"));
    EXPECT_EQ(CBackupContainer::getPreferencesPath(), homePath(QStringLiteral("Library/Preferences")));
    EXPECT_EQ(CBackupContainer::getApplicationID(), QStringLiteral("com.quorvane.VelmoraKastell"));
    // One call has to create the backups, logs and preferences folders, whose paths were only
    // computed until now.
    CBackupContainer::checkCreateAppSupportPath();
    for (const QString& folder :
         {CBackupContainer::getBackupsPath(), CBackupContainer::getLogsPath(), CBackupContainer::getPreferencesPath()})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
}

TEST_F(RegistryTest, CreatePathFoldersStartsAtTheGivenComponent) {
    const QString base = homePath(QStringLiteral("dest"));
    CBackupContainer::createPathFolders(base + QStringLiteral("/a/b"), 0);
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/a/b")).isDir());
    // "/" is component 0: a first index past the missing "x" creates nothing.
    const int depthOfX = int(base.count(QLatin1Char('/'))) + 1;
    // With a base of "/h/dest" the components are "/" 0, "h" 1, "dest" 2 and "x" 3, which is the
    // two slashes plus one. Starting at 4 means starting at "y", whose parent is missing.
    CBackupContainer::createPathFolders(base + QStringLiteral("/x/y"), depthOfX + 1);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/x")));
    // Here "Volumes" is 1, the disk 2 and "Backups" 3. Starting at 3 leaves the disk's own folder
    // uncreated, so a disk that is not mounted does not get a plain folder in its place.
    CBackupContainer::createPathFolders(QStringLiteral("/Volumes/NoSuchDisk-vk-test/Backups/Docs"), 3);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Volumes/NoSuchDisk-vk-test")));
}
