#pragma once
// The string table: every text shown to the user is looked up with the
// English text itself as the key; an untranslated text shows as given.
// Texts keep their printf-style placeholders (%@, %d, %s, %hu, ...), which
// format() fills in order.
#include <QString>
#include <QStringList>

class CStrings {
public:
    static QString localized(const char* english);
    // Replaces each placeholder of text, in order, with the next argument.
    static QString format(const QString& text, const QStringList& args);
    static QString localizedFormat(const char* english, const QStringList& args) {
        return format(localized(english), args);
    }
};
