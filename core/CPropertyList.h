#pragma once

// Reader and writer of XML property lists (<plist version="1.0">), the form of
// the XML info files and of the preference domains. Files written here load in
// Python's plistlib, and files plistlib writes load here.
//
// Values: QVariantMap (dict), QVariantList (array), QString (string),
// qint64 (integer; values above INT64_MAX as quint64), bool, double (real),
// QDateTime in UTC (date, whole seconds), QByteArray (data).
// The writer also takes QVariantHash and QStringList, every Qt integer type
// (int, uint, short, long, char, quint64 ...) and float.
//
// Reading: a dict with the same key twice keeps the last value, like the other
// common readers. Anything else that does not follow the format is refused with
// a message giving line and column; on failure `root` is left as it was.
// Limits against hostile files: at most kMaxInputBytes of input, at most
// kMaxDepth nested dicts/arrays (the parse is iterative, the limit keeps memory
// and the recursive writer bounded), and a document whose DOCTYPE declares
// entities is refused outright, so nothing can be expanded or fetched.
//
// Writing: strings and keys are written exactly, a carriage return as "&#13;"
// so that it survives the line-end normalisation of XML readers. A value XML
// 1.0 cannot carry (control characters other than tab, LF and CR, U+FFFE,
// U+FFFF, an unpaired surrogate), a date that is not valid, a type outside the
// list above, or nesting deeper than kMaxDepth makes the write fail as a whole:
// nothing is silently changed or dropped. Dates are written in UTC with the
// milliseconds cut off.

#include <QByteArray>
#include <QString>
#include <QVariant>

class CPropertyList {
public:
    static constexpr qint64 kMaxInputBytes = qint64(256) * 1024 * 1024;
    static constexpr int kMaxDepth = 512;

    // Parses XML property-list bytes. False with a message in *error on any fault.
    // Any root value is accepted; callers that need a dict check the type.
    // With skippedKey, the value of that key in the root dict is only
    // checked to be well-formed XML, and left out of root (a reader that
    // needs the rest goes faster).
    static bool fromXml(const QByteArray& xml, QVariant& root, QString* error = nullptr,
                        QStringView skippedKey = {});
    static bool readFile(const QString& path, QVariant& root, QString* error = nullptr,
                         QStringView skippedKey = {});

    // Serialises root (of the types above) to XML property-list bytes; an empty
    // array when root cannot be written (see above).
    static QByteArray toXml(const QVariant& root);
    // The same, telling why a value cannot be written.
    static bool toXml(const QVariant& root, QByteArray& xml, QString* error);

    // Writes atomically (temporary file renamed over the target: QSaveFile).
    // False on failure; the old file stays.
    static bool writeFile(const QString& path, const QVariant& root);
    static bool writeFile(const QString& path, const QVariant& root, QString* error);
};
