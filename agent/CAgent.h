#pragma once
// What the login agent does between its start and its end, apart from the
// timer: recognising the running application, starting it hidden, and one
// schedule check.
#include <QString>

class CAgent {
public:
    // The identifier of the application the agent starts: the one its
    // bundle (m_sAppFullPath) names, else the application identifier. A
    // copy of the application under another identifier (a test's) is
    // another application.
    static QString applicationIdentifier();
    // True when the application holds its lock in this session, or a
    // process of this user runs from a bundle whose Info dictionary names
    // applicationIdentifier().
    static bool isKastellLaunched();
    // Starts the application's executable inside m_sAppFullPath with the one
    // argument "-hide", detached and without a shell.
    static bool launchKastell();
    // One check: false when the agent is to quit. When nothing is due, tells
    // the overdue backups (at most once a day each).
    static bool processLoop();
    // Seconds between checks while the event loop runs (10), and between
    // tests while the application runs before it (20). VK_AGENT_TICK_MS and
    // VK_AGENT_WAIT_MS override them for tests.
    static int tickMilliseconds();
    static int waitMilliseconds();
};
