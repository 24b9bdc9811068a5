// The sound module's process-wide pieces: the module itself (a test that started it and did
// not end it), its device maker, pumping mode, block factor, stream ids and the Ogg read hook.
#include "sound/sound.h"
#include "sound/stream_control.h"
#include "support/process_state.h"

namespace {

[[maybe_unused]] const bool kept[] = {
    teststate::KeepReset("sound module", SoundExit),
    teststate::KeepReset("sound device maker", [] { SoundSetDeviceFactory({}); }),
    teststate::KeepReset("sound pumping", [] { SoundSetManualPump(false); }),
    teststate::KeepThrough("sound block factor", SoundBlockFactor, SoundSetBlockFactor),
    teststate::KeepThrough(
        "next stream id",
        [] {
            const int32_t id = NextStreamId();
            SoundSetNextStreamId(id);
            return id;
        },
        SoundSetNextStreamId),
    teststate::KeepReset("Ogg read function", [] { CStreamControl_Ogg::SetReadFunction(nullptr); }),
};

}  // namespace
