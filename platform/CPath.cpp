/*
 * Works on the text of a path alone and never looks at the disk, so "..", links and doubled inner
 * slashes stay as they are. Most questions are answered after withoutTrailingSlash has trimmed the
 * path, which makes "/a/b/" and "/a/b" equal to them; the extension functions and the bundle test
 * build on lastComponent in turn. The hidden-path test compares the path untrimmed.
 */
#include "platform/CPath.h"

#include <algorithm>

QString CPath::withoutTrailingSlash(const QString& path) {
    QString result = path;
    // Stopping at one character turns "///" into "/", so callers can recognise the root with a
    // single comparison.
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QString CPath::lastComponent(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("");
    const QString trimmed = withoutTrailingSlash(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, and mid(0) returns the whole name.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString CPath::deletingLastComponent(const QString& path) {
    const QString trimmed = withoutTrailingSlash(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("");
    // For "/a" left(0) would be empty and lose the root.
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

QString CPath::join(const QString& base, const QString& component) {
    if (base.isEmpty())
        return component.isNull() ? QStringLiteral("") : component;
    if (component.isEmpty())
        return base;
    QString head = base;
    // A base of "/" is trimmed to nothing here, so that the slash added below gives "/name" and
    // not "//name".
    while (head.endsWith(QLatin1Char('/')))
        head.chop(1);
    qsizetype from = 0;
    while (from < component.size() && component.at(from) == QLatin1Char('/'))
        ++from;
    // Built at its exact size: an item keeps its path for as long as the
    // tree lives, and appending would leave room to grow in every one.
    const QStringView tail = QStringView(component).mid(from);
    QString joined;
    joined.reserve(head.size() + 1 + tail.size());
    joined.append(head).append(QLatin1Char('/')).append(tail);
    return joined;
}

QString CPath::extension(const QString& path) {
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // -1 means no dot; 0 is a leading dot, so ".profile" has no extension.
    if (dot <= 0)
        return QStringLiteral("");
    return name.mid(dot + 1);
}

QString CPath::deletingExtension(const QString& path) {
    const QString ext = extension(path);
    const QString trimmed = withoutTrailingSlash(path);
    // An empty extension has two causes: no usable dot, or a dot at the very end, as in "a.",
    // which still has to go.
    if (ext.isEmpty() && !lastComponent(path).endsWith(QLatin1Char('.')))
        return trimmed;
    // "/x/a.tar.gz" has 11 characters and the extension "gz": 11 - 2 - 1 leaves "/x/a.tar".
    return trimmed.left(trimmed.size() - ext.size() - 1);
}

QString CPath::withExtension(const QString& path, const QString& extension) {
    return deletingExtension(path) + QLatin1Char('.') + extension;
}

int CPath::compareIgnoringCase(QStringView a, QStringView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // ASCII folding can't order this pair, so Qt compares both whole strings.
        if (x >= 128 || y >= 128)
            return a.compare(b, Qt::CaseInsensitive);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return x < y ? -1 : 1;
    }
    // The common part is equal, so the shorter text comes first: "ab" before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

const char* const CPath::kHiddenSystemPaths[] = {
    "/bin", "/dev", "/etc", "/private", "/sbin", "/tmp", "/usr", nullptr,
};

bool CPath::isHiddenSystemPath(const QString& path) {
    if (path.isNull() || !path.startsWith(QLatin1Char('/')))
        return false;
    for (const char* const* hidden = kHiddenSystemPaths; *hidden; ++hidden) {
        // Exact and case-sensitive: neither "/usr/bin" nor "/usr/" matches "/usr".
        if (path == QLatin1String(*hidden))
            return true;
    }
    return false;
}

bool CPath::isBundle(const QString& path) {
    if (path.isNull())
        return false;
    const QString ext = extension(path);
    if (ext.isEmpty())
        return false;
    static const char* const kBundleExtensions[] = {"app",  "bundle", "framework", "plugin",
                                                    "kext", "pkg",    "palette",   "band"};
    for (const char* candidate : kBundleExtensions) {
        if (ext.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
