/*
 * Writes the folder changes, member names and exclusions that tar reads from a list, escaped so
 * that tar gets the original bytes back. The line functions only build bytes; the write functions
 * pass them to put, which does the output, counts names and clears m_bOk on failure. A folder line
 * governs the names after it, so order matters.
 */
#include "engine/CTarListWriter.h"

#include <QFile>

#include "platform/CPath.h"

namespace {

// An option argument in double quotes. tar first unquotes the whole line
// (so a backslash is written twice over), then splits it into words, where
// a quote, a backslash and a line break inside the quotes are escaped.
QByteArray quotedOptionBytes(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() + 8);
    out += '"';
    for (char c : bytes) {
        switch (c) {
        case '\\':
            // One backslash becomes four: unquoting the line leaves two, splitting it into words
            // leaves one.
            out += "\\\\\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
            break;
        }
    }
    out += '"';
    return out;
}

QByteArray quotedOptionArgument(const QString& text) {
    return quotedOptionBytes(QFile::encodeName(text));
}

}  // namespace

QByteArray CTarListWriter::directoryLine(const QString& folder, char end) {
    return QByteArrayLiteral("-C ") + quotedOptionArgument(folder) + end;
}

QByteArray CTarListWriter::nameLine(const QString& name, char end) {
    return nameBytesLine(QFile::encodeName(name), end);
}

QByteArray CTarListWriter::nameBytesLine(const QByteArray& bytes, char end) {
    // A leading "-" would make tar read the name as an option, so it travels as an option's
    // argument.
    if (bytes.startsWith('-'))
        return QByteArrayLiteral("--add-file=") + quotedOptionBytes(bytes) + end;
    QByteArray out;
    out.reserve(bytes.size() + 1);
    for (char c : bytes) {
        // A plain name is unquoted only once, so two backslashes are enough here.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    out += end;
    return out;
}

QByteArray CTarListWriter::excludeLine(const QString& name) {
    const QByteArray bytes = QFile::encodeName(name);
    if (bytes.isEmpty() || bytes.contains('\n') || QChar::isSpace(uchar(bytes.back())))
        return {};
    // Nothing is escaped in this form, so names that would need it were turned away above with a
    // null array.
    return bytes + '\n';
}

bool CTarListWriter::put(const QByteArray& line, bool isName) {
    if (!m_pStream || line.isEmpty()) {
        m_bOk = false;
        return false;
    }
    if (std::fwrite(line.constData(), 1, size_t(line.size()), m_pStream) != size_t(line.size())) {
        m_bOk = false;
        return false;
    }
    if (isName)
        ++m_iNames;
    return true;
}

bool CTarListWriter::writeDirectory(const QString& folder) {
    if (folder.isEmpty())
        return false;
    return put(directoryLine(folder), false);
}

bool CTarListWriter::writeName(const QString& name) {
    if (name.isEmpty())
        return false;
    return put(nameLine(name), true);
}

bool CTarListWriter::writePath(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString parent = CPath::deletingLastComponent(path);
    if (parent.isEmpty() || CPath::withoutTrailingSlash(path) == QLatin1String("/"))
        return writeName(path);
    // When the folder line fails the name is not written, as it would be looked up in the wrong
    // folder.
    return writeDirectory(parent) && writeName(CPath::lastComponent(path));
}

bool CTarListWriter::writeSelection(const QStringList& entries) {
    bool ok = true;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // A "-C" takes the next entry as its folder; as the last entry it is written as a name.
        // The write stands left of "&& ok", so later entries are still written after a failure.
        if (entries.at(i) == QLatin1String("-C") && i + 1 < entries.size())
            ok = writeDirectory(entries.at(++i)) && ok;
        else
            ok = writeName(entries.at(i)) && ok;
    }
    return ok;
}

bool CTarListWriter::writeAllMembers() {
    return put(QByteArrayLiteral("*\n"), true);
}

bool CTarListWriter::writeExcludeName(const QString& name, QStringList* unlisted) {
    const QByteArray line = excludeLine(name);
    // A name the list cannot hold goes to unlisted, uncounted, for the caller to pass on; without
    // unlisted, or when empty, it is a failure.
    if (line.isNull()) {
        if (!unlisted || name.isEmpty())
            return false;
        unlisted->append(name);
        return true;
    }
    return put(line, true);
}
