// Whole stories run headless through the real frame: a script, "iv.txt", pictures and sounds
// generated into folder archives, a virtual clock that also renders the offline sound device,
// and an input timeline keyed by frame or by a condition of the screen.
#pragma once

#include "../frame/frame_fixture.h"

#include "dxdraw/pictures/picture_writer.h"
#include "game/backlog.h"
#include "game/common_data.h"
#include "game/stage/message_window.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage.h"
#include "game/stage_state.h"
#include "game/story/page_wait.h"
#include "game/story/story_commands.h"
#include "lib/archive.h"
#include "ogg_fixture.h"
#include "platform/debug.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "script/interpreter.h"
#include "script/variables.h"
#include "sound/sound.h"
#include "support/temp_dir.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace storytest {

using frametest::FrameFixture;

// Colours of the generated pictures, 0xRRGGBB.
constexpr uint32_t ColourBG1 = 0x2040C0;
constexpr uint32_t ColourBG2Overlay = 0xC02020;
constexpr uint32_t ColourBG2 = 0x20A040;
constexpr uint32_t ColourSelBg = 0x604020;
constexpr uint32_t ColourIcon = 0xFF00FF;
constexpr uint32_t ColourChoiceFrame = 0x404040;
constexpr uint32_t ColourTurnA = 0xA0A000;
constexpr uint32_t ColourTurnHover = 0x00A0A0;

// The pump of a story test: each frame advances the clock, renders the sound of that time and
// plays the timeline: events at a frame, then the first waiting step once its condition holds.
class StoryPump : public FramePump {
public:
    explicit StoryPump(VirtualClock& clock) : clock_(clock) {}

    void BeginFrame() override { NextFrame(); }
    void WaitForEvents() override { NextFrame(); }

    void At(int atFrame, std::function<void()> event) { timeline_[atFrame].push_back(std::move(event)); }
    // Steps run one after the other: each when its condition first holds after the one before.
    void When(std::function<bool()> condition, std::function<void()> action, std::string name = {})
    {
        steps_.push_back({std::move(condition), std::move(action), std::move(name)});
    }
    size_t PendingSteps() const { return steps_.size(); }
    std::string NextStepName() const { return steps_.empty() ? "" : steps_.front().name; }

    int frame = 0;
    uint32_t frameMs = 16;
    int frameLimit = 4000;
    bool renderSound = false;

private:
    struct Step {
        std::function<bool()> condition;
        std::function<void()> action;
        std::string name;
    };
    void NextFrame();

    VirtualClock& clock_;
    std::map<int, std::vector<std::function<void()>>> timeline_;
    std::deque<Step> steps_;
};

class StoryTest : public FrameFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The settings, names and lists every story starts with (again after a test reset them).
    void ApplyStorySettings();
    // Compiles and runs the story from its start; the run's result.
    int RunStory(const std::u16string& script, const std::string& iv = {});

    // Pictures and sounds of the archives.
    void WritePicture(const std::string& name, uint32_t width, uint32_t height, uint32_t colour);
    void WriteSound(const std::string& name, uint32_t frames);

    // Timeline helpers: a click (press, release two frames later) at a place.
    void ClickNow(int x, int y, int button = 0);
    void KeyNow(uint8_t scanCode, bool down);
    // Clicks to go on whenever the click-wait icon shows, count times.
    void ClickAtPageWaits(int count);
    void ClickWhen(std::function<bool()> condition, int x, int y, std::string name = {});

    // The presented picture's pixel as 0xRRGGBB.
    uint32_t ScreenPixel(int x, int y) const;
    bool IconShown() const { return ScreenPixel(764, 572) == ColourIcon; }
    // The message view's opaque pixels.
    int TextInk() const;
    void SaveScreen(const std::string& path) const;

    std::vector<SoundCall> Plays() const;
    std::u16string DebugText() const;

    StoryPump story{clock};
    TempDir data;
    std::unique_ptr<ScriptStateGroup_App> group;
    DxDraw::DxSurface32* system = nullptr;
    std::vector<SoundCall> soundCalls;
    std::unique_ptr<DebugCapture> debug;
    bool soundUp = false;
};

}  // namespace storytest
