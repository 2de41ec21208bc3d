#pragma once
// The status operations without a window: for the command line and the
// tests. The status line and the log drawer are text kept in memory (and, if
// asked, printed to a stream as they come); log lines go to the registry's
// session log like the window's. A status line is logged, time-stamped, when
// the caller asks or the detail level is 2.
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>

#include "platform/IMainWndStatus.h"

class CPlainStatus : public IMainWndStatus {
public:
    // statusStream receives each status line, logStream each log line (as
    // written to the session log); null for neither.
    explicit CPlainStatus(std::FILE* statusStream = nullptr, std::FILE* logStream = nullptr);

    void appendLog(const QString& text, bool withTime) override;
    void showInfoStatus(const QString& text, bool appendToLog) override;
    void startProgressIndicator() override;
    void stopProgressIndicator() override;
    void startReady() override {}
    void stopReady() override {}
    IBackup* getViewIBackup() override { return nullptr; }
    void reloadContentViewData(IBackup*) override {}
    void updateSettingsControls() override {}
    void updateSettingsData() override {}
    // Runs the burn handler (kastell's burn job on the terminal). Without
    // one nothing can be burned here: the burn job ends at once, as a
    // cancelled one does.
    void burnDisc() override;
    void setBurnHandler(std::function<void()> handler) { m_burnHandler = std::move(handler); }

    // Whether every status line and the drawer's text are kept (the default);
    // a long run from the command line keeps only the last status line.
    void setKeepHistory(bool keep) { m_bKeepHistory = keep; }
    // The status line now, and every status line shown.
    const QString& statusLine() const { return m_sStatusLine; }
    const QStringList& statusLines() const { return m_aStatusLines; }
    // The log drawer's text; clearing it leaves the session log alone.
    const QString& logText() const { return m_sLogText; }
    void clearLogView() { m_sLogText.clear(); }
    bool isProgressRunning() const { return m_bProgressRunning; }

private:
    std::FILE* m_pStatusStream;
    std::FILE* m_pLogStream;
    bool m_bKeepHistory = true;
    bool m_bProgressRunning = false;
    QString m_sStatusLine;
    QStringList m_aStatusLines;
    QString m_sLogText;
    std::function<void()> m_burnHandler;
};
