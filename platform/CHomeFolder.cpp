/*
 * Compares cleaned paths as text, so symbolic links are not resolved when a path is shortened to
 * its home-relative form.
 */
#include "platform/CHomeFolder.h"

#include <QDir>

QString CHomeFolder::path() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    return QDir::homePath();
}

QString CHomeFolder::abbreviated(const QString& path) {
    const QString home = CHomeFolder::path();
    const QString clean = QDir::cleanPath(path);
    if (home.isEmpty() || home == QLatin1String("/") || !clean.startsWith(home))
        return path;
    if (clean.size() == home.size())
        return QStringLiteral("~");
    // With home /home/ann, /home/ann2/x shares the prefix but lies outside.
    if (clean.at(home.size()) != QLatin1Char('/'))
        return path;
    return QLatin1Char('~') + clean.mid(home.size());
}
