/*
 * Wraps small rectangle, file and sound chores in plain functions that keep no state of their own.
 */
#include "game/frame/game_helpers.h"

#include "platform/file.h"
#include "sound/sound.h"

void MoveRect(RECT* rect, int x, int y)
{
    const int32_t width = rect->right - rect->left;
    const int32_t height = rect->bottom - rect->top;
    *rect = RECT{x, y, x + width, y + height};
}

int FileExists(const char16_t* path)
{
    // Folders are ruled out first because some platforms let one be opened for reading.
    if (!path || DirectoryExists(path))
        return 0;
    PlatformFile file;
    return file.Open(path, FileAccess::Read) ? 1 : 0;
}

void StopAllSoundChannels()
{
    for (int channel = 0; channel < SoundChannelCount; ++channel)
        SoundStopChannel(channel);
}

int32_t VolumeToAttenuation(int level) { return SoundVolumeToAttenuation(level); }
