// kastell burn: builds the named disc backups and burns their archives to
// as many discs (or disc image files) as they need.
#include <QDir>
#include <QFileInfo>

#include "burn/CDiscDrives.h"
#include "cli/CCliSignals.h"
#include "cli/CCliStatus.h"
#include "cli/CTerminalAlerts.h"
#include "cli/CTerminalBurnPanels.h"
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "registry/CBackupContainer.h"

namespace Cli {

namespace {

// Where the discs go, from the options; none after an error message.
std::optional<CBurnTarget> chooseTarget(const CommandLine& line) {
    const bool image = line.isSet(QStringLiteral("image"));
    const bool drive = line.isSet(QStringLiteral("drive"));
    const bool capacity = line.isSet(QStringLiteral("capacity"));
    // These checks look at the options alone, before any drive is scanned or any path is tested.
    if (image && drive) {
        error(QStringLiteral("--image and --drive exclude each other."));
        return std::nullopt;
    }
    // True when exactly one of the two is given. --drive with --capacity ends here too: image is
    // false, capacity is true, so the pair is incomplete.
    if (image != capacity) {
        error(QStringLiteral("--image FILE and --capacity SIZE go together."));
        return std::nullopt;
    }
    if (image) {
        const QString value = line.value(QStringLiteral("capacity"));
        const std::optional<quint64> bytes = CBurnTarget::parseCapacity(value);
        if (!bytes) {
            error(
                QStringLiteral("--capacity takes cd, cd700, dvd, dvddl, bd or a byte count such as 1536K, not \"%1\".")
                    .arg(value));
            return std::nullopt;
        }
        // A relative name is resolved against the current folder and "." and ".." are removed:
        // "out/../a.iso" given in /home/x becomes /home/x/a.iso. The checks below and the burn
        // then use the same path.
        const QString path = QDir::cleanPath(QDir(line.value(QStringLiteral("image"))).absolutePath());
        // The folder has to exist already: for /tmp/discs/a.iso it is /tmp/discs that is tested,
        // not the file.
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
            error(QStringLiteral("the folder of \"%1\" does not exist.").arg(path));
            return std::nullopt;
        }
        // isDir() is false for a path that does not exist, so a new file name passes, and so does
        // the name of an existing file.
        if (QFileInfo(path).isDir()) {
            error(QStringLiteral("\"%1\" is a folder; --image names the image file to write.").arg(path));
            return std::nullopt;
        }
        return CBurnTarget::image(path, *bytes);
    }
    if (drive) {
        const QString device = line.value(QStringLiteral("drive"));
        // The device must match the scan's spelling exactly. A match passes on the whole scanned
        // entry, not just the device name.
        for (const CDiscDrive& known : CDiscDrives::list()) {
            if (known.device == device)
                return CBurnTarget::drive(known);
        }
        // A drive the scan does not show (busy, or another kind of address)
        // is tried all the same; xorriso tells what is wrong with it.
        CDiscDrive named;
        // Only these two fields are filled in; the rest of the entry keeps its default values.
        named.device = device;
        named.displayName = device;
        return CBurnTarget::drive(named);
    }
    QString whyNot;
    // Without --image and --drive the choice is left to the panels. When there is no valid target,
    // whyNot holds the reason without its full stop, which is added below.
    const CBurnTarget only = CTerminalBurnPanels::onlyDrive(&whyNot);
    if (!only.isValid()) {
        error(whyNot + QLatin1Char('.'));
        return std::nullopt;
    }
    return only;
}

}  // namespace

// Settles the target first, then selects and locks the backups, sets up the terminal's answers and
// lets one wait cover both the builds and the burn. Afterwards it saves the backups, prints the
// written devices and reads two results in turn: the builds' status, then the burn job's outcome.
int cmdBurn(const QStringList& args) {
    CommandLine line(
        QStringLiteral("burn"),
        QStringLiteral("NAME... [--image FILE --capacity cd|cd700|dvd|dvddl|bd|SIZE | --drive DEV] [--yes]"),
        QStringLiteral("Builds the disc backups and burns their archives, spread over as many discs\n"
                       "as they need. With --drive (or without an option, on the machine's only disc\n"
                       "writer) it asks on the terminal for each further disc, and before erasing a\n"
                       "rewritable disc that holds data. With --image it writes each disc to an image\n"
                       "file instead: FILE for a single disc, FILE-1.iso, FILE-2.iso... for several\n"
                       "(\".iso\" left out of FILE first), each of the capacity given: a CD of 650 or\n"
                       "700 MB, a DVD, a dual-layer DVD, a BD, or a byte count with an optional K, M\n"
                       "or G suffix (1536K). Prints each written device or image file.\n"
                       "Exit status 0 when every build and disc succeeded, 1 when a build reported\n"
                       "warnings, 2 when a build or the burn failed or was cancelled."));
    line.addOption(QStringLiteral("image"), QStringLiteral("Write disc image files named after FILE."),
                   QStringLiteral("FILE"));
    line.addOption(QStringLiteral("capacity"),
                   QStringLiteral("The capacity of one image: cd, cd700, dvd, dvddl, bd or SIZE."),
                   QStringLiteral("SIZE"));
    line.addOption(QStringLiteral("drive"), QStringLiteral("The disc writer, such as /dev/sr0."),
                   QStringLiteral("DEV"));
    line.addOption(QStringLiteral("yes"),
                   QStringLiteral("Answer the questions: go on with the next disc, erase a disc that holds data."));
    addWaitOption(line);
    if (!line.parse(args, 1, -1))
        return line.exitCode();
    // A wrong option or missing drive ends the command here, before the registry is loaded or a
    // backup is locked.
    const std::optional<CBurnTarget> target = chooseTarget(line);
    if (!target)
        return exitFailed;

    loadRegistry();
    const auto selected = selectNamed(line.positional(), [](const CBackup& backup) {
        // The mirror image of the test in cmdBuild: each backup is accepted by exactly one of the
        // two commands.
        return backup.m_nDeviceType != devDiscWriter
                   ? QStringLiteral("\"%1\" is not a disc backup (kastell set %1 --device disc makes it one).")
                         .arg(backup.m_sName)
                   : QString();
    });
    if (!selected)
        return exitFailed;
    const std::vector<CObjPointer<CBackup>>& chosen = *selected;
    const int expected = selectedCount();
    if (const int rc = lockBackups(chosen, line.isSet(QStringLiteral("wait"))); rc != exitOk)
        return rc;
    CBackup::m_pSaveConflictHandler = [](CBackup&, const QString&) { return CBackup::takeSaved; };

    alerts().setYes(line.isSet(QStringLiteral("yes")));
    CTerminalBurnPanels& panels = burnPanels();
    // The target has to be set before the wait below, because the burn runs within it and its
    // outcome is read as soon as it returns.
    panels.setTarget(*target);
    // Ctrl+C while a disc is written cancels the burn the way the progress
    // window's Cancel does: xorriso is stopped, the half-written image and
    // the disc's temporary folder go, and the backups keep their place.
    CCliSignals::setStopper([&panels] {
        // False says there was no burn to cancel, as while the archives are still being built;
        // true says that the signal has been dealt with.
        if (!panels.job().isRunning())
            return false;
        panels.job().cancel();
        return true;
    });
    CCliStatus& st = buildSelectedAndWait();
    // The stopper holds a reference to the panels and is only meant for this wait, so it is taken
    // away as soon as the wait ends.
    CCliSignals::setStopper({});
    // The end of the job changed where the backups point.
    for (const auto& backup : chosen) {
        // Unlike cmdBuild this does not compare build dates: whatever the job modified is saved,
        // also after a burn that failed or was cancelled.
        if (backup->m_bModified && !save(backup))
            return exitFailed;
    }
    // The loop takes a copy because the prefix is cut off: "stdio:/tmp/a.iso" is printed as
    // /tmp/a.iso, while /dev/sr0 stays as it is. The list is printed before the status is judged,
    // so it appears even when the command then fails.
    for (QString device : panels.job().writtenDevices()) {
        if (device.startsWith(QLatin1String("stdio:")))
            device = device.mid(6);
        out(device);
    }
    const int built = st.exitCode(expected);
    // Comes before the look at the burn, so that a failed build is reported as such and not as a
    // burn that had nothing to do.
    if (built == exitFailed)
        return error(st.outcomes().terminated
                         ? QStringLiteral("the build was terminated.")
                         : QStringLiteral("not every build ended with an archive; nothing was burned."));
    switch (panels.job().outcome()) {
    case CBurnJob::outcomeSucceeded:
        // A good burn hands on the builds' status, so a build that had warnings still ends the
        // command with the warning status.
        return built;
    case CBurnJob::outcomeCancelled:
        return error(QStringLiteral("the burn was cancelled."));
    case CBurnJob::outcomeTooLarge:
        return error(QStringLiteral("an archive is larger than the disc."));
    case CBurnJob::outcomeNothing:
        return error(QStringLiteral("nothing was burned."));
    // Takes each outcome not named above, so that an unexpected one counts as a failure and not as
    // success.
    default:
        return error(QStringLiteral("the burn failed."));
    }
}

}  // namespace Cli
