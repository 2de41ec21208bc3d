#pragma once
// The one writer of the lines of tar's name lists (-T) and exclude lists
// (-X), used by build, restore and the resource-fork tasks.
//
// tar reads a name list line by line, unquoting each line (backslash
// escapes), and takes a line that begins with "-" as an option, which it
// splits like a shell does. So a folder change is one line, "-C" and the
// folder in double quotes; a name has its backslashes and line breaks
// escaped; a name that begins with "-" goes through "--add-file=". Exclude
// lists are read verbatim, one pattern a line, with trailing blanks cut.
// Paths are written in the file system's representation (UTF-8).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>

class CTarListWriter {
public:
    explicit CTarListWriter(std::FILE* stream) : m_pStream(stream) {}

    // Makes the names that follow relative to folder.
    bool writeDirectory(const QString& folder);
    // A file name or archive member name.
    bool writeName(const QString& name);
    // A path by its parent folder: the folder line and the last component;
    // a path without a parent folder is written whole.
    bool writePath(const QString& path);
    // A restore selection: an entry "-C" makes the entry after it the folder
    // of the names that follow (so a member named "-C" cannot be selected);
    // every other entry is a name.
    bool writeSelection(const QStringList& entries);
    // The pattern that names every member (for a task run with wildcards).
    bool writeAllMembers();
    // One exact member name to leave out. False, with nothing written, for a
    // name an exclude list cannot hold (a line break, or a trailing blank);
    // with unlisted, such a name goes there instead (tar takes it as an
    // option) and the answer is true.
    bool writeExcludeName(const QString& name, QStringList* unlisted = nullptr);

    // Names written so far (folder lines not counted).
    int namesWritten() const { return m_iNames; }
    // False once any write failed.
    bool isOk() const { return m_bOk; }

    // Each entry ends in end: a line break, or a NUL for a list tar reads
    // with "--null --no-verbatim-files-from" (unquoted the same way).
    static QByteArray directoryLine(const QString& folder, char end = '\n');
    static QByteArray nameLine(const QString& name, char end = '\n');
    // A name given in the file system's bytes (not always UTF-8).
    static QByteArray nameBytesLine(const QByteArray& name, char end = '\n');
    // Null when the name cannot be written into an exclude list.
    static QByteArray excludeLine(const QString& name);

private:
    bool put(const QByteArray& line, bool isName);

    std::FILE* m_pStream;
    int m_iNames = 0;
    bool m_bOk = true;
};
