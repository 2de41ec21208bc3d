#pragma once
// The setup of one disc of a burn job, a window-modal dialog: where the
// disc goes (a disc writer or the "Disc image file" pseudo-drive), the
// state of the medium there, read by xorriso whenever the choice changes
// ("Check Again" reads it again after a disc was inserted), and for an
// image the file and its capacity. "Burn" is enabled only for a medium the
// job can use: a writable CD, DVD or BD that is blank or can be erased,
// or an image file in an existing folder; otherwise the prompt says why
// ("That is not a writable CD or DVD!").
#include <QDialog>
#include <memory>

#include "burn/CBurnTarget.h"
#include "burn/CDiscMedium.h"

class CBurnTargetsModel;
class CXorrisoRun;
class QPushButton;

namespace Ui {
class BurnSetup;
}

class IBurnSetupDialog : public QDialog {
    Q_OBJECT
public:
    // disc: the number of the disc asked for (1 the first); previous: the
    // target of the disc before, chosen again; xorriso: the program.
    IBurnSetupDialog(int disc, const CBurnTarget& previous, const QString& xorriso, QWidget* parent = nullptr);
    ~IBurnSetupDialog() override;

    // The target chosen now (none while the choice cannot be burned).
    CBurnTarget target() const;
    // Whether the medium read last can be burned, and what was said of it.
    bool canBurn() const;
    QString mediumText() const;
    QString promptText() const;
    // The xorriso device whose medium the dialog showed as holding data
    // that the burn erases ("" when none): confirming the dialog confirmed
    // that erase.
    QString announcedErase() const { return m_sAnnouncedErase; }
    // Whether a read of the medium or of the drive list is still running.
    bool isChecking() const;

    // The dialog's commands.
    void selectRow(int row);
    void selectImage(const QString& path, quint64 capacity);
    void checkMedium();

    QPushButton* burnButton() const { return m_pBurnButton; }
    CBurnTargetsModel* model() const { return m_pModel; }
    Ui::BurnSetup* form() const { return m_pUi; }

private:
    void targetChanged();
    void mediumRead();
    void showState(const QString& medium, const QString& prompt, bool usable);
    void chooseImageFile();
    void updateImageNote();

    Ui::BurnSetup* m_pUi;
    CBurnTargetsModel* m_pModel;
    QPushButton* m_pBurnButton;
    int m_nDisc;
    QString m_sXorriso;
    std::unique_ptr<CXorrisoRun> m_pDevicesRun;
    std::unique_ptr<CXorrisoRun> m_pMediumRun;
    QString m_sCheckedDevice;
    QString m_sAnnouncedErase;
    bool m_bUsable = false;
    QString m_sPreviousDevice;
    bool m_bPreferImage = false;
};
