#pragma once
// The questions and progress displays of a burn job. The window answers
// them with its setup dialog, message boxes and progress dialogs; kastell
// on the terminal and from its options; tests with planned answers.
class CBurnJob;
class CDiscMedium;
struct CBurnTarget;

class IBurnPanels {
public:
    enum Operation { operationErase, operationBurn };

    virtual ~IBurnPanels() = default;
    // Asks where disc number disc goes (1 for the first; a later number
    // asks for the next medium after the previous disc was burned). The
    // answer comes now or later from the event loop, as job.setupEnded
    // with the chosen target, or job.setupCancelled.
    virtual void runSetup(CBurnJob& job, int disc) = 0;
    // The medium of target holds data and can be erased: true to erase
    // it and burn.
    virtual bool confirmErase(const CBurnTarget& target, const CDiscMedium& medium) = 0;
    // An erase or a burn of disc number disc has begun; the display's
    // Cancel calls job.cancel().
    virtual void progressBegan(CBurnJob& job, Operation operation, const CBurnTarget& target, int disc) = 0;
    // percent from 0 to 100; secondsLeft -1 while unknown.
    virtual void progressChanged(double percent, int secondsLeft) = 0;
    virtual void progressEnded() = 0;
};
