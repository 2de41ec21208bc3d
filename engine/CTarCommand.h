#pragma once
// The command lines this system gives GNU tar, one per kind of task, and the
// environment tar runs in. Element 0 is the tool, element 1 the mode letters,
// element 2 the archive; every other option comes before the name list
// ("-PT LIST"), because tar applies options that follow a list only to the
// names after them. Extractions read their list with "-T" alone: without
// "-P" tar keeps every extracted member inside the folder it extracts into.
// Exclusion patterns are exact member names (anchored, no wildcards), so
// that a switched-off item leaves out that member only. Builds and
// restores keep extended attributes and ACLs while the preference
// "KeepExtendedAttributes" is on (the archive is then in the POSIX format).
// Builds store sparse files (disk images, databases) as their data and the
// map of their holes, and extractions make the holes again.
// Gzip archives are written and read by pigz (parallel gzip) when it is
// installed and the preference "ParallelGzip" is on, by tar's own gzip
// otherwise; either way the archive is an ordinary gzip file. Zstd archives
// are written by zstd on every core at a fast level. Every command line
// takes its compression options from addModeAndCompression.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "engine/CArchiveCompression.h"
#include "engine/CBackupTaskDesc.h"
#include "engine/CTarSettings.h"

class CTarCommand {
public:
    // Where the command lines take the tool, the environment and the
    // preferences from: source is asked each time a command line is made
    // (the program installs it once); without one, CTarSettings' defaults.
    using SettingsSource = CTarSettings (*)();
    static void setSettingsSource(SettingsSource source) { s_pSettingsSource = source; }
    static CTarSettings settings() { return s_pSettingsSource ? s_pSettingsSource() : CTarSettings(); }

    // The configured tool, or "/usr/bin/gnutar" when none is configured.
    static QString toolPath();

    // Long verbose listing of what is stored (seconds included); excludeList
    // is passed when not empty; volumeLength (1024-byte units) splits the
    // archive into volumes when not 0. excludeNames are member names an
    // exclude list cannot hold (a line break, a trailing blank): each is
    // passed as an option of its own.
    static QStringList build(const QString& archive, CBCompressionType compression, const QString& listFile,
                             const QString& excludeList, quint64 volumeLength, const QStringList& excludeNames = {});
    // A build that archives exactly the names of nameList ("-": standard
    // input), NUL-separated entries in CTarListWriter's form, without
    // descending into folders (an entry "--recursion" switches that on for
    // the names after it). While "KeepExtendedAttributes" is on the archive
    // is in the POSIX format; tar reads extended attributes only with
    // xattrs and ACLs only with acls (each only while the preference is on).
    static QStringList buildFromNames(const QString& archive, CBCompressionType compression, const QString& nameList,
                                      quint64 volumeLength, bool xattrs, bool acls);
    static QStringList buildRsrcFork(const QString& archive, CBCompressionType compression, const QString& listFile,
                                     quint64 volumeLength);
    // Decompresses as the archive's name says (".tgz", ".tar.zst"); tar
    // prints the name of every member it extracts (the result counts the
    // files restored).
    static QStringList restore(const QString& archive, const QString& listFile, const QString& excludeList,
                               bool multiVolume, const QStringList& excludeNames = {});
    // The resource-fork restore names every member with "*", so it alone
    // matches member names as wildcards.
    static QStringList restoreRsrcFork(const QString& archive, CBCompressionType compression, const QString& listFile,
                                       bool multiVolume);
    static QStringList listing(const QString& archive, bool multiVolume);
    // Reads an archive to its end and names its members, one a line: from
    // standard input when volumes is empty, else from those files in order
    // (the volumes of a multi-volume archive). Gzip archives are read
    // through pigz when it is installed.
    static QStringList verify(const QStringList& volumes, CBCompressionType compression);

    // The one place that chooses how tar compresses or decompresses: appends
    // the mode argument (letters such as "-cvvf", with "z" inserted when
    // tar's own gzip does the work), the archive, and the program tar runs
    // instead: pigz for gzip where parallelGzipTool gives it; for zstd, zstd
    // on every core ("-T0") at kZstdLevel when writing (letters "-c..."),
    // plain zstd when reading, tar's "--zstd" when zstd is not on the PATH.
    static void addModeAndCompression(QStringList& args, const QString& archive, const char* letters,
                                      CBCompressionType compression);
    // zstd's level for writing: fast (level 3, zstd's default, costs half
    // as much again), and its archives smaller than gzip's default level
    // on a home folder's mix of text and compressed files.
    static constexpr int kZstdLevel = 2;

    // The application's environment with LC_ALL=C: names outside ASCII come
    // as octal escapes, the volume prompt and the diagnostics have one known
    // form. TAR_OPTIONS is removed: it would add options to every command.
    static QProcessEnvironment environment();
    // The file-creation mask a task's tar (and the compressor it starts)
    // runs under: builds write archives, their volumes and the resource-fork
    // archive for the owner alone while the preference "PrivateBackups" is
    // on; -1 (the application's own mask) for everything else, so restored
    // files get the modes they always had.
    static int creationMask(CBackupTaskDesc::TaskOperation operation);

    // Whether the archive's name says it is compressed (gzip or zstd).
    static bool isCompressedArchiveName(const QString& archive);
    // Whether an output line comes from the compressor tar runs (gzip,
    // pigz, zstd) rather than from tar.
    static bool isCompressorDiagnostic(QStringView line);

    // The pigz that compresses and decompresses gzip archives: the first
    // "pigz" on the PATH tar runs with, while "ParallelGzip" is on; empty
    // when it is off, pigz is not installed, or its path holds a character
    // tar would split the program name at.
    static QString parallelGzipTool();
    // The zstd on the PATH tar runs with (same rules); empty when missing.
    static QString zstdTool();

    // Whether a diagnostic only says that a file lies on a file system
    // without extended attributes (FAT, many network shares): tar says so
    // for every file it stores from there, yet nothing is lost.
    static bool isUnsupportedAttributeRead(QStringView line);

private:
    static inline SettingsSource s_pSettingsSource = nullptr;
};
