#pragma once
// The command line's receiver of status operations: status lines and log
// lines go to standard error, so standard output carries only results.
#include "platform/IMainWndStatus.h"

class CCliStatus final : public IMainWndStatus {
public:
    explicit CCliStatus(bool quiet) : m_bQuiet(quiet) {}
    void appendLog(const QString& text, bool withTime) override;
    void showInfoStatus(const QString& text, bool appendToLog) override;
    void startProgressIndicator() override {}
    void stopProgressIndicator() override {}
    void startReady() override {}
    void stopReady() override {}
    IBackup* getViewIBackup() override { return nullptr; }
    void reloadContentViewData(IBackup*) override {}
    void updateSettingsControls() override {}
    void updateSettingsData() override {}

private:
    bool m_bQuiet;
};
