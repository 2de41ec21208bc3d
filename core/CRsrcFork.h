#pragma once
// The resource fork of a file, kept on Linux in the extended attribute
// "user.com.apple.ResourceFork" (the fork's bytes). A file without the
// attribute, or with an empty one, has no fork. Final symbolic links are
// never followed: a link has no fork of its own, and writing through one
// would change a file elsewhere.
#include <QByteArray>
#include <QString>

class CRsrcFork {
public:
    static constexpr const char* kAttributeName = "user.com.apple.ResourceFork";

    // The fork's bytes; false when the file has none (or it is empty or
    // cannot be read).
    static bool read(const QString& path, QByteArray& fork);
    // Replaces the fork; false on failure.
    static bool write(const QString& path, const QByteArray& fork);
};
