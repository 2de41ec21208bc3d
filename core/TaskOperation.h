#pragma once
// The kind of one tar task. The tar driver records it with each queued task
// and hands it to the log parser and to the completion step, which act on a
// task's output by its kind. Values are fixed: they are part of the task
// records and of the log parser's contract.

enum TaskOperation : int {
    opNone = 0,             // no task (the queue is empty, or the task was stopped)
    opBuild = 1,            // building an archive: verbose long lines
    opRetrieve = 2,         // listing an archive into the tree: verbose long lines
    opRestore = 3,          // extracting: member names only
    opBuildRsrcFork = 4,    // archiving the staged resource forks: member names only
    opRestoreRsrcFork = 5,  // extracting the staged resource forks: member names only
};
