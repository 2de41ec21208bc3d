#pragma once
// The disc writers of this machine, as xorriso sees them. list() runs
// `xorriso -devices` (one line per drive: "0  -dev '/dev/sr0' rwrw-- :
// 'VENDOR' 'MODEL'"); a machine without drives gives an empty list, not an
// error (xorriso then says "No drives found" and exits 32). A drive is
// writable when this user may open its device for writing (the second
// letter of the permissions column). The display name is vendor and model,
// or the device path when the drive names neither.
#include <QList>
#include <QString>
#include <QStringList>

struct CDiscDrive {
    QString device;
    QString vendor;
    QString model;
    QString displayName;
    bool writable = false;
};

class CDiscDrives {
public:
    // xorriso: the program to run; empty for the one found on PATH.
    static QList<CDiscDrive> list(const QString& xorriso = QString());
    // The drives of the result lines of `-devices` (with or without the
    // "R:1: " packet prefix).
    static QList<CDiscDrive> parse(const QStringList& lines);
};
