/*
 * Shows the state of a running erase or burn and passes on the wish to stop, but never closes by
 * the user's hand. The job feeds it through setProgress, hears cancelRequested, and must call
 * finish to close it.
 */
#include "ui/IBurnProgressDialog.h"

#include <QPushButton>

#include "platform/CStrings.h"
#include "registry/CTarProgress.h"
#include "ui/ui_BurnProgress.h"

IBurnProgressDialog::IBurnProgressDialog(IBurnPanels::Operation operation, const QString& where, int disc,
                                         QWidget* parent)
    : QDialog(parent), m_pUi(new Ui::BurnProgress) {
    m_pUi->setupUi(this);
    const QString number = QString::number(disc);
    if (operation == IBurnPanels::operationErase) {
        setWindowTitle(CStrings::localized("Erasing Disc"));
        m_pUi->operationLabel->setText(CStrings::localizedFormat("Erasing disc %d in \"%@\"...", {number, where}));
    } else {
        setWindowTitle(CStrings::localized("Burning Disc"));
        m_pUi->operationLabel->setText(CStrings::localizedFormat("Burning disc %d to \"%@\"...", {number, where}));
    }
    QPushButton* cancel = m_pUi->buttonBox->button(QDialogButtonBox::Cancel);
    cancel->setText(CStrings::localized("Cancel"));
    cancel->setToolTip(CStrings::localized("Stop; the disc is left unfinished"));
    connect(m_pUi->buttonBox, &QDialogButtonBox::rejected, this, &IBurnProgressDialog::reject);
    setProgress(0, -1);
}

IBurnProgressDialog::~IBurnProgressDialog() {
    delete m_pUi;
}

void IBurnProgressDialog::setProgress(double percent, int secondsLeft) {
    // The bar counts tenths of a percent, rounded: 42.37 gives 424.
    m_pUi->progressBar->setValue(int(percent * 10.0 + 0.5));
    m_pUi->timeLabel->setText(
        secondsLeft < 0 ? CStrings::localized("Estimating the time left...")
                        : CStrings::localizedFormat("Time left: %@", {CTarProgress::formatDuration(secondsLeft)}));
}

void IBurnProgressDialog::finish() {
    // The flag is set before closing, so a reject arriving during or after it asks for no cancel.
    // The result is Accepted whatever the job's outcome.
    m_bFinished = true;
    done(QDialog::Accepted);
}

// QDialog::reject is deliberately not called, since it would hide the dialog while the job still
// runs. Escape still gets here after the buttons are disabled, and m_bCancelAsked keeps the signal
// to one emission.
void IBurnProgressDialog::reject() {
    if (m_bFinished)
        return;
    // The dialog stays until the job has stopped what runs.
    if (!m_bCancelAsked) {
        m_bCancelAsked = true;
        m_pUi->timeLabel->setText(CStrings::localized("Stopping..."));
        m_pUi->buttonBox->setEnabled(false);
        emit cancelRequested();
    }
}

QString IBurnProgressDialog::operationText() const {
    return m_pUi->operationLabel->text();
}

QString IBurnProgressDialog::timeText() const {
    return m_pUi->timeLabel->text();
}

int IBurnProgressDialog::progressValue() const {
    return m_pUi->progressBar->value();
}
