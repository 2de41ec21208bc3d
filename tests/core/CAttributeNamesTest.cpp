#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>

#include "TempHome.h"
#include "core/CAttributeNames.h"
#include "core/CFinderInfo.h"
#include "core/CRsrcFork.h"

namespace {

class CAttributeNamesTest : public TempHome {
protected:
    bool set(const QString& path, const QByteArray& name, const QByteArray& value = QByteArray("v")) {
        return setxattr(QFile::encodeName(path).constData(), name.constData(), value.constData(), size_t(value.size()),
                        0) == 0;
    }
};

TEST_F(CAttributeNamesTest, NamesTheAttributesTheFileHas) {
    const QString probe = writeFile(QStringLiteral("probe"), "x");
    if (!set(probe, "user.probe"))
        GTEST_SKIP() << "the file system refuses user extended attributes (errno " << errno << ")";

    struct Case {
        const char* file;
        QList<QByteArray> names;
        quint8 bits;
    };
    // Long names overflow the first listing buffer.
    QList<QByteArray> many;
    for (int i = 0; i < 40; ++i)
        many.append(QByteArray("user.a-rather-long-attribute-name-") + QByteArray::number(i));
    const Case cases[] = {
        {"none", {}, 0},
        {"info", {CFinderInfo::kAttributeName}, CAttributeNames::hasFinderInfo},
        {"fork", {CRsrcFork::kAttributeName}, CAttributeNames::hasRsrcFork},
        {"both",
         {"user.other", CRsrcFork::kAttributeName, CFinderInfo::kAttributeName},
         CAttributeNames::hasFinderInfo | CAttributeNames::hasRsrcFork | CAttributeNames::hasKeptAttribute},
        {"kept", {"user.xdg.tags"}, CAttributeNames::hasKeptAttribute},
        {"similar", {"user.com.apple.FinderInfoX", "user.com.apple.Resource"}, 0},
        {"many", many + QList<QByteArray>{CRsrcFork::kAttributeName},
         CAttributeNames::hasRsrcFork | CAttributeNames::hasKeptAttribute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = writeFile(QString::fromLatin1(c.file), "x");
        for (const QByteArray& name : c.names)
            ASSERT_TRUE(set(path, name)) << name.constData();
        EXPECT_EQ(CAttributeNames::read(QFile::encodeName(path)), c.bits);
    }
}

TEST_F(CAttributeNamesTest, LinksAreNotFollowedAndMissingFilesAreUnknown) {
    const QString target = writeFile(QStringLiteral("target"), "x");
    if (!set(target, CRsrcFork::kAttributeName))
        GTEST_SKIP() << "the file system refuses user extended attributes (errno " << errno << ")";
    const QString link = homePath(QStringLiteral("link"));
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(CAttributeNames::read(QFile::encodeName(link)), 0);
    EXPECT_EQ(CAttributeNames::read(QFile::encodeName(homePath(QStringLiteral("gone")))), CAttributeNames::unknown);
}

}  // namespace
