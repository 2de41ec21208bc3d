#pragma once
// The xorriso command lines of the burn job and what xorriso's output
// means. Every run begins with -no_rc -local_charset UTF-8 -pkt_output on:
// no start-up files, file names read and written as UTF-8 whatever the
// locale, and every line on standard output with a channel prefix ("R:1: "
// results, "I:1: " messages). Arguments go to xorriso as a vector, so no
// name needs escaping; each file of a disc is placed with its own -map pair.
//
// Outcome: exit status 0 with no problem line is success. Exit 5 means the
// run was aborted ("FAILURE : ..."); exit 32 means problems were tolerated
// ("MISHAP : File ... can't be opened. Filling with 0s."), which for a burn
// means a disc that does not hold what it should: any MISHAP, SORRY,
// FAILURE or FATAL line counts as a failure whatever the exit status.
#include <QString>
#include <QStringList>
#include <optional>

class CDRFolder;

class CXorrisoCommand {
public:
    // The program: preferred when given, else xorriso from PATH.
    static QString program(const QString& preferred = QString());
    // The xorriso device argument of an image file.
    static QString imageDevice(const QString& path);

    static QStringList base();
    static QStringList devices();
    // Type, state and free space of the medium in device.
    static QStringList mediumQuery(const QString& device);
    // The size the image of layout would have on device, and the room
    // there: "Image size   : Ns", "Media space  : Ms". Nothing is written.
    static QStringList measure(const QString& device, const CDRFolder& layout);
    // Erases a written rewritable medium (nothing on a blank one).
    static QStringList erase(const QString& device);
    // Writes layout as the disc's file systems: ISO 9660 with Rock Ridge,
    // Joliet and HFS+, volume name the layout's name, MD5 sums recorded.
    // Files get mode 0444 and folders 0555 on the disc, whatever their
    // modes on disk (private backups are 0600 and 0700 there).
    // speed: xorriso's -speed value ("40c"); empty for the drive's best.
    static QStringList burn(const QString& device, const CDRFolder& layout, const QString& speed = QString());
    // Checks every file of a written disc against its recorded MD5 sum.
    static QStringList checkMd5(const QString& device);
    // The -mkdir and -map arguments that place the children of layout at
    // the root of the disc: one -map SOURCE TARGET per file, -mkdir for
    // folders that stay empty.
    static QStringList layoutArguments(const CDRFolder& layout);

    // A line of output without its channel prefix; other lines unchanged.
    static QString packetText(const QString& line);
    // The percentage of an UPDATE line of a write ("Writing:  24576s
    // 23.9%") or an erase ("Blanking  ( 11.3% done in 5 seconds )").
    static std::optional<double> progressPercent(const QString& text);
    // "Image size   : Ns" of a measure run.
    static std::optional<quint64> imageBlocks(const QStringList& texts);
    // "Written to medium : N sectors at LBA M": where the written image
    // ends, in 2048-byte blocks.
    static std::optional<quint64> writtenEndBlocks(const QStringList& texts);
    // The texts of the problem lines (severity SORRY or worse), without
    // their "xorriso : FAILURE : " head, in order.
    static QStringList problems(const QStringList& texts);
    // The reason to show for a failed run: its problems (at most three),
    // else the last line that is not a packet, else the exit status.
    static QString failureReason(const QStringList& texts, int exitCode);
};
