#pragma once
// Where the discs of a burn job go: a disc writer, or the "Disc image file"
// pseudo-drive, which writes each disc to an .iso file the user names:
// NAME.iso for a job of one disc, NAME-1.iso, NAME-2.iso... for a job of
// several. An image takes the capacity the user picks (a CD, a DVD, a BD or
// a byte count), bounded by the free space of the file system that holds
// the file.
#include <QList>
#include <QString>
#include <optional>

#include "burn/CDiscDrives.h"

struct CBurnTarget {
    enum Kind { kindNone, kindDrive, kindImage };

    static CBurnTarget drive(const CDiscDrive& drive);
    static CBurnTarget image(const QString& path, quint64 capacity);

    bool isImage() const { return kind == kindImage; }
    bool isValid() const { return kind != kindNone; }
    // The image file of disc number disc (1 for the first) of a job that
    // needs several discs or only one.
    QString imagePathFor(int disc, bool several) const;
    // xorriso's device argument for that disc.
    QString deviceFor(int disc, bool several) const;
    // "HL-DT-ST DVDRAM GH24NSD1" or the image file's name: the name the
    // status lines and questions use.
    QString title() const;

    // The capacities offered for an image: key (as kastell spells it),
    // title and bytes. Each is a whole number of 2048-byte blocks.
    struct CCapacity {
        const char* key;
        const char* title;
        quint64 bytes;
    };
    static const QList<CCapacity>& capacities();
    // "cd", "cd700", "dvd", "dvddl", "bd", or a byte count with an optional
    // K, M or G suffix (1024-based: "1536K"); none when it is neither or 0.
    static std::optional<quint64> parseCapacity(const QString& text);

    Kind kind = kindNone;
    QString device;        // drive: "/dev/sr0"
    QString displayName;   // drive: vendor and model
    QString imagePath;     // image: the file the user named
    quint64 capacity = 0;  // image: the bytes of one disc
};
