/*
 * Pins the C library's zone by setting TZ, then calling tzset.
 */
#include "platform/CTimeZone.h"

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

void CTimeZone::pinLocal() {
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
}
