#pragma once
// The Info dictionary of an application bundle (Contents/Info.plist), read
// each time it is asked for: the bundle paths come from platform/CMainBundle.
#include <QString>
#include <QVariant>
#include <QVariantMap>

class CBundleInfo {
public:
    // The whole dictionary; empty for no bundle or a file that is missing,
    // damaged or not a dictionary.
    static QVariantMap infoDictionary(const QString& bundlePath);
    // One key's value, or an invalid QVariant.
    static QVariant objectForInfoDictionaryKey(const QString& bundlePath, const QString& key);
};
