#pragma once
// The disc layout of a burn job and its packing into discs. The source root
// ("Backup Disc") holds one folder per backup with the backup's info file
// and archives: everything that still has to be burned. For each disc the
// burn folder (also "Backup Disc", the volume name of the disc) receives
// what fits, moved out of the source root, so that the source root shrinks
// disc by disc until it is empty.
//
// Packing keeps the order of each folder: files of a folder reach the discs
// in the folder's order; a folder's info file (".bif", ".bifx") goes on the
// disc that receives its first file; once a file of a folder does not fit,
// no later file of that folder goes on this disc, but later folders may
// still fill the room left. A file fits when the running total plus its
// size stays below the limit. A file that is as large as the limit or
// larger fits no disc at all.
#include <cstdint>

#include "burn/CDRFolder.h"

class CDiscLayout {
public:
    // The name of the source root and of every burn folder: the volume name
    // of the discs.
    static constexpr const char* kDiscName = "Backup Disc";

    enum BuildResult {
        buildDone,      // the burn folder holds what goes on the next disc
        buildNothing,   // no source root, nothing left, no room, or nothing fitted
        buildTooLarge,  // the next file is larger than any disc of this limit
    };

    // Makes an empty source root; the caller fills it (one folder per
    // backup, see CBackupContainer::addArchivesToDRFolder).
    void createRootCDFolder();
    void destroyRootCDFolder() { m_pRootCDFolder.reset(); }
    void destroyBurnCDFolder() { m_pBurnCDFolder.reset(); }
    // Adds a backup's archive folder to the source root: made virtual, its
    // files movable; folders inside it stay off the discs. False (and
    // nothing added) when the folder cannot be read.
    bool addBackupFolder(const std::string& path);

    // Moves what fits below sizeLimit from source into dest, folder level
    // by folder level; totalSize is the running total of this disc and is
    // updated (a file too large for any disc is added to it, which ends
    // the packing of this disc). Answers the number of files moved.
    static uint64_t moveCDFolderContent(CDRFolder* source, CDRFolder* dest, uint64_t& totalSize, uint64_t sizeLimit);
    // Builds the burn folder of the next disc for sizeLimit bytes. A file
    // too large for the disc ends the job (buildTooLarge: the burn folder
    // and the source root are gone) when nothing but info files could go on
    // the disc before it; on buildNothing no burn folder is left.
    BuildResult buildBurnCDFolder(uint64_t sizeLimit);

    bool hasWorkLeft() const { return m_pRootCDFolder && m_pRootCDFolder->count() > 0; }
    const CDRFolderPtr& rootCDFolder() const { return m_pRootCDFolder; }
    const CDRFolderPtr& burnCDFolder() const { return m_pBurnCDFolder; }
    // Replaces the source root (a copy kept to pack a disc again with a
    // smaller limit).
    void setRootCDFolder(CDRFolderPtr root) { m_pRootCDFolder = std::move(root); }

private:
    CDRFolderPtr m_pRootCDFolder;
    CDRFolderPtr m_pBurnCDFolder;
};
