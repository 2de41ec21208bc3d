#pragma once
// Hashes archives ahead of the seal check that needs them. A restore from
// the command line knows which archives it will check as soon as the
// backup's definition is read; the items take longer to load. One thread
// hashes the archives meanwhile, in the order given, and the check then
// waits only for what is left. An answer is given only for the very file
// that was hashed: the same device, inode, size, modification and change
// times before the read, after it, and when the answer is taken. Anything
// else (a file not asked for, replaced, written to, unreadable) gets no
// answer, and the caller reads the file itself.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace CArchivePrefetch {

// Starts hashing the files at paths, one after the other, on a thread of
// its own; what an earlier call started is dropped first.
void start(const QStringList& paths);
// The size and SHA-256 of the file at path, if it was started and is still
// the file hashed: waits for its hashing to end. Each answer is given once.
bool take(const QString& path, quint64& size, QByteArray& digest);
// Stops the thread and drops every answer (also done at exit).
void clear();

}  // namespace CArchivePrefetch
