#pragma once
// The restore list of a selection in the contents browser: what tar is told
// to extract, one element per line of its list of names ("-C" followed by
// the folder to change to, or an archive member name). Built from the rows
// the browser shows, first to last.
#include <QStringList>
#include <vector>

class CBackupItem;

class CRestoreList {
public:
    struct Row {
        CBackupItem* item = nullptr;
        bool selected = false;
    };

    // The entries of one item: nothing for an item that is not included or
    // has no path; a top-level item by its name, after "-C" and the folder
    // that holds it when restored to its place of origin; a deeper item by
    // its stored path.
    static void addBackupItemToRestoreArray(QStringList* list, const CBackupItem* item, bool useOriginPath);
    // Back to the places of origin: every selected row with its origin, and
    // for an unselected top-level folder "-C" and the folder that holds it,
    // so that the selected items below it land in the right place.
    static QStringList toOriginal(const std::vector<Row>& rows);
    // Into a folder: every selected row by its member name, no "-C".
    static QStringList toFolder(const std::vector<Row>& rows);
    // Whether a list names any member (a list of folder changes alone
    // restores nothing).
    static bool hasMemberNames(const QStringList& list);
};
