// The numbers of the draw-tree messages, gathered so that the whole protocol stands in one place,
// and the word type of their arguments and results (wide enough for the pointers they carry).
#pragma once

#include <cstdint>

using ViewMsgArg = intptr_t;

enum ViewMsg : uint32_t {
    ViewMsg_Count = 0,               // a: int32_t* counter, raised once per view of the subtree
    ViewMsg_Attached = 1,            // to a view just added to a group
    ViewMsg_Detached = 2,            // to a view that leaves its group
    ViewMsg_Update = 0x4001,         // calls the update callback
    ViewMsg_GetTransform = 0x4002,   // a: Matrix4** to fill, b: TransformState* to fill
    ViewMsg_WorldTransform = 0x4003, // a: Matrix4*, b: TransformState*, applied root first
    ViewMsg_CollectDirty = 0x4065,   // a: the screen surface, b: DirtyRectList*
    ViewMsg_Commit = 0x4066,         // the collected rectangles become the drawn ones
    ViewMsg_Invalidate = 0x4067,     // a: dirty flags for every view below
    ViewMsg_AddDirtyRect = 0x4068,   // a: const RECT* to repaint, passed up to the screen
    ViewMsg_Paint = 0x4069,          // a: const RECT*, b: window handle
};

// Routes of ssView::SendMessage.
enum ViewRoute : int32_t {
    ViewRoute_Self = 0,       // the view's own OnMessage
    ViewRoute_Focus = 1,      // down the chain of focused children
    ViewRoute_First = 2,      // down the chain of first children
    ViewRoute_Broadcast = 3,  // the whole subtree, each group before its children
    ViewRoute_Find = 4,       // the first view, in pre-order, that answers 0
};
