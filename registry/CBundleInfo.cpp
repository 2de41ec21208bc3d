/*
 * Reads a bundle's property list into a map; the single-key lookup goes through the same read, so
 * a failure ends as an empty map and an invalid value.
 */
#include "registry/CBundleInfo.h"

#include "core/CPropertyList.h"
#include "platform/CMainBundle.h"

QVariantMap CBundleInfo::infoDictionary(const QString& bundlePath) {
    const QString path = CMainBundle::infoPlistPath(bundlePath);
    QVariant root;
    if (path.isEmpty() || !CPropertyList::readFile(path, root) || root.typeId() != QMetaType::QVariantMap)
        return {};
    return root.toMap();
}

QVariant CBundleInfo::objectForInfoDictionaryKey(const QString& bundlePath, const QString& key) {
    return infoDictionary(bundlePath).value(key);
}
