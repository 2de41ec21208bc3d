#include "ui/ILogDrawerController.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>

#include "ui/ui_LogDrawer.h"

ILogDrawerController::ILogDrawerController(QObject* parent) : QObject(parent), m_pView(new QWidget) {
    Ui::LogDrawer form;
    form.setupUi(m_pView);
    m_pLogView = form.logView;
    m_pClearButton = form.clearLogViewButton;
    m_pLogView->setMaximumBlockCount(0);  // unlimited
    connect(m_pClearButton, &QPushButton::clicked, this, &ILogDrawerController::clearView);
    m_pLogView->viewport()->installEventFilter(this);
}

bool ILogDrawerController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pLogView->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show) &&
        !m_bScrollPending) {
        m_bScrollPending = true;
        QTimer::singleShot(0, this, &ILogDrawerController::scrollToVisible);
    }
    return QObject::eventFilter(watched, event);
}

ILogDrawerController::~ILogDrawerController() {
    if (m_pView && !m_pView->parent())
        delete m_pView;
}

void ILogDrawerController::appendLog(const QString& text) {
    QTextCursor end(m_pLogView->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    if (m_bScrollPending)
        return;
    m_bScrollPending = true;
    QTimer::singleShot(0, this, &ILogDrawerController::scrollToVisible);
}

QString ILogDrawerController::text() const {
    return m_pLogView->toPlainText();
}

void ILogDrawerController::scrollToVisible() {
    m_bScrollPending = false;
    QScrollBar* bar = m_pLogView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ILogDrawerController::clearView() {
    // One editing step: the whole text goes at once.
    QTextCursor all(m_pLogView->document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.removeSelectedText();
    all.endEditBlock();
}
