#pragma once
// How a task ended, as a value. The status line that ends a build, a
// restore, a listing, a resource-fork task or a burn says it in words, in
// the user's language; whatever acts on the end (the command line's exit
// status, the desktop notification of a hidden window) reads this value,
// never the words.
struct CTaskOutcome {
    enum Operation {
        opBuild,
        opRestore,
        opListing,
        opStoreRsrcFork,    // the companion archive of a build's resource forks
        opRestoreRsrcFork,  // the companion archive of a restore
        opBurn,             // the whole burn job, every disc of it
        opStoppedTask,      // a tar task that was stopped: its end does not tell which one it was
    };
    enum Kind {
        succeeded,
        warnings,  // completed, with warnings or errors
        failed,
        terminated,  // stopped by the user (Stop, a signal, a cancelled burn)
        notStarted,  // nothing ran: the reason is on the status line
    };

    Operation operation = opStoppedTask;
    Kind kind = failed;

    friend bool operator==(const CTaskOutcome&, const CTaskOutcome&) = default;
};
