/*
 * Looks texts up through Qt's translator and fills their placeholders in a single pass. Inserted
 * arguments are not scanned again, so a "%" inside a file name stays as it is.
 */
#include "platform/CStrings.h"

#include <QCoreApplication>

QString CStrings::localized(const char* english) {
    return QCoreApplication::translate("VelmoraKastell", english);
}

QString CStrings::format(const QString& text, const QStringList& args) {
    QString result;
    result.reserve(text.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%') || i + 1 >= text.size()) {
            result.append(c);
            continue;
        }
        const QChar after = text.at(i + 1);
        if (after == QLatin1Char('%')) {
            result.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        // %@, %d, %s, %u, %hu, %ld, %lld, %llu, %qu (a 64-bit number) ...
        qsizetype j = i + 1;
        // Skips length modifiers, so "%llu" takes one argument, as "%d" does.
        while (j < text.size() && QStringLiteral("hlq").contains(text.at(j)))
            ++j;
        if (j < text.size() && QStringLiteral("@dsui").contains(text.at(j))) {
            // With too few arguments the placeholder becomes empty; surplus ones are ignored.
            result.append(next < args.size() ? args.at(next) : QString());
            ++next;
            i = j;
        } else {
            // Not a placeholder, as in "50% full": the "%" is kept and the scan goes on right
            // after it.
            result.append(c);
        }
    }
    return result;
}
