#pragma once
// Contents > Versions...: every archive of the backup that holds one file,
// newest first, with the archive's kind and date, the file's size and date
// in it and whether it differs from the file on disk now. The chosen
// version restores to its place (after the replace question), into a
// folder, or opens read-only in the desktop's default application.
#include <QDialog>

#include "core/CArchiveFinder.h"
#include "core/CObjPointer.h"

class CArchiveHitsModel;
class CBackup;
class IMainWndStatus;
class QLabel;
class QPushButton;
class QTableView;

class IVersionsDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the versions of path (an absolute path or member name); the
    // archives the info file does not describe are listed with tar first.
    IVersionsDialog(CBackup* backup, const QString& path, IMainWndStatus* window, QWidget* parent = nullptr);

    CArchiveHitsModel* model() const { return m_pModel; }
    QTableView* list() const { return m_pList; }
    QPushButton* restoreButton() const { return m_pRestore; }
    QPushButton* restoreToFolderButton() const { return m_pRestoreToFolder; }
    QPushButton* openButton() const { return m_pOpen; }
    // The archives that could not be read, as the note under the list says.
    QStringList problems() const { return m_aProblems; }

    void restoreToPlace();
    void restoreToFolder();
    void openReadOnly();

private:
    const CArchiveHit* currentHit() const;
    void updateButtons();

    CObjPointer<CBackup> m_pBackup;
    IMainWndStatus* m_pWindow;
    CArchiveHitsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
    QLabel* m_pNote = nullptr;
    QPushButton* m_pRestore = nullptr;
    QPushButton* m_pRestoreToFolder = nullptr;
    QPushButton* m_pOpen = nullptr;
    QStringList m_aProblems;
};
