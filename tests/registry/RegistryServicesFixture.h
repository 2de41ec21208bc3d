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
        r.resetPreferences();
    }

    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
};
