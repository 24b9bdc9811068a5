// The data the first frames need, read on a thread of its own while Qt starts, the window opens
// and the devices start: the game run's three sources, the "SYSTEM" picture, the brand logo's
// picture and the font list. That thread shows nothing and writes nothing: what fails there, or
// would have shown a box, is left out, and the code that needs it does it again in its place,
// so every error and box comes where and when it always did.
#pragma once

#include <string>
#include <vector>

class IArchive;
namespace DxDraw {
class DxSurface32;
}

struct GameSources {
    std::u16string dataFolder;  // "./" or "../data/", as the game run names it
    IArchive* system = nullptr;
    IArchive* script = nullptr;
    IArchive* sound = nullptr;
};

// Starts reading what needs no setting: the system archive and its "SYSTEM" picture, found from
// programFolder (absolute, ending in a separator; nothing starts for any other) as the game run
// will find them once that folder is the current one.
void StartReadAhead(const std::u16string& programFolder);
// Goes on, once the settings are read, with the script and sound sources (forceArchives is the
// -a switch) and the brand logo's picture, and reads the font list on a thread of its own (Qt's
// application object is made here when there is none). A program folder other than the one
// started with drops the reading.
void ContinueReadAhead(const std::u16string& programFolder, bool forceArchives);

// Waits for the sources. True when all three opened: the caller owns them from then on. False
// when any did not (or nothing was read ahead): the caller opens them itself, and no picture
// read ahead is handed out.
bool TakeReadAheadSources(GameSources* sources);

// Waits for the picture read ahead from that archive under that name (LoadScriptImage's name)
// and hands it over (the caller owns it), or null: none was read, it failed, or it is not that
// archive's. Each picture is asked for once.
DxDraw::DxSurface32* TakeReadAheadPicture(IArchive* archive, const char16_t* name);

// Waits for the font list read ahead and hands it over; false when there is none.
bool TakeReadAheadFonts(std::vector<std::u16string>* fonts);

// Stops the reading, waits for the thread and releases whatever was not taken.
void DropReadAhead();
