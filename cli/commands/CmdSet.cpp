// kastell set: the options of a backup, through the registry's setters on
// the selected backups. Every value is checked before the first is
// changed: a wrong option changes nothing.
#include <QDir>
#include <QRegularExpression>
#include <functional>

#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "platform/CMountPoints.h"
#include "registry/CBackupContainer.h"

namespace Cli {

namespace {

// Changes the options of one backup in two passes. The first goes through the options given,
// checks each value and stores the change as a closure; a wrong value returns from here, before
// the backup is even loaded. The second loads the named backup, makes it the only selected one,
// runs the closures in the order they were stored and saves. The closures call the registry's
// setters, which work on the selection, so the selection must be made before they run.
struct FlagOption {
    // Without the leading dashes: the same text declares the option, looks it up and names it in
    // the error message.
    const char* name;
    void (CBackupContainer::*setter)(bool);
};

// A row here is enough for a new on/off option of this kind: one loop declares the options from
// the table, another checks them and stores their setter calls.
const FlagOption kFlagOptions[] = {
    {"exclude-invisible", &CBackupContainer::setExcludeInvisible4Selected},
    {"exclude-finder-data", &CBackupContainer::setExcludeFinderData4Selected},
    {"exclude-applications", &CBackupContainer::setExcludeApplications4Selected},
    {"exclude-aliases", &CBackupContainer::setExcludeAliases4Selected},
    {"exclude-by-pattern", &CBackupContainer::setExcludeByPattern4Selected},
};

}  // namespace

// Returns the parser's code when the arguments do not parse, the error's code for a wrong value,
// and otherwise the outcome of loading and saving the backup.
int cmdSet(const QStringList& args) {
    CommandLine line(QStringLiteral("set"), QStringLiteral("NAME [OPTIONS]"),
                     QStringLiteral("Changes the options of the backup and saves its info file. Every value is\n"
                                    "checked first: a wrong one changes nothing."));
    line.addOption(QStringLiteral("dest"), QStringLiteral("The location: the folder that holds the backup's folder."),
                   QStringLiteral("DIR"));
    line.addOption(QStringLiteral("device"), QStringLiteral("startup, volume or disc."), QStringLiteral("KIND"));
    line.addOption(QStringLiteral("device-name"), QStringLiteral("The name of the volume or disc writer."),
                   QStringLiteral("TEXT"));
    line.addOption(QStringLiteral("method"), QStringLiteral("full, incremental or versions."),
                   QStringLiteral("METHOD"));
    line.addOption(QStringLiteral("compression"),
                   QStringLiteral("none, gzip or zstd (on: compressed, gzip unless zstd was chosen; off: none).\n"
                                  "A compressed backup has no size limit: tar cannot split it into volumes."),
                   QStringLiteral("none|gzip|zstd"));
    line.addOption(QStringLiteral("size-limit"), QStringLiteral("Largest archive volume in KB; 0 for none."),
                   QStringLiteral("KB"));
    for (const FlagOption& flag : kFlagOptions)
        line.addOption(QLatin1String(flag.name), QStringLiteral("on or off."), QStringLiteral("on|off"));
    line.addOption(QStringLiteral("pattern"),
                   QStringLiteral("The exclude pattern (shell patterns separated by \"|\")."), QStringLiteral("TEXT"));
    line.addOption(QStringLiteral("schedule"), QStringLiteral("off, daily, weekly or monthly."),
                   QStringLiteral("WHEN"));
    line.addOption(QStringLiteral("time"), QStringLiteral("Time of day of the scheduled build, 00:00 to 23:59."),
                   QStringLiteral("HH:MM"));
    line.addOption(QStringLiteral("weekday"), QStringLiteral("Day of a weekly build, 0 (Sunday) to 6."),
                   QStringLiteral("0-6"));
    line.addOption(QStringLiteral("monthday"), QStringLiteral("Day of a monthly build, 1 to 31."),
                   QStringLiteral("1-31"));
    line.addOption(QStringLiteral("when-connected"),
                   QStringLiteral("Also build when the backup's drive (a removable drive or a network\n"
                                  "share) is connected, if the last build is older than --connected-age."),
                   QStringLiteral("on|off"));
    line.addOption(QStringLiteral("connected-age"),
                   QStringLiteral("Hours since the last build after which a connected drive is built to,\n"
                                  "1 to 8760 (24 unless set)."),
                   QStringLiteral("HOURS"));
    // Exactly one positional argument, the backup's name; everything to change comes as options.
    if (!line.parse(args, 1, 1))
        return line.exitCode();

    // Check every value; keep the changes to make.
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    // The closures run long after the blocks that make them, so they hold their values by copy.
    // Only registry is held by reference, which is sound because it names a static object.
    std::vector<std::function<void()>> changes;
    bool refreshListing = false;
    // Gives back error()'s exit code, so that a check can report and leave in one return
    // statement. All three texts go into a single arg() call, so a "%1" inside the user's value is
    // not replaced.
    auto bad = [](const QString& option, const QString& value, const QString& expected) {
        return error(QStringLiteral("--%1 takes %2, not \"%3\".").arg(option, expected, value));
    };

    if (line.isSet(QStringLiteral("dest"))) {
        // A relative folder is taken from the current directory, and ".." is resolved: "../b"
        // given in /home/a becomes /home/b. The info file thus does not depend on where the
        // command was run.
        const QString dest = QDir::cleanPath(QDir(line.value(QStringLiteral("dest"))).absolutePath());
        // Below a mount root (/media/<user>/<name>, /mnt/<name>...) the
        // volume must be there; any other folder is made by the build.
        CVolumePath volume;
        if (CMountPoints::volumeForPath(dest, volume) && !volume.mounted)
            return error(QStringLiteral("the volume \"%1\" of \"%2\" is not mounted.").arg(volume.name, dest));
        changes.push_back([&registry, dest] { registry.setDestPath4Selected(dest); });
    }
    // The registry sets the name and the type in one call, so both options share one change. An
    // option that was not given stays empty and is filled in later from the backup.
    if (line.isSet(QStringLiteral("device")) || line.isSet(QStringLiteral("device-name"))) {
        std::optional<CBDeviceType> type;
        if (line.isSet(QStringLiteral("device"))) {
            const QString kind = line.value(QStringLiteral("device"));
            if (kind == QLatin1String("startup"))
                type = devStartupVolume;
            else if (kind == QLatin1String("volume"))
                type = devLocalVolume;
            else if (kind == QLatin1String("disc"))
                type = devDiscWriter;
            else
                return bad(QStringLiteral("device"), kind, QStringLiteral("startup, volume or disc"));
        }
        const std::optional<QString> name = line.isSet(QStringLiteral("device-name"))
                                                ? std::optional<QString>(line.value(QStringLiteral("device-name")))
                                                : std::nullopt;
        // The backup is looked up when the change runs, not now: nothing is loaded or selected
        // yet. With only --device given, the name it has at that moment is kept, and with only
        // --device-name the type. b is used without a null test, which relies on selectOnly()
        // having run.
        changes.push_back([&registry, type, name] {
            CObjPointer<CBackup> b = registry.findFirstSelected();
            registry.setLocationDevice4Selected(name.value_or(b->m_sDeviceName), type.value_or(b->m_nDeviceType));
        });
    }
    if (line.isSet(QStringLiteral("method"))) {
        const QString value = line.value(QStringLiteral("method"));
        const QStringList methods{QStringLiteral("full"), QStringLiteral("incremental"), QStringLiteral("versions")};
        if (!methods.contains(value))
            return bad(QStringLiteral("method"), value, QStringLiteral("full, incremental or versions"));
        // The position in the list is the enum value, so the words must stay in the order of
        // CBMethodType: "versions" is at 2 and becomes CBMethodType(2).
        const CBMethodType method = CBMethodType(methods.indexOf(value));
        refreshListing = true;
        changes.push_back([&registry, method] { registry.setBackupMethod4Selected(method, true); });
    }
    if (line.isSet(QStringLiteral("compression"))) {
        const QString value = line.value(QStringLiteral("compression"));
        CBCompressionType compression = compressionNone;
        // The keywords are tried first and set one exact compression. Only a word that is none of
        // them is read as on or off, which goes to a different setter: "on" does not name a
        // compression and leaves that choice to the registry.
        if (CArchiveCompression::fromKeyword(value, compression))
            changes.push_back([&registry, compression] { registry.setCompression4Selected(compression); });
        else if (const std::optional<bool> on = parseOnOff(value))
            changes.push_back([&registry, on] { registry.setCompressed4Selected(*on); });
        else
            return bad(QStringLiteral("compression"), value, QStringLiteral("none, gzip or zstd"));
    }
    if (line.isSet(QStringLiteral("size-limit"))) {
        const QString value = line.value(QStringLiteral("size-limit"));
        // The upper bound keeps the limit countable in bytes: the largest value let through is
        // 9007199254740991 KB, and 1024 times that still fits in a qint64. The lower bound of 0
        // makes the cast to quint64 below lossless.
        const std::optional<qint64> kb = parseNumber(value, 0, std::numeric_limits<qint64>::max() / 1024);
        if (!kb)
            return bad(QStringLiteral("size-limit"), value, QStringLiteral("a number of KB"));
        changes.push_back([&registry, kb] { registry.setSizeLimit4Selected(quint64(*kb)); });
    }
    // Options that were not given are skipped, so their flags keep the backup's present values.
    for (const FlagOption& flag : kFlagOptions) {
        const QString option = QLatin1String(flag.name);
        if (!line.isSet(option))
            continue;
        const std::optional<bool> on = parseOnOff(line.value(option));
        if (!on)
            return bad(option, line.value(option), QStringLiteral("on or off"));
        const auto setter = flag.setter;
        changes.push_back([&registry, setter, on] { (registry.*setter)(*on); });
    }
    // There is no wrong value to report here: the text goes to the registry as typed, even when it
    // is empty.
    if (line.isSet(QStringLiteral("pattern"))) {
        const QString pattern = line.value(QStringLiteral("pattern"));
        changes.push_back([&registry, pattern] { registry.setExcludePattern4Selected(pattern); });
    }
    if (line.isSet(QStringLiteral("schedule"))) {
        const QString value = line.value(QStringLiteral("schedule"));
        const QStringList words{QStringLiteral("off"), QStringLiteral("daily"), QStringLiteral("weekly"),
                                QStringLiteral("monthly")};
        // The index serves twice: 0 means off, and 1 to 3 are cast to CBSchedIntervalType, so the
        // order of the words must match that enum. "weekly" gives 2. The comparison is exact, so
        // "Weekly" is refused.
        const qsizetype index = words.indexOf(value);
        if (index < 0)
            return bad(QStringLiteral("schedule"), value, QStringLiteral("off, daily, weekly or monthly"));
        // Switching off leaves the interval type alone; only the other three words set it.
        changes.push_back([&registry, index] {
            registry.setScheduled4Selected(index != 0);
            if (index != 0)
                registry.setScheduleIntervalType4Selected(CBSchedIntervalType(index));
        });
    }
    if (line.isSet(QStringLiteral("time"))) {
        const QString value = line.value(QStringLiteral("time"));
        // Hours may have one digit, minutes need two: "7:05" gives 7 and 5, while "7:5" does not
        // match.
        static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
        const QRegularExpressionMatch m = form.match(value);
        const int hh = m.hasMatch() ? m.captured(1).toInt() : -1;
        const int mm = m.hasMatch() ? m.captured(2).toInt() : -1;
        // One test covers both kinds of wrong value: text of another form left -1 in hh and mm,
        // and "24:00" has the right form but an hour above 23.
        if (hh < 0 || hh > 23 || mm < 0 || mm > 59)
            return bad(QStringLiteral("time"), value, QStringLiteral("a time of day from 00:00 to 23:59"));
        changes.push_back([&registry, hh, mm] {
            registry.setScheduleTimeHH4Selected(qint16(hh));
            registry.setScheduleTimeMM4Selected(qint16(mm));
        });
    }
    if (line.isSet(QStringLiteral("weekday"))) {
        const QString value = line.value(QStringLiteral("weekday"));
        const std::optional<qint64> day = parseNumber(value, 0, 6);
        if (!day)
            return bad(QStringLiteral("weekday"), value, QStringLiteral("a day from 0 (Sunday) to 6"));
        changes.push_back([&registry, day] { registry.setScheduleWeekDay4Selected(qint16(*day)); });
    }
    if (line.isSet(QStringLiteral("monthday"))) {
        const QString value = line.value(QStringLiteral("monthday"));
        const std::optional<qint64> day = parseNumber(value, 1, 31);
        if (!day)
            return bad(QStringLiteral("monthday"), value, QStringLiteral("a day from 1 to 31"));
        changes.push_back([&registry, day] { registry.setScheduleMonthDay4Selected(qint16(*day)); });
    }

    if (line.isSet(QStringLiteral("when-connected"))) {
        const QString value = line.value(QStringLiteral("when-connected"));
        const std::optional<bool> on = parseOnOff(value);
        if (!on)
            return bad(QStringLiteral("when-connected"), value, QStringLiteral("on or off"));
        changes.push_back([&registry, on] { registry.setBuildWhenConnected4Selected(*on); });
    }
    if (line.isSet(QStringLiteral("connected-age"))) {
        const QString value = line.value(QStringLiteral("connected-age"));
        const std::optional<qint64> hours = parseNumber(value, 1, 8760);
        if (!hours)
            return bad(QStringLiteral("connected-age"), value, QStringLiteral("a number of hours from 1 to 8760"));
        // Given in hours but handed over in seconds: 24 becomes 86400. The largest value, 8760
        // hours, is 31536000 seconds and fits in a qint32.
        changes.push_back([&registry, hours] { registry.setConnectedBuildAge4Selected(qint32(*hours * 3600)); });
    }

    // Loaded only now, when every value has passed, so the returns above leave no half-changed
    // backup behind.
    CObjPointer<CBackup> backup = loadNamedBackup(line);
    if (!backup)
        return exitFailed;
    // Must come before the changes: the setters act on whatever is selected, and the device change
    // asks for the first selected backup.
    selectOnly(backup);
    // The order is that of the blocks above, not of the command line: the location comes first,
    // then device, method and compression, and the schedule options near the end. A later setter
    // sees what the earlier ones left.
    for (const auto& change : changes)
        change();
    // A new method lists the archives it covers.
    if (refreshListing)
        waitUntilIdle();
    // Runs after the wait, so that the listing started by a new method has ended before the info
    // file is written. With a name and no options there are no changes, and the save is still
    // called.
    return save(backup) ? exitOk : exitFailed;
}

}  // namespace Cli
