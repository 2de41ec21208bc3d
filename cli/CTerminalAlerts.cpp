/*
 * Answers the program's alerts with the index of a button, without any window. The object
 * registers itself as the alert instance for as long as it lives, so it must outlive the code that
 * raises alerts. runAlert either asks on the terminal or lets answerWithoutTerminal decide by
 * rule, and safeAnswer is the fallback of both paths. m_aAsked is kept from question to question,
 * which is how a repeated one is recognised.
 */
#include "cli/CTerminalAlerts.h"

#include <cstdio>
#include <string>

CTerminalAlerts::CTerminalAlerts() {
    CAlerts::setInstance(this);
}

CTerminalAlerts::~CTerminalAlerts() {
    CAlerts::setInstance(nullptr);
}

// Matches whole labels and prefers "Abort" to "Cancel" wherever they stand. Retry, Cancel, Skip
// gives 1; Continue, Skip has neither and gives the last, also 1.
int CTerminalAlerts::safeAnswer(const QStringList& buttons) {
    for (const char* safe : {"Abort", "Cancel"}) {
        const qsizetype index = buttons.indexOf(QLatin1String(safe));
        if (index >= 0)
            return int(index);
    }
    return buttons.isEmpty() ? 0 : int(buttons.size() - 1);
}

int CTerminalAlerts::runAlert(const CAlertRequest& request) {
    if (m_bInteractive && request.buttons.size() > 1)
        return askOnTerminal(request);
    return answerWithoutTerminal(request);
}

QStringList CTerminalAlerts::runOpenPanel(const COpenPanelRequest& request) {
    Q_UNUSED(request);
    return {};
}

int CTerminalAlerts::answerWithoutTerminal(const CAlertRequest& request) {
    std::fprintf(stderr, "kastell: %s %s\n", request.title.toLocal8Bit().constData(),
                 request.message.toLocal8Bit().constData());
    if (request.buttons.size() <= 1)
        return 0;
    int answer = safeAnswer(request.buttons);
    if (m_bYes) {
        const QString key = request.title + QLatin1Char('\n') + request.message;
        const bool again = m_aAsked.contains(key);
        m_aAsked.insert(key);
        const char* const wanted[] = {"Continue", "Retry", "Build a new whole archive there"};
        qsizetype index = -1;
        // With Retry, Skip and Abort, the first asking answers 0 and a repeat answers 1. A first
        // asking that offers none of the wanted words falls through to Skip as well.
        if (!again) {
            for (const char* word : wanted) {
                index = request.buttons.indexOf(QLatin1String(word));
                if (index >= 0)
                    break;
            }
        }
        if (index < 0)
            index = request.buttons.indexOf(QLatin1String("Skip"));
        if (index >= 0)
            answer = int(index);
    }
    std::fprintf(stderr, "kastell: answered \"%s\"\n", request.buttons.at(answer).toLocal8Bit().constData());
    return answer;
}

int CTerminalAlerts::askOnTerminal(const CAlertRequest& request) {
    for (;;) {
        std::fprintf(stderr, "\n%s\n%s\n", request.title.toLocal8Bit().constData(),
                     request.message.toLocal8Bit().constData());
        for (qsizetype i = 0; i < request.buttons.size(); ++i)
            std::fprintf(stderr, "  %lld) %s\n", static_cast<long long>(i + 1),
                         request.buttons.at(i).toLocal8Bit().constData());
        std::fprintf(stderr, "Answer [1-%lld]: ", static_cast<long long>(request.buttons.size()));
        std::fflush(stderr);
        std::string line;
        int c;
        while ((c = std::getchar()) != EOF && c != '\n')
            line.push_back(char(c));
        // A last line without a newline is still tried as an answer. If it does not fit, the next
        // round meets the end of input at once and leaves here.
        if (c == EOF && line.empty()) {
            std::fputc('\n', stderr);
            return safeAnswer(request.buttons);
        }
        const QString answer = QString::fromLocal8Bit(line.c_str()).trimmed();
        bool number = false;
        const int index = answer.toInt(&number) - 1;
        if (number && index >= 0 && index < request.buttons.size())
            return index;
        // The first button that begins with the typed text wins: for Continue and Cancel, "c"
        // answers 0 and "ca" answers 1. An empty or unmatched line asks again.
        for (qsizetype i = 0; i < request.buttons.size(); ++i) {
            if (!answer.isEmpty() && request.buttons.at(i).startsWith(answer, Qt::CaseInsensitive))
                return int(i);
        }
    }
}
