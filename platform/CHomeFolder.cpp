#include "platform/CHomeFolder.h"

#include <QDir>

QString CHomeFolder::path() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    return QDir::homePath();
}
