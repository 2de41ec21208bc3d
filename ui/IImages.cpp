#include "ui/IImages.h"

#include <QFile>
#include <QHash>

// Resources of a static library are registered by name, from outside any
// namespace, before the first image is asked for.
static void initImageResources() {
    Q_INIT_RESOURCE(images);
}

namespace {

void ensureResources() {
    static const bool done = [] {
        initImageResources();
        return true;
    }();
    (void)done;
}

}  // namespace

QString IImages::path(const QString& name) {
    return QStringLiteral(":/images/%1.svg").arg(name);
}

QIcon IImages::icon(const QString& name) {
    ensureResources();
    static QHash<QString, QIcon> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    const QString file = path(name);
    QIcon icon;
    if (QFile::exists(file))
        icon = QIcon(file);
    cache.insert(name, icon);
    return icon;
}

QPixmap IImages::pixmap(const QString& name, int size) {
    const QIcon image = icon(name);
    return image.isNull() ? QPixmap() : image.pixmap(size, size);
}

QIcon IImages::applicationIcon() {
    return icon(QStringLiteral("velmora-kastell"));
}
