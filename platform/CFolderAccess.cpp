#include "platform/CFolderAccess.h"

#include <QFile>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CStrings.h"

namespace {

bool canEnter(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), X_OK) == 0;
}

}  // namespace

QString CFolderAccess::problem(const QString& folder) {
    if (!folder.startsWith(QLatin1Char('/')))
        return QString();
    // From the root down: the first folder that cannot be entered hides
    // everything below it, the target too.
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return QString();  // missing: it can be made
        if (!S_ISDIR(st.st_mode))
            return QString();  // a file on the way: the folder cannot be made
        if (!canEnter(path))
            return CStrings::localizedFormat("The folder \"%@\" cannot be entered: permission denied.", {path});
    }
    return QString();
}
