/*
 * Turns the lines xorriso prints about a medium into a type, a status and a free-space figure, and
 * works out from them what the medium is, whether a burn can use it and how much fits. parse fills
 * the values; the questions are answered from the texts at each call, with nothing cached.
 * Presence comes first: a missing medium has an empty kind, which makes the tests built on it
 * fail.
 */
#include "burn/CDiscMedium.h"

#include <QRegularExpression>

#include "platform/CStrings.h"

namespace {

// Blocks of 2048 bytes of the common blank media.
constexpr quint64 kCdBlocks = 333000;      // 650 MB
// From here the sizes are decimal: 2295104 * 2048 = 4,700,372,992 bytes. The CD size is binary:
// 333000 * 2048 = 681,984,000 bytes, about 650 * 1048576.
constexpr quint64 kDvdBlocks = 2295104;    // 4.7 GB
constexpr quint64 kDvdDlBlocks = 4173824;  // 8.5 GB
constexpr quint64 kBdBlocks = 12219392;    // 25 GB

const char* const kWritableKinds[] = {"CD-R",   "CD-RW",    "DVD-R",    "DVD-RW", "DVD+R",
                                      "DVD+RW", "DVD+R DL", "DVD-R DL", "BD-R",   "BD-RE"};

}  // namespace

CDiscMedium CDiscMedium::parse(const QStringList& texts) {
    static const QRegularExpression space(QStringLiteral("^Media space\\s*:\\s*(\\d+)s"));
    CDiscMedium medium;
    for (const QString& text : texts) {
        if (text.startsWith(QLatin1String("Media current:"))) {
            // 14 is the length of both heads, "Media current:" and "Media status :".
            medium.m_sType = text.mid(14).trimmed();
        } else if (text.startsWith(QLatin1String("Media status :"))) {
            medium.m_sStatus = text.mid(14).trimmed();
        } else {
            const QRegularExpressionMatch m = space.match(text);
            if (m.hasMatch()) {
                medium.m_bHasFreeFigure = true;
                medium.m_nFreeBlocks = m.captured(1).toULongLong();
            }
        }
    }
    return medium;
}

QString CDiscMedium::kind() const {
    if (!isPresent())
        return QString();
    if (m_sType.startsWith(QLatin1String("stdio file")))
        return QStringLiteral("image");
    // "DVD-R sequential recording", "DVD-R/DL layer jump recording", "DVD+R/DL".
    QString word = m_sType.section(QLatin1Char(' '), 0, 0);
    // "DVD-R/DL", cut from "DVD-R/DL layer jump recording", becomes "DVD-R DL", the spelling that
    // kWritableKinds and nominalBlocks compare with.
    word.replace(QLatin1String("/DL"), QLatin1String(" DL"));
    return word;
}

bool CDiscMedium::isPresent() const {
    if (m_sType.isEmpty() || m_sStatus.contains(QLatin1String("not present")))
        return false;
    return !m_sType.contains(QLatin1String("not present")) && !m_sType.contains(QLatin1String("not recognizable"));
}

bool CDiscMedium::isBlank() const {
    return isPresent() && m_sStatus.contains(QLatin1String("is blank"));
}

bool CDiscMedium::isWritableKind() const {
    const QString k = kind();
    if (k == QLatin1String("image"))
        return true;
    for (const char* writable : kWritableKinds) {
        if (k == QLatin1String(writable))
            return true;
    }
    return false;
}

bool CDiscMedium::isRewritable() const {
    const QString k = kind();
    return k == QLatin1String("CD-RW") || k == QLatin1String("DVD-RW") || k == QLatin1String("DVD+RW") ||
           k == QLatin1String("BD-RE") || k == QLatin1String("image");
}

quint64 CDiscMedium::nominalBlocks() const {
    const QString k = kind();
    if (k.startsWith(QLatin1String("CD")))
        return kCdBlocks;
    // Tested before "DVD", because dual-layer names start with that too and would get the 4.7 GB
    // figure.
    if (k.endsWith(QLatin1String(" DL")))
        return kDvdDlBlocks;
    if (k.startsWith(QLatin1String("DVD")))
        return kDvdBlocks;
    if (k.startsWith(QLatin1String("BD")))
        return kBdBlocks;
    return 0;
}

quint64 CDiscMedium::usableBlocks() const {
    // A reported 0 counts as no figure: a CD-RW reporting 0 gives 333000. An image file without a
    // figure gives 0, as it has no nominal size.
    return m_bHasFreeFigure && m_nFreeBlocks > 0 ? m_nFreeBlocks : nominalBlocks();
}

QString CDiscMedium::describe() const {
    if (!isPresent())
        return CStrings::localized("No disc");
    const QString k = isImageFile() ? CStrings::localized("Image file") : kind();
    // Asked before isRewritable, so that a blank CD-RW is not announced as one to be erased.
    if (isBlank())
        return CStrings::localizedFormat("%@, blank", {k});
    if (isRewritable())
        return CStrings::localizedFormat("%@ with data, will be erased", {k});
    return CStrings::localizedFormat("%@ with data", {k});
}
