#pragma once
// The browser's results of a find in all archives: every match in any
// archive of the backup, newest archive first, with its path, the archive's
// kind and date, size, date and whether it differs from disk; Restore puts
// the chosen match back in its place (after the replace question), Restore
// to Folder... into a folder. Shown instead of the tree while the find
// field's scope is "All archives" and it holds a text.
#include <QWidget>

#include "core/CObjPointer.h"

class CArchiveHitsModel;
class CBackup;
class IMainWndStatus;
class QLabel;
class QPushButton;
class QTableView;

class IArchiveSearchPane : public QWidget {
    Q_OBJECT
public:
    explicit IArchiveSearchPane(QWidget* parent = nullptr);

    // Searches backup's archives for pattern (see CArchiveFinder::find);
    // archives the info file does not describe are listed with tar first.
    void search(CBackup* backup, const QString& pattern);
    void setWindow(IMainWndStatus* window) { m_pWindow = window; }

    CArchiveHitsModel* model() const { return m_pModel; }
    QTableView* list() const { return m_pList; }
    QPushButton* restoreButton() const { return m_pRestore; }
    QPushButton* restoreToFolderButton() const { return m_pRestoreToFolder; }
    QLabel* summary() const { return m_pSummary; }

    void restoreToPlace();
    void restoreToFolder();

private:
    void updateButtons();

    CObjPointer<CBackup> m_pBackup;
    IMainWndStatus* m_pWindow = nullptr;
    CArchiveHitsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
    QLabel* m_pSummary = nullptr;
    QPushButton* m_pRestore = nullptr;
    QPushButton* m_pRestoreToFolder = nullptr;
};
