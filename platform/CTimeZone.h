#pragma once
// The local time zone, read once per process.
//
// With TZ unset, the C library checks /etc/localtime again (one stat) at
// every local-time conversion, and QDateTime makes several per date: a
// scan of 100 000 files spent more time there than in the scan. Pinning TZ
// to the same file keeps the zone the process started with (a zone changed
// while a program runs is seen at its next start). Child processes inherit
// the same zone. Call first thing in main(), before any thread starts.
class CTimeZone {
public:
    // Sets TZ to ":/etc/localtime" when TZ is not set; a TZ the user set is
    // kept as it is.
    static void pinLocal();
};
