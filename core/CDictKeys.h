#pragma once
// Keys of the dictionary form of backups and items (XML info files).
#include <QString>

inline const QString cnsName = QStringLiteral("Name");
inline const QString cnsBackupLocation = QStringLiteral("BackupLocation");
inline const QString cnsDeviceType = QStringLiteral("DeviceType");
inline const QString cnsDeviceName = QStringLiteral("DeviceName");
inline const QString cnsFolder = QStringLiteral("Folder");
inline const QString cnsOptions = QStringLiteral("Options");
inline const QString cnsBackupMethod = QStringLiteral("BackupMethod");
inline const QString cnsUseCompression = QStringLiteral("UseCompression");
// "Options": 0 none, 1 gzip, 2 zstd (CBCompressionType), beside "UseCompression".
inline const QString cnsCompressionMethod = QStringLiteral("CompressionMethod");
inline const QString cnsBackupSizeLimit = QStringLiteral("BackupSizeLimit");
inline const QString cnsFilters = QStringLiteral("Filters");
inline const QString cnsExcludeInvisible = QStringLiteral("ExcludeInvisible");
inline const QString cnsExcludeFinderData = QStringLiteral("ExcludeFinderData");
inline const QString cnsExcludeApplications = QStringLiteral("ExcludeApplications");
inline const QString cnsExcludeAliases = QStringLiteral("ExcludeAliases");
inline const QString cnsExcludeByPattern = QStringLiteral("ExcludeByPattern");
inline const QString cnsExcludePattern = QStringLiteral("ExcludePattern");
inline const QString cnsSchedule = QStringLiteral("Schedule");
inline const QString cnsUseScheduled = QStringLiteral("UseScheduled");
inline const QString cnsScheduleIntervalType = QStringLiteral("ScheduleIntervalType");
inline const QString cnsTimeHH = QStringLiteral("TimeHH");
inline const QString cnsTimeMM = QStringLiteral("TimeMM");
inline const QString cnsWeekDay = QStringLiteral("WeekDay");
inline const QString cnsMonthDay = QStringLiteral("MonthDay");
// In the schedule: build when the location's drive is connected, and the
// age in seconds the last build must have reached for that.
inline const QString cnsBuildWhenConnected = QStringLiteral("BuildWhenConnected");
inline const QString cnsConnectedBuildAge = QStringLiteral("ConnectedBuildAge");
inline const QString cnsLastBuiltDate = QStringLiteral("LastBuiltDate");
inline const QString cnsSelectedArchive = QStringLiteral("SelectedArchive");
inline const QString cnsArchiveNames = QStringLiteral("ArchiveNames");
inline const QString cnsArchivesWithWarnings = QStringLiteral("ArchivesWithWarnings");
inline const QString cnsArchivesFolder = QStringLiteral("ArchivesFolder");
// The seals of the recorded archives: archive name -> CArchiveSeals::toDict.
inline const QString cnsArchiveSeals = QStringLiteral("ArchiveSeals");
// Archive name -> member names of what vanished since the build before.
inline const QString cnsVanishedItems = QStringLiteral("VanishedItems");
// The recorded archives whose members the items' archive marks hold.
inline const QString cnsMarkedArchives = QStringLiteral("MarkedArchives");
// An item's archive marks: "KEY:SIZE:SECONDS[:d]" for each archive, blank-separated.
inline const QString cnsArchiveMarks = QStringLiteral("ArchiveMarks");
inline const QString cnsSubItems = QStringLiteral("SubItems");
inline const QString cnsPath = QStringLiteral("Path");
inline const QString cnsModificationDate = QStringLiteral("ModificationDate");
inline const QString cnsSize = QStringLiteral("Size");
inline const QString cnsAttributes = QStringLiteral("Attributes");
inline const QString cnsFileCreator = QStringLiteral("FileCreator");
inline const QString cnsFileType = QStringLiteral("FileType");
inline const QString cnsArchiveNameKeyPrefix = QStringLiteral("FN");
