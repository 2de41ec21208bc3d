#pragma once
// What a view layer keeps for one item of the tree (the contents browser's
// IBackupItem). The core never makes one: a view makes it the first time it
// shows the item and hands it to the item, which holds one counted reference
// from then on. When the item is destroyed it detaches its wrapper before
// letting go of it, so a view that still holds the wrapper finds no item
// behind it instead of a destroyed one.
#include "core/CObjPointer.h"

class IItemViewWrapper : public CRefCounter {
public:
    virtual ~IItemViewWrapper() = default;
    // The item behind the wrapper is going away.
    virtual void detachItem() = 0;
};
