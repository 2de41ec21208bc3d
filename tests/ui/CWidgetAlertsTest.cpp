// The Qt alerts and open panels, answered as a user would: the buttons in
// the order asked for with the first as the default, and the panels with
// their title, button label, kinds of items and type filter.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "UiTestFixture.h"
#include "ui/CWidgetAlerts.h"

namespace {

// A modal dialog blocks its caller, so each test plans its answer with whenOpen before making the
// call. The answer then runs inside the dialog's own event loop and usually stores what it saw in
// locals of the test, to be compared once the call has returned.
class CWidgetAlertsTest : public UiTest {
protected:
    // Runs check on the modal dialog that opens next.
    template <class Dialog>
    static void whenOpen(std::function<void(Dialog*)> check) {
        // A zero timer fires only when an event loop runs, which here is the loop of the dialog
        // being opened. The check is captured by value because whenOpen has returned by then.
        QTimer::singleShot(0, [check] {
            // The cast gives null both when no modal dialog is open and when it is of another
            // type; either way the search goes on. The check has to close the dialog, or the call
            // under test never returns.
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                // Not up yet: look again.
                whenOpen<Dialog>(check);
                return;
            }
            check(dialog);
        });
    }
};

TEST_F(CWidgetAlertsTest, AlertShowsItsButtonsInOrderWithTheFirstAsDefault) {
    CWidgetAlerts alerts;
    // Constructing the object makes it the one that CAlerts::instance() returns, which the calls
    // below rely on.
    ASSERT_EQ(&CAlerts::instance(), &alerts);
    QStringList shown;
    QString defaultButton;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        QList<QAbstractButton*> buttons = box->buttons();
        // The list from buttons() need not follow the layout, so the buttons are sorted by their
        // position on the screen, left to right.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        for (QAbstractButton* button : buttons)
            shown.append(button->text());
        defaultButton = box->defaultButton()->text();
        renderToPng(box, QStringLiteral("alert-three-buttons"));
        // Clicks "Skip", the second button. runAlert answers with the index in request.buttons,
        // hence the 1 expected below.
        buttons.at(1)->click();
    });
    CAlertRequest request;
    request.title = QStringLiteral("Warning! The required 'gnutar' tool has not been detected!");
    request.message = QStringLiteral("The program will not work properly without 'gnutar' tool installed.");
    request.buttons = {QStringLiteral("Retry"), QStringLiteral("Skip"), QStringLiteral("Abort")};
    EXPECT_EQ(CAlerts::instance().runAlert(request), 1);
    EXPECT_EQ(shown, request.buttons);
    EXPECT_EQ(defaultButton, QStringLiteral("Retry"));

    // Escape answers the last button.
    whenOpen<QMessageBox>([](QMessageBox* box) { box->reject(); });
    // With two buttons the last one has index 1, so dismissing the box counts as "Cancel".
    EXPECT_EQ(CAlerts::critical(QStringLiteral("t"), QString(), {QStringLiteral("Continue"), QStringLiteral("Cancel")}),
              1);
}

TEST_F(CWidgetAlertsTest, PanelForFilesAndFoldersAnswersWhatIsSelected) {
    CWidgetAlerts alerts;
    const QString folder = makeFolder(QStringLiteral("Pick/Docs"), {{QStringLiteral("a.txt"), "a"}});
    writeFile(QStringLiteral("Pick/notes.txt"), "n");
    QString title, label;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        // The model and the list view are found as children of the dialog, which works only with
        // Qt's own file dialog and not with a native one.
        auto* model = dialog->findChild<QFileSystemModel*>();
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        // Both kinds, chosen together, once the folder is read.
        QTimer* poll = new QTimer(dialog);
        // QFileSystemModel reads folders in the background, so the indexes may be invalid at first
        // and the timer tries again every 20 ms. The pointers are captured by value because the
        // enclosing function ends before the timer fires; label belongs to the test and outlives
        // the dialog.
        QObject::connect(poll, &QTimer::timeout, dialog, [=, this, &label] {
            const QModelIndex docs = model->index(homePath(QStringLiteral("Pick/Docs")));
            const QModelIndex notes = model->index(homePath(QStringLiteral("Pick/notes.txt")));
            if (!docs.isValid() || !notes.isValid())
                return;
            // Stopped before acting, so that a later timeout cannot select and click a second
            // time.
            poll->stop();
            // Select without a clearing flag adds to the selection, so the folder stays chosen
            // when the file joins it.
            view->selectionModel()->select(docs, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            view->selectionModel()->select(notes, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            renderToPng(dialog, QStringLiteral("open-panel-files-and-folders"));
            QAbstractButton* confirm = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            label = confirm->text();  // as the user sees it with both chosen
            confirm->click();
        });
        poll->start(20);
    });
    COpenPanelRequest request;
    request.title = QStringLiteral("Choose folders or files to backup");
    request.prompt = QStringLiteral("Choose");
    request.directory = homePath(QStringLiteral("Pick"));
    request.canChooseFiles = request.canChooseDirectories = request.allowsMultipleSelection = true;
    QStringList chosen = CAlerts::instance().runOpenPanel(request);
    // The order of the answer is not part of the check. After sorting, "Docs" comes before
    // "notes.txt" because capitals sort first.
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{folder, homePath(QStringLiteral("Pick/notes.txt"))}));
    EXPECT_EQ(title, request.title);
    EXPECT_EQ(label, request.prompt);
}

TEST_F(CWidgetAlertsTest, PanelsForInfoFilesAndForOneFolder) {
    CWidgetAlerts alerts;
    makeFolder(QStringLiteral("Infos"), {{QStringLiteral("a.bif"), "x"}});
    QStringList filters;
    // Starts with a mode that neither panel should have, so a check that never ran would show up
    // as a failure.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        mode = dialog->fileMode();
        dialog->reject();
    });
    COpenPanelRequest open;
    open.title = QStringLiteral("Open Backup");
    open.prompt = QStringLiteral("Open");
    open.directory = homePath(QStringLiteral("Infos"));
    open.allowsMultipleSelection = true;
    open.fileTypes = {QStringLiteral("bif"), QStringLiteral("bifx")};
    EXPECT_TRUE(CAlerts::instance().runOpenPanel(open).isEmpty());  // cancelled
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    // Both extensions must share a single filter, and the test stops here otherwise, as first()
    // needs a non-empty list.
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters.first().contains(QStringLiteral("*.bif *.bifx")));

    // Starts as the opposite of what is expected, so the final check proves that the dialog was
    // really asked.
    bool readOnly = true;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->fileMode();
        readOnly = dialog->testOption(QFileDialog::ReadOnly);
        dialog->selectFile(homePath(QStringLiteral("Infos")));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    COpenPanelRequest folder;
    folder.title = QStringLiteral("Choose folder where backup should be restored");
    folder.prompt = QStringLiteral("Choose");
    folder.directory = homePath();
    folder.canChooseFiles = false;
    folder.canChooseDirectories = true;
    folder.canCreateDirectories = true;
    // Choosing directories alone gives the Directory mode, and the answer is the selected folder
    // itself, not its contents.
    EXPECT_EQ(CAlerts::instance().runOpenPanel(folder), QStringList{homePath(QStringLiteral("Infos"))});
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_FALSE(readOnly);  // a new folder can be made
}

}  // namespace
