#pragma once
// Sets the process's time zone (TZ) for a scope and puts back what was
// there, set or not, when the scope ends: also when a failed assertion
// leaves the test early, so that no later test runs in the zone.
#include <QByteArray>
#include <QtGlobal>
#include <ctime>

class ScopedTimeZone {
public:
    ScopedTimeZone() : m_bHadZone(qEnvironmentVariableIsSet("TZ")), m_saved(qgetenv("TZ")) {}
    explicit ScopedTimeZone(const char* zone) : ScopedTimeZone() { set(zone); }
    ~ScopedTimeZone() {
        if (m_bHadZone)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    void set(const char* zone) {
        qputenv("TZ", zone);
        tzset();
    }

private:
    bool m_bHadZone;
    QByteArray m_saved;
};
