/*
 * Turns a path into one shell pattern and joins it to a pattern field. makePattern cuts the last
 * component out of the path and escapes the parts it keeps; the "*." or ".*" it adds stays outside
 * the escaping, so it still works as a wildcard. combine then works on the field's text alone.
 */
#include "ui/CCapturePattern.h"

#include <QDir>
#include <QStringList>

QString CCapturePattern::escapeName(const QString& name) {
    QString out;
    out.reserve(name.size() + 4);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('|'))
            out += QLatin1Char('?');
        else if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('\\') ||
                 (out.isEmpty() && c.isSpace()))  // the filter skips blanks before a piece
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out;
}

QString CCapturePattern::makePattern(const QString& path, int rule) {
    if (rule < ruleExtension || rule > ruleFileName)
        return QString();
    QString cleaned = path;
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    // Without a slash lastIndexOf gives -1, so the whole path is the name; "/" leaves an empty
    // name.
    const QString name = cleaned.mid(cleaned.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String("/"))
        return QString();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // ".profile" and "notes." have no extension here; "a.tar.gz" has "gz".
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    switch (rule) {
    case ruleExtension:
        if (!hasExtension)
            return escapeName(name);
        return QStringLiteral("*.") + escapeName(name.mid(dot + 1));
    case ruleBaseName:
        // "notes." is "notes" with an empty extension.
        if (!hasExtension && dot != name.size() - 1)
            return escapeName(name);
        // Only the last extension goes: "a.tar.gz" becomes "a.tar.*".
        return escapeName(name.left(dot)) + QStringLiteral(".*");
    default:
        return escapeName(name);
    }
}

QString CCapturePattern::combine(const QString& current, const QString& captured, bool combineWithPrevious) {
    if (!combineWithPrevious || current.isEmpty())
        return captured;
    const QStringList pieces = current.split(QLatin1Char('|'));
    for (const QString& piece : pieces) {
        // Blanks around a piece and its case are ignored, so "*.TMP | *.o" already holds "*.tmp"
        // and is returned unchanged.
        if (piece.trimmed().compare(captured, Qt::CaseInsensitive) == 0)
            return current;
    }
    return current + QLatin1Char('|') + captured;
}
