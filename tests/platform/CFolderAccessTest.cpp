// A folder that is there but cannot be entered, told apart from one that
// cannot be made: real folders and modes, looked at as an ordinary user.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Unprivileged.h"
#include "platform/CFolderAccess.h"

TEST(CFolderAccessTest, NamesTheFirstFolderThatCannotBeEntered) {
    QTemporaryDir dir;
    const QString base = dir.path();
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/open/inner")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/shut/inner")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/listable")));
    QFile file(base + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    makeReachable(base);
    for (const char* folder : {"/open", "/open/inner", "/shut/inner"})
        ASSERT_EQ(::chmod(QFile::encodeName(base + QLatin1String(folder)).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(base + QStringLiteral("/shut")).constData(), 0700), 0);
    // Readable by all but not to be entered.
    ASSERT_EQ(::chmod(QFile::encodeName(base + QStringLiteral("/listable")).constData(), 0744), 0);

    struct Case {
        const char* folder;
        const char* named;  // the folder the text names; none: no problem
    };
    const Case cases[] = {
        {"/open/inner", nullptr},                                    // there and open
        {"/open/missing/x", nullptr},                                // can be made
        {"/file/x", nullptr},                                        // a file in the way: cannot be made
        {"/shut", "/shut"},           {"/shut/inner/new", "/shut"},  // hidden behind a shut folder
        {"/listable", "/listable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = base + QLatin1String(c.folder);
        const QString expected = c.named ? QStringLiteral("The folder \"%1\" cannot be entered: permission denied.")
                                               .arg(base + QLatin1String(c.named))
                                         : QString();
        const int rc = runUnprivileged([&] { return CFolderAccess::problem(folder) == expected ? 0 : 1; });
        EXPECT_EQ(rc, 0);
    }
}
