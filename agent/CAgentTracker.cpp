/*
 * Ties the agent's life to CAgent::processLoop: the timer repeats while it answers true, and the
 * first false stops it and ends the event loop.
 */
#include "agent/CAgentTracker.h"

#include <QCoreApplication>

#include "agent/CAgent.h"

CAgentTracker::CAgentTracker(int tickMilliseconds, QObject* parent) : QObject(parent) {
    m_timer.setInterval(tickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &CAgentTracker::timeEvent);
}

void CAgentTracker::applicationDidFinishLaunching() {
    m_timer.start();
}

void CAgentTracker::timeEvent() {
    if (CAgent::processLoop())
        return;
    m_timer.stop();
    QCoreApplication::quit();
}
