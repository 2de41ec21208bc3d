#pragma once
// A test fixture that gives every test its own empty HOME (so every per-user
// path lies in a temporary folder), an empty registry with default
// preferences, a recording status receiver and scripted alerts.
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "platform/CScriptedAlerts.h"
#include "platform/IMainWndStatus.h"

inline void PrintTo(const CTaskOutcome& outcome, std::ostream* os) {
    static const char* const operations[] = {"build",         "restore", "listing",     "store forks",
                                             "restore forks", "burn",    "stopped task"};
    static const char* const kinds[] = {"succeeded", "warnings", "failed", "terminated", "not started"};
    *os << '{' << operations[outcome.operation] << ", " << kinds[outcome.kind] << '}';
}

class CRecordingStatus final : public IMainWndStatus {
public:
    struct Line {
        QString text;
        bool flag;
    };
    void appendLog(const QString& text, bool withTime) override { m_aLog.append({text, withTime}); }
    void showInfoStatus(const QString& text, bool appendToLog) override {
        m_aStatus.append({text, appendToLog});
        if (m_onStatus)
            m_onStatus(text);
    }
    void showOutcome(const QString& text, CTaskOutcome outcome) override {
        m_aOutcomes.append(outcome);
        IMainWndStatus::showOutcome(text, outcome);
    }
    void startProgressIndicator() override { ++m_iProgressStarts; }
    void stopProgressIndicator() override { ++m_iProgressStops; }
    void startReady() override {}
    void stopReady() override {}
    IBackup* getViewIBackup() override { return nullptr; }
    void reloadContentViewData(IBackup*) override {}
    void updateSettingsControls() override {}
    void updateSettingsData() override {}
    // Counts the request; a test that runs the burn job sets onBurnDisc.
    void burnDisc() override {
        ++m_iBurnRequests;
        if (m_onBurnDisc)
            m_onBurnDisc();
    }

    QStringList statusTexts() const;

    QList<Line> m_aLog;
    QList<Line> m_aStatus;
    // Every task end reported, in order.
    QList<CTaskOutcome> m_aOutcomes;
    // Called with every status line as it is shown.
    std::function<void(const QString&)> m_onStatus;
    int m_iProgressStarts = 0;
    int m_iProgressStops = 0;
    int m_iBurnRequests = 0;
    std::function<void()> m_onBurnDisc;
};

class TempHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A path below the temporary HOME.
    QString homePath(const QString& relative = QString()) const;
    // Writes a file (with missing folders) below HOME; returns its path.
    QString writeFile(const QString& relative, const QByteArray& bytes) const;
    static QByteArray readFile(const QString& path);

    QTemporaryDir m_home;
    QByteArray m_savedHome;
    CRecordingStatus m_status;
    CScriptedAlerts* m_pAlerts = nullptr;
};
