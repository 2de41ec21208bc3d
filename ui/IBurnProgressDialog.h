#pragma once
// The progress of an erase or a burn, a window-modal dialog: what runs,
// the percentage, the time left, and Cancel (also Escape and closing the
// dialog), which asks the job to stop.
#include <QDialog>

#include "burn/IBurnPanels.h"

namespace Ui {
class BurnProgress;
}

class IBurnProgressDialog : public QDialog {
    Q_OBJECT
public:
    IBurnProgressDialog(IBurnPanels::Operation operation, const QString& where, int disc, QWidget* parent = nullptr);
    ~IBurnProgressDialog() override;

    // percent 0-100; secondsLeft -1 while unknown.
    void setProgress(double percent, int secondsLeft);
    // Closes the dialog without asking for a cancel.
    void finish();

    QString operationText() const;
    QString timeText() const;
    int progressValue() const;
    Ui::BurnProgress* form() const { return m_pUi; }

signals:
    void cancelRequested();

protected:
    void reject() override;

private:
    Ui::BurnProgress* m_pUi;
    bool m_bFinished = false;
    bool m_bCancelAsked = false;
};
