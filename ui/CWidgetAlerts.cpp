/*
 * Answers alert and open panel requests with modal Qt dialogs and returns the choice as a button
 * index or a list of paths. While an object lives it stands in for the alert service that was
 * installed before it, and hands back to that one at the end. A panel for files only or folders
 * only uses the file dialog's own modes; one for both rewires the confirm button of Qt's own
 * dialog. An empty list means that nothing was chosen.
 */
#include "ui/CWidgetAlerts.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeView>

// The service installed until now is kept before the body replaces it. It is not owned and must
// outlive this object.
CWidgetAlerts::CWidgetAlerts() : m_pPrevious(&CAlerts::instance()) {
    CAlerts::setInstance(this);
}

// Steps back only while still the installed service, so one installed later stays in place. This
// object is never passed on as its own predecessor, which would leave a dangling pointer.
CWidgetAlerts::~CWidgetAlerts() {
    if (&CAlerts::instance() == this)
        CAlerts::setInstance(m_pPrevious == this ? nullptr : m_pPrevious);
}

int CWidgetAlerts::runAlert(const CAlertRequest& request) {
    QMessageBox box(m_pParent);
    switch (request.style) {
    case CAlertRequest::Informational:
        box.setIcon(QMessageBox::Information);
        break;
    case CAlertRequest::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case CAlertRequest::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setText(request.title);
    box.setInformativeText(request.message);
    // At most three labels are used; from a fourth on they are dropped, and the fallback to the
    // last button counts what is left.
    const QStringList labels =
        request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons.mid(0, 3);
    QList<QAbstractButton*> buttons;
    // The message box lays buttons out by role; ActionRole keeps the
    // order they were added in, which is the order asked for.
    for (const QString& label : labels)
        buttons.append(box.addButton(label, QMessageBox::ActionRole));
    const auto pick = [&buttons](int index, QAbstractButton* otherwise) {
        return index >= 0 && index < buttons.size() ? buttons.at(index) : otherwise;
    };
    // An index outside the list falls back to the first button here and to the last for Escape.
    // addButton with a text makes a QPushButton, so the cast holds.
    box.setDefaultButton(static_cast<QPushButton*>(pick(request.defaultButton, buttons.first())));
    box.setEscapeButton(pick(request.escapeButton, buttons.last()));
    box.exec();
    // No clicked button gives -1, which becomes the last button: 2 of three.
    const int index = int(buttons.indexOf(box.clickedButton()));
    return index < 0 ? int(buttons.size()) - 1 : index;
}

namespace {

// QFileDialog chooses files or folders, not both: for a panel that allows
// both, the dialog's own views take several items of either kind and its
// confirm button answers what is selected there.
QStringList runFilesAndFoldersDialog(QFileDialog& dialog, bool multiple) {
    // The child widgets looked up below exist only in Qt's own dialog, so this comes first.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QAbstractButton* confirm = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    // Without these parts the dialog runs unchanged and answers files only.
    if (!model || !confirm)
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    const auto mode = multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(dialog.findChild<QListView*>(QStringLiteral("listView"))),
          static_cast<QAbstractItemView*>(dialog.findChild<QTreeView*>(QStringLiteral("treeView")))})
        if (view)
            view->setSelectionMode(mode);
    QStringList chosen;
    // Cuts the button box off from the button, as the dialog's own accept would enter a selected
    // folder instead of answering it. It has to come before the connect, or it would remove our
    // handler too.
    QObject::disconnect(confirm, nullptr, nullptr, nullptr);
    QObject::connect(confirm, &QAbstractButton::clicked, &dialog, [&] {
        chosen.clear();
        auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
        QAbstractItemView* current = view && view->isVisible()
                                         ? static_cast<QAbstractItemView*>(view)
                                         : dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        if (current && current->selectionModel()) {
            for (const QModelIndex& index : current->selectionModel()->selectedRows())
                chosen.append(model->filePath(index));
        }
        // Nothing selected: with /srv/data shown and notes.txt typed the answer is
        // /srv/data/notes.txt, and with an empty field /srv/data itself.
        if (chosen.isEmpty()) {
            if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                edit && !edit->text().isEmpty())
                chosen.append(dialog.directory().absoluteFilePath(edit->text()));
            else
                chosen.append(dialog.directory().absolutePath());
        }
        // done is protected in QFileDialog and public in QDialog, hence the cast; the virtual call
        // still reaches the file dialog's version.
        static_cast<QDialog&>(dialog).done(QDialog::Accepted);
    });
    // The dialog relabels (and may disable) its button as the selection
    // and the typed name change: ours is put back after each change.
    const QString prompt = confirm->text();
    auto keepButton = [confirm, prompt] {
        confirm->setText(prompt);
        confirm->setEnabled(true);
    };
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(dialog.findChild<QListView*>(QStringLiteral("listView"))),
          static_cast<QAbstractItemView*>(dialog.findChild<QTreeView*>(QStringLiteral("treeView")))}) {
        if (view && view->selectionModel())
            QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, confirm, keepButton);
    }
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        QObject::connect(edit, &QLineEdit::textChanged, confirm, keepButton);
    QObject::connect(&dialog, &QFileDialog::directoryEntered, confirm, keepButton);
    keepButton();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return chosen;
}

}  // namespace

QStringList CWidgetAlerts::runOpenPanel(const COpenPanelRequest& request) {
    QFileDialog dialog(m_pParent, request.title, request.directory.isEmpty() ? QDir::homePath() : request.directory);
    if (m_pParent)
        dialog.setWindowModality(Qt::WindowModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    // A chosen link is answered as the link itself, not as its target.
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    // ReadOnly takes away the new-folder button.
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    // The accessory goes below the panel's own controls, which only Qt's
    // own dialog has; it is handed back unparented whatever happens.
    QPointer<QWidget> accessory = qobject_cast<QWidget*>(request.accessoryView);
    if (accessory) {
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
            accessory->show();
        }
    }
    // Declared after the dialog, so it runs before the dialog is destroyed, which would delete the
    // accessory as its child.
    const auto giveBack = qScopeGuard([&accessory] {
        if (accessory) {
            accessory->hide();
            accessory->setParent(nullptr);
        }
    });
    if (!request.fileTypes.isEmpty()) {
        // Types txt and md give the filter "txt, md (*.txt *.md)".
        QStringList patterns;
        for (const QString& type : request.fileTypes)
            patterns.append(QStringLiteral("*.") + type);
        dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(request.fileTypes.join(QStringLiteral(", ")),
                                                           patterns.join(QLatin1Char(' '))));
    }
    if (request.canChooseDirectories && request.canChooseFiles)
        return runFilesAndFoldersDialog(dialog, request.allowsMultipleSelection);
    if (request.canChooseDirectories) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList chosen = dialog.selectedFiles();
    // A single choice gives one path at most.
    if (!request.allowsMultipleSelection && chosen.size() > 1)
        chosen = chosen.mid(0, 1);
    return chosen;
}
