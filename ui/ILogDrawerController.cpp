/*
 * Shows a growing log and keeps its end in view. Appended text passes through decodeNameEscapes()
 * and goes in at the end of the document, while scrolling is put off to a zero timer. One flag,
 * shared by appending and by the viewport's resize and show events, allows a single waiting scroll
 * at a time; scrollToVisible() clears it.
 */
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
    // Installed last, because the filter reads m_pLogView, which has to be set by then.
    m_pLogView->viewport()->installEventFilter(this);
}

bool ILogDrawerController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pLogView->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show) &&
        !m_bScrollPending) {
        m_bScrollPending = true;
        // Put off so that the layout has settled and the scroll bar's maximum fits the new size.
        QTimer::singleShot(0, this, &ILogDrawerController::scrollToVisible);
    }
    return QObject::eventFilter(watched, event);
}

ILogDrawerController::~ILogDrawerController() {
    // Without a parent the view was not placed in a window and is still owned here; otherwise the
    // parent deletes it.
    if (m_pView && !m_pView->parent())
        delete m_pView;
}

QString ILogDrawerController::decodeNameEscapes(const QString& text) {
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size());
    const auto octalAt = [&text](qsizetype at) {
        // An escape takes four characters, the backslash and three octal digits; anything shorter
        // or different gives -1, which ends a run.
        if (at + 3 >= text.size() || text.at(at) != QLatin1Char('\\'))
            return -1;
        int value = 0;
        for (qsizetype k = at + 1; k <= at + 3; ++k) {
            const QChar c = text.at(k);
            if (c < QLatin1Char('0') || c > QLatin1Char('7'))
                return -1;
            value = value * 8 + (c.unicode() - '0');
        }
        return value;
    };
    qsizetype i = 0;
    while (i < text.size()) {
        // Tested before the octal escapes: in "\\303" the second backslash belongs to the first
        // and must not start an escape.
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\\')) {
            out += text.mid(i, 2);  // an escaped backslash stays as tar wrote it
            i += 2;
            continue;
        }
        // A run of escaped bytes outside ASCII: shown as the characters
        // they spell when they are UTF-8.
        QByteArray bytes;
        qsizetype j = i;
        // "\303\251" gives the bytes 195 and 169, which are "é" in UTF-8. "\011" is 9, below 0200,
        // so it ends the run and stays as written.
        for (int value = octalAt(j); value >= 0200 && value <= 0377; value = octalAt(j)) {
            bytes.append(char(value));
            j += 4;
        }
        if (!bytes.isEmpty()) {
            const QString decoded = QString::fromUtf8(bytes);
            // A run that is not valid UTF-8 decodes with replacement characters; its escapes are
            // then kept whole, so no byte of the name is lost from view.
            if (!decoded.contains(QChar::ReplacementCharacter)) {
                out += decoded;
                i = j;
                continue;
            }
            out += text.mid(i, j - i);
            i = j;
            continue;
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

void ILogDrawerController::appendLog(const QString& text) {
    QTextCursor end(m_pLogView->document());
    end.movePosition(QTextCursor::End);
    // Names as the files have them (the session log keeps tar's text).
    end.insertText(decodeNameEscapes(text));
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
