#pragma once
// Path-component helpers with the meaning the model relies on: "/" is its
// own last component, a join puts exactly one "/" between the parts, and the
// extension is the text after the last "." of the last component.
#include <QString>

class CPath {
public:
    static QString lastComponent(const QString& path);
    static QString deletingLastComponent(const QString& path);
    static QString join(const QString& base, const QString& component);
    static QString extension(const QString& path);
    static QString deletingExtension(const QString& path);
    static QString withExtension(const QString& path, const QString& extension);
    // Removes trailing "/" (but keeps "/" itself).
    static QString withoutTrailingSlash(const QString& path);
    // Names or paths compared ignoring case, in the order of QString::compare
    // with Qt::CaseInsensitive (the order of the item trees); plain ASCII,
    // by far the most common, is folded without the general case folding.
    static int compareIgnoringCase(QStringView a, QStringView b);

    // The system folders a backup shows as invisible ("/bin", "/dev", ...),
    // ending with a null entry.
    static const char* const kHiddenSystemPaths[];
    // Whether path is one of kHiddenSystemPaths.
    static bool isHiddenSystemPath(const QString& path);
    // Whether path names a bundle: its extension is one of "app", "bundle",
    // "framework", "plugin", "kext", "pkg", "palette", "band" (any case).
    static bool isBundle(const QString& path);
};
