/*
 * Each reader compares the stored type id exactly and assigns the output only on a match, so Qt's
 * own conversions, such as text to bool, never apply. A missing key yields an invalid QVariant,
 * which fails the same test. integerValue leaves range checks to the readInteger template.
 */
#include "core/CDictValues.h"

bool CDictValues::readString(const QVariantMap& dict, const QString& key, QString& out) {
    const QVariant value = dict.value(key);
    if (value.typeId() != QMetaType::QString)
        return false;
    out = value.toString();
    return true;
}

bool CDictValues::readBool(const QVariantMap& dict, const QString& key, bool& out) {
    const QVariant value = dict.value(key);
    if (value.typeId() != QMetaType::Bool)
        return false;
    out = value.toBool();
    return true;
}

bool CDictValues::readDate(const QVariantMap& dict, const QString& key, QDateTime& out) {
    const QVariant value = dict.value(key);
    // A null or invalid date counts as absent even though its type matches.
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return false;
    out = value.toDateTime();
    return true;
}

bool CDictValues::readDict(const QVariantMap& dict, const QString& key, QVariantMap& out) {
    const QVariant value = dict.value(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return false;
    out = value.toMap();
    return true;
}

bool CDictValues::integerValue(const QVariant& value, bool& negative, quint64& magnitude) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar: {
        const qint64 v = value.toLongLong();
        negative = v < 0;
        // Adding 1 before negating keeps the lowest qint64 from overflowing: -128 gives 127, then
        // 128.
        magnitude = negative ? quint64(-(v + 1)) + 1 : quint64(v);
        return true;
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        negative = false;
        magnitude = value.toULongLong();
        return true;
    // Bools, doubles and numeric strings end here too, unconverted.
    default:
        return false;
    }
}
