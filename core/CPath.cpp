/*
 * Takes slash-separated paths apart and joins them as plain strings, without asking the file
 * system. The methods that split a path strip trailing slashes first, so "/a/b/" and "/a/b" give
 * the same parts. The root "/" stays whole throughout.
 */
#include "core/CPath.h"

QString CPath::withoutTrailingSlash(const QString& path) {
    QString result = path;
    // The size test keeps the last slash, so "///" ends as "/" and not as an empty string.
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
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString CPath::deletingLastComponent(const QString& path) {
    const QString trimmed = withoutTrailingSlash(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    // "a" has no parent and gives "", while "/a" below gives "/".
    if (slash < 0)
        return QStringLiteral("");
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
    // A base of "/" becomes empty here, so joining it with "a" gives "/a".
    while (head.endsWith(QLatin1Char('/')))
        head.chop(1);
    qsizetype from = 0;
    while (from < component.size() && component.at(from) == QLatin1Char('/'))
        ++from;
    return head + QLatin1Char('/') + component.mid(from);
}

QString CPath::extension(const QString& path) {
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot marks a hidden file: ".profile" has no extension.
    if (dot <= 0)
        return QStringLiteral("");
    return name.mid(dot + 1);
}

QString CPath::deletingExtension(const QString& path) {
    const QString ext = extension(path);
    const QString trimmed = withoutTrailingSlash(path);
    // "name." has an empty extension too, but its dot still has to go.
    if (ext.isEmpty() && !lastComponent(path).endsWith(QLatin1Char('.')))
        return trimmed;
    return trimmed.left(trimmed.size() - ext.size() - 1);
}

QString CPath::withExtension(const QString& path, const QString& extension) {
    return deletingExtension(path) + QLatin1Char('.') + extension;
}
