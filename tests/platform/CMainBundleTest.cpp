/*
 * Checks three things: how a bundle's path is derived from an executable's path, what the built
 * bundle holds on disk, and that the home folder follows HOME. The derivation works on made-up
 * strings, but the bundle test needs the vk_bundle target built beforehand under VK_BUILD_DIR.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "core/CPropertyList.h"
#include "platform/CHomeFolder.h"
#include "platform/CMainBundle.h"

TEST(MainBundleTest, BundleAroundAnExecutable) {
    // An empty bundle means that there is none. The executable has to lie in Contents/MacOS of a
    // folder ending in .app, and of two nested bundles the inner one is taken.
    const struct {
        const char* exe;
        const char* bundle;
    } cases[] = {
        {"/opt/Velmora Kastell.app/Contents/MacOS/Velmora Kastell", "/opt/Velmora Kastell.app"},
        {"/opt/A.app/Contents/Resources/Agent.app/Contents/MacOS/Agent", "/opt/A.app/Contents/Resources/Agent.app"},
        {"/usr/bin/kastell", ""},
        {"/opt/NotABundle/Contents/MacOS/x", ""},
        {"/opt/A.app/MacOS/x", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainBundle::bundlePathForExecutable(QString::fromUtf8(c.exe)), QString::fromUtf8(c.bundle)) << c.exe;
}

TEST(MainBundleTest, TestProgramLiesOutsideABundle) {
    EXPECT_FALSE(CMainBundle::executablePath().isEmpty());
    EXPECT_EQ(CMainBundle::mainBundlePath(), QString());
}

TEST(MainBundleTest, BuiltBundleCarriesGnuTarAndTheInfoKeys) {
    const QString bundle = QStringLiteral(VK_BUILD_DIR "/Velmora Kastell.app");
    const QFileInfo tar(CMainBundle::executableFolder(bundle) + QStringLiteral("/gnutar"));
    ASSERT_TRUE(tar.isSymLink()) << "build the vk_bundle target";
    // symLinkTarget gives an absolute path, so the configured tar path is made absolute before the
    // two are compared.
    EXPECT_EQ(tar.symLinkTarget(), QFileInfo(QStringLiteral(VK_GNU_TAR)).absoluteFilePath());

    QVariant root;
    ASSERT_TRUE(CPropertyList::readFile(CMainBundle::infoPlistPath(bundle), root));
    const QVariantMap info = root.toMap();
    EXPECT_EQ(info.value(QStringLiteral("CFBundleIdentifier")).toString(),
              QStringLiteral("com.quorvane.VelmoraKastell"));
    for (const char* key :
         {"CFBundleVersion", "VKTarTool", "QVProductSiteURL", "QVFeedbackMailURL", "CFBundleHelpBookFolder"})
        EXPECT_FALSE(info.value(QLatin1String(key)).toString().isEmpty()) << key;
    // The key holds a bare folder name, which has to exist below the bundle's resources.
    EXPECT_TRUE(QFileInfo(CMainBundle::resourcesPath(bundle) + QLatin1Char('/') +
                          info.value(QStringLiteral("CFBundleHelpBookFolder")).toString())
                    .isDir());
}

TEST(HomeFolderTest, FollowsHome) {
    // HOME is shared by the whole process, so it is put back for later tests. The new value has to
    // show at once, which a path remembered from an earlier call would not do.
    const QByteArray saved = qgetenv("HOME");
    QTemporaryDir dir;
    qputenv("HOME", QFile::encodeName(dir.path()));
    EXPECT_EQ(CHomeFolder::path(), dir.path());
    qputenv("HOME", saved);
}
