#pragma once
// Typed reading of dictionary values. A value that is missing or of another
// type (or an integer outside the field's range) reads as "absent", so the
// caller's field keeps its value.
#include <QDateTime>
#include <QVariantMap>
#include <limits>
#include <type_traits>

class CDictValues {
public:
    static bool readString(const QVariantMap& dict, const QString& key, QString& out);
    static bool readBool(const QVariantMap& dict, const QString& key, bool& out);
    static bool readDate(const QVariantMap& dict, const QString& key, QDateTime& out);
    static bool readDict(const QVariantMap& dict, const QString& key, QVariantMap& out);

    template <class T>
    static bool readInteger(const QVariantMap& dict, const QString& key, T& out) {
        static_assert(std::is_integral_v<T>);
        bool negative = false;
        quint64 magnitude = 0;
        if (!integerValue(dict.value(key), negative, magnitude))
            return false;
        if (negative) {
            if constexpr (std::is_signed_v<T>) {
                const quint64 limit = quint64(-(std::numeric_limits<T>::min() + 1)) + 1;
                if (magnitude > limit)
                    return false;
                out = static_cast<T>(-static_cast<qint64>(magnitude - 1) - 1);
                return true;
            } else {
                return false;
            }
        }
        if (magnitude > quint64(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(magnitude);
        return true;
    }

private:
    // Splits an integer value into sign and magnitude; false when the value
    // is not an integer.
    static bool integerValue(const QVariant& value, bool& negative, quint64& magnitude);
};
