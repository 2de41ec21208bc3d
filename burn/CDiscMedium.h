#pragma once
// What xorriso reports about the medium of a drive (or the file behind the
// disc image pseudo-drive): its type ("Media current: CD-R", "DVD-RW
// sequential recording", "stdio file, overwriteable"...), its state
// ("Media status : is blank", "is written , is appendable", "is written ,
// is closed", "is not present") and its free space ("Media space  : Ns",
// in 2048-byte blocks).
//
// A burn accepts the write-once and rewritable CD, DVD and BD media that
// drives write today: CD-R, CD-RW, DVD-R, DVD-RW, DVD+R, DVD+RW, DVD+R DL,
// DVD-R DL, BD-R, BD-RE, and an image file. A rewritable medium (and an
// image file) that is not blank can be erased; a written write-once medium
// cannot be used.
#include <QString>
#include <QStringList>

class CDiscMedium {
public:
    // Reads the packet texts of a query (`-toc -tell_media_space`).
    static CDiscMedium parse(const QStringList& texts);

    QString m_sType;    // as xorriso names it; empty when not known
    QString m_sStatus;  // as xorriso names it; empty when not known
    bool m_bHasFreeFigure = false;
    quint64 m_nFreeBlocks = 0;

    // The kind of medium: "CD-R", "CD-RW", "DVD-R", "DVD-RW", "DVD+R",
    // "DVD+RW", "DVD+R DL", "DVD-R DL", "BD-R", "BD-RE", "image"; other
    // media ("CD-ROM", "DVD-RAM", "BD-ROM"...) keep xorriso's first word;
    // empty when none is present.
    QString kind() const;
    bool isPresent() const;
    bool isBlank() const;
    bool isImageFile() const { return kind() == QLatin1String("image"); }
    // One of the kinds above that a burn may write.
    bool isWritableKind() const;
    bool isRewritable() const;
    // Blank, or erasable before the burn.
    bool isUsable() const { return isWritableKind() && (isBlank() || isRewritable()); }
    // The room on a blank medium of this kind in 2048-byte blocks, for a
    // drive that gives no free-space figure (0 for an unknown kind).
    quint64 nominalBlocks() const;
    // The free space to pack into: the reported figure, or the nominal
    // capacity when there is none.
    quint64 usableBlocks() const;
    // "blank DVD+RW", "rewritable CD-RW with data", "no disc"...: the state
    // as the setup shows it.
    QString describe() const;
};
