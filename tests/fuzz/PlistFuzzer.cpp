// libFuzzer target: arbitrary bytes read as an XML property list, the form
// of the XML info files and of the preferences. A read may succeed or
// fail; it must never crash, hang, leak or read out of bounds, and what it
// reads must write out and read back the same. Build with the "fuzz"
// preset; run with scripts/fuzz.sh.
#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/CBackup.h"
#include "core/CPropertyList.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray xml = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariant root;
    QString error;
    if (!CPropertyList::fromXml(xml, root, &error))
        return 0;
    // What the writer makes of a value read (unless it refuses it as a
    // whole) reads back, and writes out to the same bytes again.
    QByteArray written;
    if (CPropertyList::toXml(root, written, &error)) {
        QVariant again;
        QByteArray rewritten;
        if (!CPropertyList::fromXml(written, again, &error) || !CPropertyList::toXml(again, rewritten, &error) ||
            rewritten != written) {
            std::fprintf(stderr, "round trip failed: %s\n", error.toLocal8Bit().constData());
            std::abort();
        }
    }
    // An info file's dictionary, as the loaders take it.
    if (root.typeId() == QMetaType::QVariantMap) {
        CObjPointer<CBackup> backup(new CBackup(QStringLiteral("Fuzz")));
        backup->loadFromDict(root.toMap());
        CObjPointer<CBackup> agent(new CBackup(QStringLiteral("Fuzz")));
        agent->loadDefinitionFromDict(root.toMap());
    }
    return 0;
}
