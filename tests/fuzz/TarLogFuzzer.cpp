// libFuzzer target: arbitrary bytes as tar's output, decoded and split into
// lines as the driver does and handed to the tar log parser for one kind of
// task (the first byte chooses it), over a small tree of items that lie
// nowhere on disk. The parser must never crash, hang, leak or read out of
// bounds, whatever the lines say. Build with the "fuzz" preset; run with
// scripts/fuzz.sh.
#include <QCoreApplication>
#include <QStringDecoder>
#include <cstdint>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "engine/IBackup.h"
#include "registry/CBackupContainer.h"
#include "registry/CPlainStatus.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    // A receiver that keeps nothing and writes no session log: what the
    // parser reports goes through it as in the program, silently.
    static CPlainStatus status;
    status.setKeepHistory(false);
    registry.m_bCollectLogs = false;
    registry.m_pMainWnd = &status;
    // The seeds are the output of tar started as "tar".
    registry.setTarTool(QStringLiteral("tar"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const CBackupTaskDesc::TaskOperation kOperations[] = {
        CBackupTaskDesc::opBuild,         CBackupTaskDesc::opRetrieve,        CBackupTaskDesc::opRestore,
        CBackupTaskDesc::opBuildRsrcFork, CBackupTaskDesc::opRestoreRsrcFork, CBackupTaskDesc::opNone,
    };
    const CBackupTaskDesc::TaskOperation operation = kOperations[data[0] % 6];
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(QByteArrayView(data + 1, qsizetype(size - 1)));

    CObjPointer<CBackup> backup(new CBackup(QStringLiteral("Fuzz")));
    backup->setDestPath(QStringLiteral("/nonexistent-vk-fuzz/out"));
    CObjPointer<CBackupItem> top = backup->insertNewItem(QStringLiteral("/nonexistent-vk-fuzz/Docs"), {});
    top->setAttr(CBackupItem::attrDirectory, true);
    CObjPointer<CBackupItem> sub = top->insertNewItem(QStringLiteral("Docs/sub"), top);
    sub->setAttr(CBackupItem::attrDirectory, true);
    sub->insertNewItem(QStringLiteral("Docs/sub/a.txt"), sub);
    backup->insertNewItem(QStringLiteral("/nonexistent-vk-fuzz/App.app"), {})->setAttr(CBackupItem::attrPackage, true);

    QStringList log;
    for (const QString& line : text.split(QLatin1Char('\n')))
        log.append(unescapeBackslashedUTF8String(line));
    backup->beginTarTask(operation);
    backup->onflyTarLogProcessing(log, log.size(), true, operation);
    backup->reportProblemFiles(CBackupContainer::m_globalBackupContainer.m_pMainWnd, operation);
    (void)CBackup::problemFilesSummary(backup->problemFiles(), backup->problemFileCount(), operation, 3);
    return 0;
}
