#pragma once
// The toolbar customisation dialog: the allowed items on the left (spaces
// and separators as often as wanted, every other item once), the toolbar's
// items in order on the right; add, remove and move with the buttons (or
// drag within the right list), choose icon only or icon and label, or put
// back the default set. Works on a copy: the toolbar changes only when the
// dialog is confirmed.
#include <QDialog>
#include <QStringList>

#include "ui/IToolbarController.h"

class QListWidgetItem;

namespace Ui {
class CustomizeToolbar;
}

class IToolbarCustomizeDialog : public QDialog {
    Q_OBJECT
public:
    IToolbarCustomizeDialog(const QStringList& items, IToolbarController::DisplayMode mode, QWidget* parent = nullptr);
    ~IToolbarCustomizeDialog() override;

    // The arrangement chosen so far.
    QStringList itemIdentifiers() const;
    IToolbarController::DisplayMode displayMode() const;

    // The dialog's commands (its buttons).
    // Adds the allowed item at allowedRow after the chosen toolbar item
    // (at the end when none is chosen).
    void addItem(int allowedRow);
    // Removes the toolbar item at row.
    void removeItem(int row);
    // Moves the toolbar item at row by delta places.
    void moveItem(int row, int delta);
    void restoreDefaultSet();

    Ui::CustomizeToolbar* form() const { return m_pUi; }

private:
    void setItems(const QStringList& items);
    QListWidgetItem* makeItem(const QString& identifier) const;
    void updateButtons();

    Ui::CustomizeToolbar* m_pUi;
};
