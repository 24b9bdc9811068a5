// What the game layer throws to leave or restart a run, and the reading state a run keeps.
#pragma once

#include <cstdint>

struct ScriptException {
    enum : int32_t {
        BackToTitle = 0, // Run takes the snapshot and returns 1
        LoadSlot = 1,    // Run takes the snapshot and returns 2
        StepBack = 2,    // Run restores the snapshot and starts the current page again
        RetypeLine = 3,  // caught by the message line; reaching Run it ends the run with 0
    };

    int32_t m_code { 0 };
};

// The page whose page break the running page began after; 0 before the first.
extern uint32_t CurrentPage;
// While a scene is replayed, PST and PJP do nothing.
extern bool SceneReplayMode;
