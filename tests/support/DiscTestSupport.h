#pragma once
// What the burning tests share. readIso reads back a disc image the way a
// user's machine would, with tools that are not the writer's: isoinfo
// (genisoimage) for the volume descriptors, bsdtar (libarchive) for the
// Rock Ridge tree a Linux mount shows, and xorriso itself for the HFS+
// partition and the recorded MD5 sums.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

struct CIsoReport {
    QString volumeId;              // isoinfo -d
    bool joliet = false;           // isoinfo: "Joliet with UCS level ... found"
    bool rockRidge = false;        // isoinfo: "Rock Ridge signatures ... found"
    bool hfsPlus = false;          // xorriso -report_system_area: the HFS+ partition
    bool md5Match = false;         // xorriso -check_md5_r: every file as recorded
    QStringList files;             // bsdtar: the files of the Rock Ridge tree, sorted
    QStringList xorrisoFiles;      // xorriso -find: the same tree as xorriso reads it, sorted
    QMap<QString, QString> modes;  // bsdtar: "-r--r--r--" by path, for files and folders ("." the root)
};

CIsoReport readIso(const QString& iso);
// Every file of the image (bsdtar -x) by its path, with its bytes.
QMap<QString, QByteArray> isoContents(const QString& iso);
// Extracts the image into folder (bsdtar -x); false on failure.
bool extractIso(const QString& iso, const QString& folder);

// What keeps the image from being a backup disc: the volume "Backup Disc",
// ISO 9660 with Rock Ridge, Joliet and HFS+, every file matching its
// recorded MD5 sum, the same files for bsdtar and xorriso, and every file
// 0444 and folder 0555 in the Rock Ridge tree. Empty when nothing does.
QString backupDiscProblems(const CIsoReport& report);

// The temporary build folders of disc backups in /tmp that hold one of the
// named backups (tests running beside build disc backups of other names).
QStringList discBuildFoldersOf(const QStringList& names);
