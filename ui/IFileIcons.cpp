/*
 * Turns a name and three flags into a shared icon. iconFor() first builds a text key from the
 * kind, the extension and the link flag and looks it up in one static hash; on a miss, makeIcon()
 * tries the icon sources in turn, withAliasBadge() redraws the result for a link, and the finished
 * icon is stored under the key.
 */
#include "ui/IFileIcons.h"

#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

#include "core/CBackupItem.h"
#include "ui/IImages.h"

namespace {

constexpr int kIconSize = 16;

// The extension that decides the file type ("" when there is none; a name
// that begins with a dot has none of its own).
QString extensionKey(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz"; ".profile" (dot at 0) and "name." (dot
    // last) give "".
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1).toLower();
}

}  // namespace

// The hash is built at the first call and has no lock, so icons are to be asked for on the GUI
// thread, where pixmaps belong anyway.
QHash<QString, QIcon>& IFileIcons::cache() {
    static QHash<QString, QIcon> icons;
    return icons;
}

QIcon IFileIcons::iconFor(const CBackupItem& item) {
    return iconFor(item.getName(), item.hasAttr(CBackupItem::attrDirectory), item.hasAttr(CBackupItem::attrPackage),
                   item.hasAttr(CBackupItem::attrSymLink));
}

QIcon IFileIcons::iconFor(const QString& name, bool directory, bool package, bool symLink) {
    QString key;
    if (directory)
        key = package ? QStringLiteral("package:") + extensionKey(name) : QStringLiteral("folder");
    else
        key = QStringLiteral("file:") + extensionKey(name);
    // A link needs its own entry, since the stored icon already carries the badge: a linked
    // "a.txt" is kept as "file:txt@link", the plain one as "file:txt".
    if (symLink)
        key += QStringLiteral("@link");
    auto found = cache().constFind(key);
    if (found != cache().constEnd())
        return *found;
    QIcon icon = makeIcon(name, directory, package);
    if (symLink)
        icon = withAliasBadge(icon);
    cache().insert(key, icon);
    return icon;
}

QIcon IFileIcons::makeIcon(const QString& name, bool directory, bool package) {
    static const QFileIconProvider provider;
    if (directory && !package) {
        QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
        if (icon.isNull())
            icon = provider.icon(QAbstractFileIconProvider::Folder);
        return icon.isNull() ? IImages::icon(QStringLiteral("FIconImage-Folder")) : icon;
    }
    if (directory) {
        // A bundle shown as one file: an application, or a package.
        QIcon icon = extensionKey(name) == QLatin1String("app")
                         ? QIcon::fromTheme(QStringLiteral("application-x-executable"))
                         : QIcon::fromTheme(QStringLiteral("package-x-generic"));
        return icon.isNull() ? IImages::icon(QStringLiteral("FIconImage-Package")) : icon;
    }
    // Only the name decides: MatchExtension never opens the file.
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QIcon icon;
    // An unknown name yields the default type, which is passed over here so that it ends at the
    // plain text icon below.
    if (type.isValid() && !type.isDefault()) {
        icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    if (icon.isNull())
        icon = provider.icon(QAbstractFileIconProvider::File);
    return icon.isNull() ? IImages::icon(QStringLiteral("FIconImage-Default")) : icon;
}

QIcon IFileIcons::withAliasBadge(const QIcon& icon) {
    const QIcon badge = IImages::icon(QStringLiteral("AliasBadgeIcon"));
    QIcon badged;
    // Two pictures are drawn, 16 and 32 pixels wide; the second has a ratio of 2, so it also
    // counts as 16 points and stays sharp on a dense screen.
    for (const int scale : {1, 2}) {
        const int side = kIconSize * scale;
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        icon.paint(&painter, QRect(0, 0, side, side));
        // The badge sits in the picture's lower left corner.
        badge.paint(&painter, QRect(0, 0, side, side));
        // Painting must end before the pixmap is changed and handed to the icon.
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        badged.addPixmap(pixmap);
    }
    return badged;
}
