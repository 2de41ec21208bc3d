// libFuzzer target: arbitrary bytes loaded as a binary backup info file. A
// load may succeed or fail; it must never crash, hang, leak or read out of
// bounds. Build with the "fuzz" preset; run with scripts/fuzz.sh.
#include <QCoreApplication>
#include <QFile>
#include <cstdint>
#include <unistd.h>

#include "core/CBackup.h"

namespace {

QString g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // tmpfs when there is one: the load reads a real file, as it does in use.
    const QString dir = QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm") : QStringLiteral("/tmp");
    g_path = QStringLiteral("%1/vk-bif-fuzz-%2.bif").arg(dir).arg(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile file(g_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    CObjPointer<CBackup> backup(new CBackup(QStringLiteral("Fuzz")));
    backup->loadFromBinaryFile(g_path, false);
    CObjPointer<CBackup> agent(new CBackup(QStringLiteral("Fuzz")));
    agent->loadFromBinaryFile(g_path, true);
    return 0;
}
