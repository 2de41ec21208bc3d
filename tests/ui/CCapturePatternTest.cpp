/*
 * Checks how a captured path is turned into an exclude pattern and how that pattern joins the text
 * already in a field. The first table drives makePattern through its three rules and hands each
 * result to CBackupItem::matchesExcludePattern, so the escaping is tested against the matcher that
 * has to undo it. The second table drives combine, where '|' separates the pieces of a pattern.
 */
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "core/CBackupItem.h"
#include "ui/CCapturePattern.h"

// The name is split at its last dot: archive.tar.gz gives "*.gz" by rule 0, "archive.tar.*" by
// rule 1 and the whole name by rule 2. Without a dot, or with a leading dot alone, each rule gives
// the whole name. A '|' in a name becomes '?', because a '|' would split the pattern in two.
TEST(CapturePatternTest, PatternsMadeByEachRule) {
    const struct {
        const char* path;
        const char* rule0;
        const char* rule1;
        const char* rule2;
    } cases[] = {
        {"/Users/a/Pictures/x.jpg", "*.jpg", "x.*", "x.jpg"},
        {"/home/a/archive.tar.gz", "*.gz", "archive.tar.*", "archive.tar.gz"},
        {"/home/a/Makefile", "Makefile", "Makefile", "Makefile"},
        {"/home/a/.bashrc", ".bashrc", ".bashrc", ".bashrc"},
        {"/home/a/.cache.db", "*.db", ".cache.*", ".cache.db"},
        {"/home/a/notes.", "notes.", "notes.*", "notes."},
        {"/home/a/Pictures/", "Pictures", "Pictures", "Pictures"},
        {"/home/a/x[1]*.jpg", "*.jpg", "x\\[1]\\*.*", "x\\[1]\\*.jpg"},
        {"/home/a/a|b.txt", "*.txt", "a?b.*", "a?b.txt"},
        {"/home/a/ lead.txt", "*.txt", "\\ lead.*", "\\ lead.txt"},
        {"/home/a/back\\slash.c", "*.c", "back\\\\slash.*", "back\\\\slash.c"},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(CCapturePattern::makePattern(path, 0), QString::fromUtf8(c.rule0)) << c.path;
        EXPECT_EQ(CCapturePattern::makePattern(path, 1), QString::fromUtf8(c.rule1)) << c.path;
        EXPECT_EQ(CCapturePattern::makePattern(path, 2), QString::fromUtf8(c.rule2)) << c.path;
        // The file itself is caught by the pattern filter, whatever the rule.
        QString name = path;
        // Trailing slashes go first; otherwise the last slash of "/home/a/Pictures/" would leave
        // an empty name instead of "Pictures".
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
        for (int rule = 0; rule <= 2; ++rule)
            EXPECT_TRUE(CBackupItem::matchesExcludePattern(CCapturePattern::makePattern(path, rule), name))
                << c.path << " rule " << rule;
    }
    // A rule outside 0 to 2, or a path with no name in it, gives a null string, which is stricter
    // than an empty one.
    EXPECT_TRUE(CCapturePattern::makePattern(QStringLiteral("/a/x.jpg"), 3).isNull());
    EXPECT_TRUE(CCapturePattern::makePattern(QStringLiteral("/a/x.jpg"), -1).isNull());
    EXPECT_TRUE(CCapturePattern::makePattern(QStringLiteral("/"), 2).isNull());
    // An escaped name catches no other file.
    EXPECT_FALSE(CBackupItem::matchesExcludePattern(CCapturePattern::makePattern(QStringLiteral("/a/x*.jpg"), 2),
                                                    QStringLiteral("xyz.jpg")));
}

// The captured piece is compared with whole pieces, ignoring case and the spaces around them.
// "*.jpgx" merely contains "*.jpg", so that row still gets the new piece appended.
TEST(CapturePatternTest, CombiningWithTheFieldsPattern) {
    const struct {
        const char* current;
        const char* captured;
        bool combine;
        const char* result;
    } cases[] = {
        {"*.tmp", "*.jpg", true, "*.tmp|*.jpg"},
        {"*.tmp", "*.jpg", false, "*.jpg"},
        {"", "*.jpg", true, "*.jpg"},
        {"*.jpg", "*.jpg", true, "*.jpg"},
        {"*.tmp|*.JPG", "*.jpg", true, "*.tmp|*.JPG"},  // already one of its pieces
        {"*.tmp| *.jpg", "*.jpg", true, "*.tmp| *.jpg"},
        {"*.tmp|*.jpgx", "*.jpg", true, "*.tmp|*.jpgx|*.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCapturePattern::combine(QString::fromUtf8(c.current), QString::fromUtf8(c.captured), c.combine),
                  QString::fromUtf8(c.result))
            << c.current << " + " << c.captured;
}
