/*
 * Follows the settings on their way between the registry object's fields, the property list file
 * below the home's Library/Preferences and other programs that edit that file. Tests load or set
 * fields, save them and inspect the file through CPropertyList, a second domain object or Python's
 * plistlib, which judges the format independently. Where values must be shown to come from the
 * file, resetRegistry() stands between saving and loading. Further tests cover the choice of the
 * tar tool from a bundle's Info.plist, and how CPreferencesDomain keeps pending changes, merges
 * them and behaves when a write fails.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RegistryServicesFixture.h"
#include "core/CPropertyList.h"
#include "registry/CPrefKeys.h"
#include "registry/CPreferencesDomain.h"

namespace {

class PreferencesTest : public RegistryServicesTest {
protected:
    // Spelled out rather than asked of CPreferencesDomain, so that a changed domain name or folder
    // makes the tests fail.
    QString domainPath() const {
        return homePath(QStringLiteral("Library/Preferences/com.quorvane.VelmoraKastell.plist"));
    }

    // Empty when python3 is not on the search path; tests look at this before they call
    // runPython().
    static QString python() { return QStandardPaths::findExecutable(QStringLiteral("python3")); }

    // Runs a Python snippet with the real plistlib; its standard output.
    static QString runPython(const QString& script, const QStringList& args) {
        QProcess p;
        p.start(python(), QStringList{QStringLiteral("-c"), script} + args);
        // Blocks until the script has ended, so the output read below is complete. The trimming
        // there removes the line end of the last print, which is why the expected texts have none.
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // A bundle NAME.app below HOME with an Info.plist holding info (none
    // when info is invalid) and, if asked, Contents/MacOS/gnutar linked to
    // the system's GNU tar.
    QString makeBundle(const QString& name, const QVariant& info, bool withGnutar) {
        const QString bundle = homePath(QStringLiteral("Apps/") + name + QStringLiteral(".app"));
        // Makes Contents as well, where Info.plist is written next. The checks here are EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")));
        if (info.isValid()) {
            EXPECT_TRUE(CPropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), info));
        }
        if (withGnutar) {
            // QFile::link() makes a symbolic link and fails when the name is taken, so within one
            // test each bundle with the tool needs a name of its own.
            EXPECT_TRUE(QFile::link(QStringLiteral(VK_GNU_TAR), bundle + QStringLiteral("/Contents/MacOS/gnutar")));
        }
        return bundle;
    }

    // An invalid tool leaves the key out, while any valid value goes in whatever its type. That
    // gives the table in TarToolResolution both a missing key and a number where a string belongs.
    static QVariantMap infoWithTool(const QVariant& tool) {
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.quorvane.VelmoraKastell")}};
        if (tool.isValid())
            info.insert(cnsVKTarTool, tool);
        return info;
    }
};

}  // namespace

TEST_F(PreferencesTest, FirstStartCreatesFoldersKeepsDefaultsAndSavesElevenKeys) {
    const QString bundle =
        makeBundle(QStringLiteral("Velmora Kastell"), infoWithTool(QStringLiteral(VK_GNU_TAR)), true);
    // False reports that there was no domain to read, not that the start failed: folders, defaults
    // and the application's path are in place afterwards.
    EXPECT_FALSE(registry.loadPreferences(bundle));  // no domain yet
    for (const char* folder : {"Library", "Library/Application Support", "Library/Application Support/Velmora Kastell",
                               "Library/Preferences", "Library/Application Support/Velmora Kastell/Backups",
                               "Library/Application Support/Velmora Kastell/Logs"})
        EXPECT_TRUE(QFileInfo(homePath(QString::fromUtf8(folder))).isDir()) << folder;
    EXPECT_TRUE(registry.m_bScheduleEnabled);
    EXPECT_TRUE(registry.m_bUseAgent);
    EXPECT_TRUE(registry.m_bCollectLogs);
    EXPECT_EQ(registry.m_nLogDetailsLevel, 1);
    EXPECT_EQ(registry.m_nBackupInfoFormat, 1);
    EXPECT_EQ(registry.m_nCaptureExcludePatternRule, 0);
    EXPECT_TRUE(registry.m_bCombineExcludePattern);
    EXPECT_FALSE(registry.m_bResolveBundlesAsDir);
    EXPECT_TRUE(registry.m_bPrivateBackups);
    EXPECT_TRUE(registry.m_bKeepExtendedAttributes);
    EXPECT_TRUE(registry.m_bParallelGzip);
    EXPECT_EQ(registry.m_sAppFullPath, bundle);
    // Loading writes no domain file; the defaults exist in memory until savePreferences() is
    // called.
    EXPECT_FALSE(QFileInfo::exists(domainPath()));

    ASSERT_TRUE(registry.savePreferences());
    QVariant root;
    ASSERT_TRUE(CPropertyList::readFile(domainPath(), root));
    const QVariantMap saved = root.toMap();
    // Twelve entries: the eleven settings and, because a bundle was given, "AppFullPath". The maps
    // are compared whole, so a key too many fails as well as one too few.
    const QVariantMap expected = {
        {cnsAppFullPath, bundle},
        {cnsScheduleEnabled, true},
        {cnsUseAgent, true},
        {cnsCollectLogs, true},
        {cnsLogDetailsLevel, qint64(1)},
        {cnsBackupInfoFormat, qint64(1)},
        {cnsCaptureExcludePatternRule, qint64(0)},
        {cnsCombineExcludePattern, true},
        {cnsResolveBundlesAsDir, false},
        {cnsPrivateBackups, true},
        {cnsKeepExtendedAttributes, true},
        {cnsParallelGzip, true},
    };
    EXPECT_EQ(saved, expected);

    // Skipping leaves the test at this point, after the checks that need no Python have run.
    if (python().isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // Prints the type beside each value, so a switch stored as a number would show as "int 1"
    // instead of "bool True". Sorting makes the output independent of the order in the file.
    const QString script = QStringLiteral(
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "for k in sorted(d): print(k, type(d[k]).__name__, d[k])\n");
    EXPECT_EQ(runPython(script, {domainPath()}), QStringLiteral("AppFullPath str %1\n"
                                                                "BackupInfoFormat int 1\n"
                                                                "CaptureExcludePatternRule int 0\n"
                                                                "CollectLogs bool True\n"
                                                                "CombineExcludePattern bool True\n"
                                                                "KeepExtendedAttributes bool True\n"
                                                                "LogDetailsLevel int 1\n"
                                                                "ParallelGzip bool True\n"
                                                                "PrivateBackups bool True\n"
                                                                "ResolveBundlesAsDir bool False\n"
                                                                "ScheduleEnabled bool True\n"
                                                                "UseAgent bool True")
                                                     .arg(bundle));
}

TEST_F(PreferencesTest, DomainEditedByPlistlibIsReadAsDocumented) {
    if (python().isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // Nothing has been loaded yet that would make the folder, and Python's open() creates the file
    // but not its parents.
    QDir().mkpath(homePath(QStringLiteral("Library/Preferences")));
    // Mixes good values with unfit ones and adds a key of another program. "PrivateBackups" is the
    // one setting left out, so it can reach the file only through the save below.
    const QString script = QStringLiteral(
        "import plistlib, sys\n"
        "plistlib.dump({'ResolveBundlesAsDir': True, 'BackupInfoFormat': 2, 'LogDetailsLevel': '2',\n"
        "               'ScheduleEnabled': False, 'UseAgent': 0, 'CollectLogs': 5,\n"
        "               'CaptureExcludePatternRule': 7, 'CombineExcludePattern': 'no',\n"
        "               'KeepExtendedAttributes': False, 'ParallelGzip': False,\n"
        "               'AppFullPath': '/elsewhere/Velmora Kastell.app', 'SomebodyElse': [1, 2]},\n"
        "              open(sys.argv[1], 'wb'))\n");
    runPython(script, {domainPath()});

    // True means that the domain could be read, not that each value in it was accepted.
    EXPECT_TRUE(registry.loadPreferences(QString()));
    EXPECT_TRUE(registry.m_bResolveBundlesAsDir);  // set outside the program
    EXPECT_EQ(registry.m_nBackupInfoFormat, 0);    // 2 is not 1: XML info files
    EXPECT_EQ(registry.m_nLogDetailsLevel, 1);     // a string is no number
    EXPECT_FALSE(registry.m_bScheduleEnabled);
    EXPECT_FALSE(registry.m_bUseAgent);                   // an integer 0 counts as false
    EXPECT_TRUE(registry.m_bCollectLogs);                 // and 5 as true
    EXPECT_EQ(registry.m_nCaptureExcludePatternRule, 7);  // stored as it comes
    EXPECT_TRUE(registry.m_bCombineExcludePattern);       // a string leaves the default
    EXPECT_FALSE(registry.m_bKeepExtendedAttributes);
    EXPECT_FALSE(registry.m_bParallelGzip);
    EXPECT_TRUE(registry.m_sAppFullPath.isNull());  // the application's own, not the file's

    // Saving rewrites our keys and keeps the others'.
    ASSERT_TRUE(registry.savePreferences());
    // What loading put right is now in the file: "BackupInfoFormat" went from 2 to 0 and
    // "LogDetailsLevel" from the string '2' to the number 1. "AppFullPath" is still listed
    // although the field is null: saving without a bundle neither writes that key nor removes it.
    EXPECT_EQ(
        runPython(QStringLiteral("import plistlib, sys\n"
                                 "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                 "print(sorted(d), d['SomebodyElse'], d['BackupInfoFormat'], d['LogDetailsLevel'])\n"),
                  {domainPath()}),
        QStringLiteral("['AppFullPath', 'BackupInfoFormat', 'CaptureExcludePatternRule', 'CollectLogs', "
                       "'CombineExcludePattern', 'KeepExtendedAttributes', 'LogDetailsLevel', 'ParallelGzip', "
                       "'PrivateBackups', 'ResolveBundlesAsDir', "
                       "'ScheduleEnabled', 'SomebodyElse', 'UseAgent'] [1, 2] 0 1"));
}

TEST_F(PreferencesTest, UnreadableDomainKeepsDefaultsAndStillResolvesTheIdentity) {
    // Two ways to be unreadable: bytes that are no property list at all, and a well-formed list
    // whose root is an array instead of a dictionary.
    for (const QByteArray& bytes : {QByteArray("not a property list"),
                                    QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")}) {
        // Without this the second round could pass on the path and the tool left by the first.
        resetRegistry();
        writeFile(QStringLiteral("Library/Preferences/com.quorvane.VelmoraKastell.plist"), bytes);
        const QString bundle = makeBundle(QStringLiteral("App"), infoWithTool(QStringLiteral(VK_GNU_TAR)), false);
        // The result speaks of the domain alone. The path and the tar tool come from the bundle
        // passed in, so they are set although nothing could be read.
        EXPECT_FALSE(registry.loadPreferences(bundle));
        EXPECT_EQ(registry.m_nLogDetailsLevel, 1);
        EXPECT_EQ(registry.m_sAppFullPath, bundle);
        EXPECT_EQ(registry.getTarToolPath(), QStringLiteral(VK_GNU_TAR));
        // Both rounds use the same bundle name, so the next one has to start without it.
        QDir(homePath(QStringLiteral("Apps"))).removeRecursively();
    }
}

TEST_F(PreferencesTest, AgentReadsTheSameDomainWithoutMakingFolders) {
    // This has to run before the save below, which creates Library. Unlike loadPreferences(), the
    // agent's loading leaves the home untouched.
    EXPECT_FALSE(registry.loadAgentPreferences());
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("Library"))));

    // What the application saved is what the agent reads, "AppFullPath" included.
    registry.m_bScheduleEnabled = false;
    registry.m_nLogDetailsLevel = 2;
    registry.setAppFullPath(QStringLiteral("/opt/Velmora Kastell.app"));
    ASSERT_TRUE(registry.savePreferences());
    // Clears the values set above, so the ones checked next can come only from the file.
    resetRegistry();
    EXPECT_TRUE(registry.loadAgentPreferences());
    EXPECT_FALSE(registry.m_bScheduleEnabled);
    EXPECT_EQ(registry.m_nLogDetailsLevel, 2);
    // Here the path is taken from the file, whereas loadPreferences() uses its argument and
    // disregards the stored one.
    EXPECT_EQ(registry.m_sAppFullPath, QStringLiteral("/opt/Velmora Kastell.app"));
}

TEST_F(PreferencesTest, WithoutABundleAppFullPathIsNotWritten) {
    // Both fields start with old values to show the difference: loading without a bundle clears
    // the path but does not touch the tar tool.
    registry.setAppFullPath(QStringLiteral("/old/place.app"));
    registry.setTarTool(QStringLiteral("/opt/tar"));
    registry.loadPreferences(QString());
    EXPECT_TRUE(registry.m_sAppFullPath.isNull());
    EXPECT_EQ(registry.m_sTarTool, QStringLiteral("/opt/tar"));  // left alone
    ASSERT_TRUE(registry.savePreferences());
    QVariant root;
    ASSERT_TRUE(CPropertyList::readFile(domainPath(), root));
    EXPECT_EQ(root.toMap().size(), 11);  // every key but "AppFullPath"
    EXPECT_FALSE(root.toMap().contains(cnsAppFullPath));
}

TEST_F(PreferencesTest, TarToolResolution) {
    // Some results depend on the machine: when Info.plist gives no string for the tool,
    // /usr/bin/gnutar is chosen if it exists, otherwise the bundle's copy.
    const bool systemGnutar = QFileInfo::exists(QStringLiteral("/usr/bin/gnutar"));
    const QString missing = homePath(QStringLiteral("no/such/tar"));
    // The order of choice shows in the rows. A named tool that exists wins. A named one that is
    // missing leads to the bundle's copy, even on a machine with /usr/bin/gnutar. The system's
    // tool is considered only when no string is named. In "NothingAnywhere" the path of the
    // bundle's copy is returned although no file is there, and the check at startup is what
    // notices it.
    const struct {
        const char* name;
        QVariant info;         // the Info dictionary; invalid for no Info.plist
        bool withGnutar;       // the bundle carries Contents/MacOS/gnutar
        const char* expected;  // "<bundle>" stands for the bundle's copy
        bool startupAlert;
    } cases[] = {
        {"ToolNamed", infoWithTool(QStringLiteral(VK_GNU_TAR)), true, VK_GNU_TAR, false},
        {"ToolMissing", infoWithTool(missing), true, "<bundle>", false},
        {"NothingAnywhere", infoWithTool(missing), false, "<bundle>", true},
        {"NotAString", infoWithTool(qint64(1)), true, systemGnutar ? "/usr/bin/gnutar" : "<bundle>", false},
        {"NoKey", infoWithTool(QVariant()), true, systemGnutar ? "/usr/bin/gnutar" : "<bundle>", false},
        {"NoInfoPlist", QVariant(), true, systemGnutar ? "/usr/bin/gnutar" : "<bundle>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetRegistry();
        // The number of alerts is checked for each row, so those of the row before must not count.
        m_pAlerts->clear();
        const QString bundle = makeBundle(QString::fromUtf8(c.name), c.info, c.withGnutar);
        const QString bundleCopy = bundle + QStringLiteral("/Contents/MacOS/gnutar");
        registry.updateAppFullPath(bundle);
        EXPECT_EQ(registry.m_sAppFullPath, bundle);
        const QString expected =
            QString::fromUtf8(c.expected) == QLatin1String("<bundle>") ? bundleCopy : QString::fromUtf8(c.expected);
        EXPECT_EQ(registry.getTarToolPath(), expected);

        // An answer is the index of a button, here in {"Exit", "Continue"}. It is planned for each
        // row, also where no alert is due; an unexpected one would show in the count below.
        m_pAlerts->planAlertAnswer(1);  // "Continue", should it ask
        EXPECT_TRUE(registry.checkTarToolAtStartup());
        // ASSERT, since first() must not be called on an empty list.
        ASSERT_EQ(m_pAlerts->alerts().size(), c.startupAlert ? 1 : 0);
        if (c.startupAlert) {
            const CAlertRequest& alert = m_pAlerts->alerts().first();
            EXPECT_EQ(alert.style, CAlertRequest::Critical);
            EXPECT_EQ(alert.title, QStringLiteral("Warning! The required 'gnutar' tool has not been detected!"));
            EXPECT_EQ(alert.message,
                      QStringLiteral("The program will not work properly without 'gnutar' tool installed. "
                                     "You have to install this tool first. "
                                     "Please contact Quorvane technical support for more information."));
            EXPECT_EQ(alert.buttons, (QStringList{"Exit", "Continue"}));
            // The same missing tool is asked about again. "Exit" turns the result to false, which
            // tells the caller not to go on.
            m_pAlerts->planAlertAnswer(0);  // "Exit"
            EXPECT_FALSE(registry.checkTarToolAtStartup());
        }
    }
}

TEST_F(PreferencesTest, TheBuiltBundleNamesTheSystemTar) {
    // Its Info.plist is made when the build is configured.
    const QString bundle = QStringLiteral(VK_BUILD_DIR "/Velmora Kastell.app");
    // Without this check a missing Info.plist would show up only as a wrong tool path, because the
    // resolution falls back silently.
    ASSERT_TRUE(QFileInfo::exists(bundle + QStringLiteral("/Contents/Info.plist")));
    registry.updateAppFullPath(bundle);
    EXPECT_EQ(registry.getTarToolPath(), QStringLiteral(VK_GNU_TAR));
    EXPECT_TRUE(registry.checkTarToolAtStartup());
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
}

TEST_F(PreferencesTest, DomainCopiesSetsAndSynchronizes) {
    CPreferencesDomain login(QStringLiteral("loginwindow"));
    EXPECT_EQ(login.path(), homePath(QStringLiteral("Library/Preferences/loginwindow.plist")));
    QVariantMap values;
    // With no file there is nothing to copy, and the result is false. Compare the call further
    // down, which returns true although two of the four keys are absent.
    EXPECT_FALSE(login.copyMultiple({QStringLiteral("A")}, values));
    EXPECT_FALSE(login.copyValue(QStringLiteral("A")).isValid());

    // Pending values are seen before they reach the file.
    login.setMultiple({{QStringLiteral("A"), qint64(1)}, {QStringLiteral("B"), QStringLiteral("b")}}, {});
    EXPECT_EQ(login.copyValue(QStringLiteral("A")), QVariant(qint64(1)));
    EXPECT_FALSE(QFileInfo::exists(login.path()));
    // The folder does not have to exist beforehand; a save in the agent's test above likewise
    // starts without Library.
    ASSERT_TRUE(login.synchronize());
    EXPECT_FALSE(login.hasPendingChanges());

    // Another program writes meanwhile; synchronising merges, it does not overwrite.
    QVariant root;
    // The file is changed directly, behind the back of the login object, which knows nothing of
    // "C".
    ASSERT_TRUE(CPropertyList::readFile(login.path(), root));
    QVariantMap outside = root.toMap();
    outside.insert(QStringLiteral("C"), true);
    ASSERT_TRUE(CPropertyList::writeFile(login.path(), outside));
    login.setValue(QStringLiteral("A"), QVariant());  // removes
    login.setMultiple({{QStringLiteral("D"), 2.5}}, {QStringLiteral("B")});
    // The file holds A = 1, B = "b" and C = true; pending are the removal of A and B and D = 2.5.
    // Applying only these changes to the present file leaves C and D. Writing back the object's
    // earlier view would have lost C.
    ASSERT_TRUE(login.synchronize());
    // A second object has no pending values, so it shows what is really in the file. Absent keys
    // are simply not in the result.
    CPreferencesDomain again(QStringLiteral("loginwindow"));
    ASSERT_TRUE(again.copyMultiple({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")},
                                   values));
    EXPECT_EQ(values, (QVariantMap{{QStringLiteral("C"), true}, {QStringLiteral("D"), 2.5}}));

    // A domain name is one file name.
    for (const char* bad : {"", ".", "..", "../x", "a/b"}) {
        CPreferencesDomain domain(QString::fromUtf8(bad));
        domain.setValue(QStringLiteral("A"), true);
        EXPECT_FALSE(domain.synchronize()) << bad;
        EXPECT_TRUE(CPreferencesDomain::pathForDomain(QString::fromUtf8(bad)).isEmpty()) << bad;
    }
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("Library/x.plist"))));

    // A write that fails leaves the changes pending and the file as it was.
    CPreferencesDomain blocked(QStringLiteral("blocked"));
    // With a plain file in the folder's place, nothing can be created below it. This also holds
    // for a superuser, whom removed permissions would not stop.
    QFile::rename(homePath(QStringLiteral("Library/Preferences")), homePath(QStringLiteral("Library/Prefs.moved")));
    writeFile(QStringLiteral("Library/Preferences"), "a file where the folder should be");
    blocked.setValue(QStringLiteral("A"), true);
    EXPECT_FALSE(blocked.synchronize());
    // Keeping the changes lets a later synchronize() try again.
    EXPECT_TRUE(blocked.hasPendingChanges());
}

// A domain file that is no property list is kept beside as ".damaged" and
// told once in the log; the defaults apply, and the next write keeps it.
// Every write is the owner's alone from the start.
TEST_F(PreferencesTest, ADamagedDomainIsKeptBesideAndToldOnce) {
    // The text breaks off before the closing tags. It does contain a level of 2, so the level of 1
    // checked below shows that nothing is taken from a damaged file.
    const QByteArray damaged =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>LogDetailsLevel</key><integer>2</integer>";
    writeFile(QStringLiteral("Library/Preferences/com.quorvane.VelmoraKastell.plist"), damaged);
    EXPECT_FALSE(registry.loadPreferences(QString()));
    EXPECT_EQ(registry.m_nLogDetailsLevel, 1);
    // The file has been moved, not copied: the original name is free again and the bytes are
    // unchanged under the new one.
    EXPECT_FALSE(QFileInfo::exists(domainPath()));
    EXPECT_EQ(readFile(domainPath() + QStringLiteral(".damaged")), damaged);
    ASSERT_EQ(m_status.m_aLog.size(), 1);
    EXPECT_TRUE(m_status.m_aLog.first().text.contains(QLatin1String("is damaged")))
        << m_status.m_aLog.first().text.toStdString();
    EXPECT_TRUE(m_status.m_aLog.first().text.contains(domainPath() + QStringLiteral(".damaged")));

    ::umask(022);
    // 0 is neither the default 1 nor the damaged file's 2, so reading it back proves that the new
    // file was used.
    registry.m_nLogDetailsLevel = 0;
    ASSERT_TRUE(registry.savePreferences());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_FALSE(QFileInfo(domainPath()).permissions() & others);
    EXPECT_EQ(readFile(domainPath() + QStringLiteral(".damaged")), damaged);
    resetRegistry();
    EXPECT_TRUE(registry.loadPreferences(QString()));
    EXPECT_EQ(registry.m_nLogDetailsLevel, 0);
    // Still the one entry from the first loading: the new file is sound, and the copy beside it is
    // not reported again.
    EXPECT_EQ(m_status.m_aLog.size(), 1);
}
