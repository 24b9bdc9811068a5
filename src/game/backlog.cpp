/*
 * Creates the backlog list on first use and afterwards deletes the entries it owns.
 */
#include "game/backlog.h"

#include "game/globals.h"

void ClearBacklogList()
{
    if (!BacklogList) {
        BacklogList = std::make_unique<std::vector<BacklogEntry*>>();
        return;
    }
    for (BacklogEntry* entry : *BacklogList)
        delete entry;
    BacklogList->clear();
}
