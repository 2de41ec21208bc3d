#pragma once
// The named images of the application ("newBackup", "backupDoc",
// "schedule", "HDLocation", ...): SVG drawings of our own in the ui
// library's resources, turned into icons and pixmaps at any size.
#include <QIcon>
#include <QPixmap>
#include <QString>

class IImages {
public:
    // The icon of a named image; a null icon for an unknown name.
    static QIcon icon(const QString& name);
    // The image drawn at size x size device-independent pixels.
    static QPixmap pixmap(const QString& name, int size);
    // The application's own icon.
    static QIcon applicationIcon();
    // The resource path of a named image (":/images/<name>.svg").
    static QString path(const QString& name);
};
