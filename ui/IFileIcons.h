#pragma once
// File icons for the contents browser, told from an item's name and flags
// alone: the browser draws while tar lists archives and never reads the
// disk for a picture. Folders, packages and files take the icon theme's
// icons (by the file type the name's extension tells), then the style's,
// then the project's own images; a symbolic link gets an arrow badge.
// Icons are made once per kind and shared.
#include <QHash>
#include <QIcon>
#include <QString>

class CBackupItem;

class IFileIcons {
public:
    // The icon of an item, 16 x 16 points.
    static QIcon iconFor(const CBackupItem& item);
    // The same from the parts (for callers without an item).
    static QIcon iconFor(const QString& name, bool directory, bool package, bool symLink);

private:
    static QIcon makeIcon(const QString& name, bool directory, bool package);
    static QIcon withAliasBadge(const QIcon& icon);
    static QHash<QString, QIcon>& cache();
};
