#pragma once
// Keys of the application's preferences domain, shared by the application
// and the login agent.
#include <QString>

inline const QString cnsAppFullPath = QStringLiteral("AppFullPath");
inline const QString cnsScheduleEnabled = QStringLiteral("ScheduleEnabled");
inline const QString cnsUseAgent = QStringLiteral("UseAgent");
inline const QString cnsCollectLogs = QStringLiteral("CollectLogs");
inline const QString cnsLogDetailsLevel = QStringLiteral("LogDetailsLevel");
inline const QString cnsBackupInfoFormat = QStringLiteral("BackupInfoFormat");
inline const QString cnsCaptureExcludePatternRule = QStringLiteral("CaptureExcludePatternRule");
inline const QString cnsCombineExcludePattern = QStringLiteral("CombineExcludePattern");
inline const QString cnsResolveBundlesAsDir = QStringLiteral("ResolveBundlesAsDir");
inline const QString cnsPrivateBackups = QStringLiteral("PrivateBackups");
inline const QString cnsKeepExtendedAttributes = QStringLiteral("KeepExtendedAttributes");
inline const QString cnsParallelGzip = QStringLiteral("ParallelGzip");

// Key of the bundle's Info dictionary that names the tar tool to use.
inline const QString cnsVKTarTool = QStringLiteral("VKTarTool");
