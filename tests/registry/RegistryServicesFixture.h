#pragma once
// TempHome with the registry's preference, identity and log fields at their
// defaults before and after each test: the registry is one object shared by
// every test of the program.
#include "TempHome.h"
#include "registry/CBackupContainer.h"

class RegistryServicesTest : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        resetRegistry();
    }
    void TearDown() override {
        resetRegistry();
        TempHome::TearDown();
    }
    static void resetRegistry() {
        CBackupContainer& r = CBackupContainer::m_globalBackupContainer;
        r.closeLog();
        r.m_bScheduleEnabled = true;
        r.m_bUseAgent = true;
        r.m_nLogDetailsLevel = 1;
        r.m_bCollectLogs = true;
        r.m_nBackupInfoFormat = 1;
        r.m_bResolveBundlesAsDir = false;
        r.m_nCaptureExcludePatternRule = 0;
        r.m_bCombineExcludePattern = true;
        r.m_bPrivateBackups = true;
        r.m_bKeepExtendedAttributes = true;
        r.m_bParallelGzip = true;
        r.setTarTool(QString());
        r.setAppFullPath(QString());
    }

    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
};
