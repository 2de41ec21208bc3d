/*
 * Describes where the discs of a job go and derives from it, for each disc number, the device
 * argument xorriso gets. A drive answers with the same device for every disc, while an image gets
 * a path per disc. The capacity table is also the first lookup when a size is read from text.
 */
#include "burn/CBurnTarget.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "burn/CXorrisoCommand.h"

CBurnTarget CBurnTarget::drive(const CDiscDrive& drive) {
    CBurnTarget target;
    target.kind = kindDrive;
    target.device = drive.device;
    target.displayName = drive.displayName.isEmpty() ? drive.device : drive.displayName;
    return target;
}

CBurnTarget CBurnTarget::image(const QString& path, quint64 capacity) {
    CBurnTarget target;
    target.kind = kindImage;
    target.imagePath = QFileInfo(path).absoluteFilePath();
    target.displayName = QFileInfo(path).fileName();
    target.capacity = capacity;
    return target;
}

// "/x/A.iso" stays as named for a single disc; as disc 2 of several it becomes "/x/A-2.iso". A
// disc number above 1 is added even when several is false.
QString CBurnTarget::imagePathFor(int disc, bool several) const {
    if (!several && disc <= 1)
        return imagePath;
    QString stem = imagePath;
    if (stem.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive))
        stem.chop(4);
    return QStringLiteral("%1-%2.iso").arg(stem).arg(disc);
}

QString CBurnTarget::deviceFor(int disc, bool several) const {
    return isImage() ? CXorrisoCommand::imageDevice(imagePathFor(disc, several)) : device;
}

QString CBurnTarget::title() const {
    return displayName.isEmpty() ? (isImage() ? imagePath : device) : displayName;
}

const QList<CBurnTarget::CCapacity>& CBurnTarget::capacities() {
    static const QList<CCapacity> list = {
        {"cd", "CD 650 MB", 333000ull * 2048},    {"cd700", "CD 700 MB", 360000ull * 2048},
        {"dvd", "DVD 4.7 GB", 2295104ull * 2048}, {"dvddl", "DVD DL 8.5 GB", 4173824ull * 2048},
        {"bd", "BD 25 GB", 12219392ull * 2048},
    };
    return list;
}

std::optional<quint64> CBurnTarget::parseCapacity(const QString& text) {
    for (const CCapacity& known : capacities()) {
        if (text.compare(QLatin1String(known.key), Qt::CaseInsensitive) == 0)
            return known.bytes;
    }
    // At most 15 digits, so toULongLong cannot overflow.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,15})([KMGkmg]?)$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    quint64 bytes = m.captured(1).toULongLong();
    const QString unit = m.captured(2).toUpper();
    const int shift = unit == QLatin1String("K")   ? 10
                      : unit == QLatin1String("M") ? 20
                      : unit == QLatin1String("G") ? 30
                                                   : 0;
    // Checked before the shift so that no bits are lost: the result is at most 2^62. "1536K" gives
    // 1536 << 10 = 1572864.
    if (bytes == 0 || bytes > (quint64(1) << (62 - shift)))
        return std::nullopt;
    return bytes << shift;
}
