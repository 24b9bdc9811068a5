/*
 * Runs whole scripts through the real frame with a clock, sound output and data folder that belong
 * to the test. SetUp writes the pictures and sounds, opens them as archives and starts sound on an
 * offline device; RunStory then compiles a text and runs it to its end. While it runs,
 * StoryPump::NextFrame moves time on, fires the events due and carries out the queued steps, so a
 * test has to queue its clicks and checks before it calls RunStory. Much of the state is in the
 * game's globals, which ApplyStorySettings sets to a known start.
 */
#include "story_fixture.h"

#include "platform/audio/audio_device.h"

#include <fstream>

namespace storytest {

namespace {

// The sound files and the device share this rate, so a length in samples is also a playing time:
// SoundRate * 4 lasts four seconds.
constexpr int SoundRate = 22050;

// A solid RGB picture as PNG.
std::string SolidPng(uint32_t width, uint32_t height, uint32_t colour)
{
    // Three bytes a pixel, without alpha. The cast makes the product a size_t before it can
    // overflow 32 bits.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = uint8_t(colour >> 16);
        rgb[i + 1] = uint8_t(colour >> 8);
        rgb[i + 2] = uint8_t(colour);
    }
    return picture_writer::WritePngPixels(width, height, rgb, false, 1);
}

// The SYSTEM picture: every cell the story draws from in a colour of its own.
DxDraw::DxSurface32* MakeSystemImage()
{
    // The caller owns the surface; StoryTest::TearDown releases it.
    auto* image = new DxDraw::DxSurface32;
    image->Create(800, 808);
    // The ground goes in first, since the cells are painted over it.
    image->Fill(nullptr, 0x101010, 255);
    const RECT frame{0, 40, 800, 240};
    image->Fill(&frame, 0x303060, 255);
    const RECT choices{72, 240, 656, 364};
    image->Fill(&choices, ColourChoiceFrame, 255);
    for (int i = 0; i < 5; ++i) {
        // Five cells of 24 rows each, from y 288 to 408, where the icon's cell starts. Their
        // colours go from 0x40C000 to 0x40C040 in steps of 0x10.
        const RECT button{752, 288 + 24 * i, 800, 312 + 24 * i};
        image->Fill(&button, 0x40C000 + uint32_t(i) * 0x10, 255);
    }
    const RECT icon{752, 408, 776, 432};
    image->Fill(&icon, ColourIcon, 255);
    return image;
}

}  // namespace

// Called once a frame while a script runs. The order is fixed: clock, sound, events of this frame,
// then at most one step, so a step sees what the events have just done.
void StoryPump::NextFrame()
{
    // A script that waits for input nobody queued would run for ever. The exception ends it and
    // names the step that was still waiting.
    if (++frame > frameLimit)
        throw std::runtime_error("the frame limit was reached; next step: " + NextStepName() + "; lines typed: " +
                                 std::to_string(BacklogList ? BacklogList->size() : 0) + "; page " +
                                 std::to_string(CurrentPage));
    clock_.Advance(frameMs);
    if (renderSound && SoundDevice()) {
        // Renders as much sound as the frame lasts, in stereo. At 10 ms that is 22050 * 10 / 1000
        // = 220 sample pairs, the fraction being cut, or 440 values.
        std::vector<int16_t> out(size_t(SoundRate) * frameMs / 1000 * 2);
        SoundDevice()->Render(out.data(), uint32_t(out.size() / 2));
        SoundLock();
        SoundPumpStreams();
        SoundUnlock();
    }
    auto it = timeline_.find(frame);
    if (it != timeline_.end()) {
        // The events are moved out and their entry erased before they run, because an event may
        // schedule others and change the map.
        auto events = std::move(it->second);
        timeline_.erase(it);
        for (auto& event : events)
            event();
    }
    // Steps run strictly in order: the condition of the second isn't asked before the first has
    // acted, and then not until the next frame.
    if (!steps_.empty() && steps_.front().condition()) {
        Step step = std::move(steps_.front());
        // Taken off the queue before it acts, so that the action can queue further steps.
        steps_.pop_front();
        if (getenv("STORY_TRACE"))
            fprintf(stderr, "frame %d: %s\n", frame, step.name.c_str());
        step.action();
    }
}

void StoryTest::SetUp()
{
    FrameFixture::SetUp();
    // Set after the base's SetUp, so that the story's pump is the one in place when a script runs.
    SetFramePump(&story);
    debug = std::make_unique<DebugCapture>();
    ApplyStorySettings();

    system = MakeSystemImage();
    SystemImage = system;
    WritePicture("script/BG10000", 800, 600, ColourBG1);
    WritePicture("script/BG20000", 800, 600, ColourBG2);
    WritePicture("script/select/selbg", 800, 600, ColourSelBg);
    WritePicture("script/turnbg", 800, 600, 0x000060);
    for (const char* name : {"A", "B", "C", "D"}) {
        WritePicture(std::string("script/select/SEL_") + name + "_0", 170, 300, ColourTurnA);
        WritePicture(std::string("script/select/SEL_") + name + "_1", 170, 300, ColourTurnHover);
    }
    for (const char* name : {"AB", "CD"}) {
        WritePicture(std::string("script/select/SEL_") + name + "_0", 356, 300, ColourTurnA);
        WritePicture(std::string("script/select/SEL_") + name + "_1", 356, 300, ColourTurnHover);
    }
    WriteSound("sound/bgm/BGM01.ogg", SoundRate * 4);
    WriteSound("sound/se/RAIN.ogg", SoundRate);
    WriteSound("sound/voice/VA001.ogg", SoundRate * 3 / 2);
    std::filesystem::create_directories(data.Path() / "script");
    std::filesystem::create_directories(data.Path() / "sound");
    // Opened after the files above have been written and both folders are sure to exist.
    ScriptArchive = OpenDirArchive(data.File16("script").c_str());
    SoundArchive = OpenDirArchive(data.File16("sound").c_str());

    SoundSetManualPump(true);
    // The manual pump and the offline device have to be chosen before SoundInit, which starts
    // sound with them. NextFrame then does the rendering.
    SoundSetDeviceFactory([](uint32_t rate) { return AudioDevice::NewOffline(rate); });
    SoundConfig config{1, SoundRate, 2, 16, 2, 0, 0};
    soundUp = SoundInit(nullptr, &config) == 0;
    story.renderSound = true;
    SetSoundCallObserver([this](const SoundCall& call) { soundCalls.push_back(call); });
}

// Sets the globals a story starts from. SetUp calls it, and tests call it again between two runs
// to drop the stage, variables, backlog and modes that the run before left.
void StoryTest::ApplyStorySettings()
{
    MainWindow = window.handle;
    SkipFrame = 1;
    const std::u16string face = u"ＭＳ ゴシック";
    std::copy(face.begin(), face.end(), GameSettings.FontName);
    GameSettings.BaseColor[0] = GameSettings.BaseColor[1] = GameSettings.BaseColor[2] = 255;
    GameSettings.BaseColor[3] = 255;
    GameSettings.EnableBgm = GameSettings.EnableSe = GameSettings.EnableVoice = 1;
    GameSettings.BgmVolume = GameSettings.SeVolume = GameSettings.VoiceVolume = 100;
    SetMessageSpeed(2);
    SetAutoWait(3);
    const std::u16string family = u"山田", given = u"太郎";
    std::copy(family.begin(), family.end(), CommonData.familyName);
    std::copy(given.begin(), given.end(), CommonData.givenName);
    ClearBacklogList();
    AlbumList = std::make_unique<std::vector<std::u16string>>();
    ClearStageState();
    LiveVariables.Clear();
    VariableSnapshot.Clear();
    SkipMode = AutoMode = PageShown = 0;
    CurrentPage = 0;
}

void StoryTest::TearDown()
{
    // The observer holds this object, so it goes before the shutdown below makes further sound
    // calls.
    SetSoundCallObserver({});
    group.reset();
    CurrentScriptGroup = nullptr;
    // Sound is shut down before the archive that its files come from is released.
    SoundExit();
    SoundSetDeviceFactory({});
    SoundSetManualPump(false);
    // Either archive may be null if SetUp did not get as far as opening it.
    if (ScriptArchive)
        ScriptArchive->Release();
    if (SoundArchive)
        SoundArchive->Release();
    ScriptArchive = SoundArchive = nullptr;
    SystemImage = nullptr;
    system->Release();
    ClearBacklogList();
    BacklogList.reset();
    AlbumList.reset();
    ClearStageState();
    LiveVariables.Clear();
    VariableSnapshot.Clear();
    debug.reset();
    FrameFixture::TearDown();
}

// Returns when the script ends or a request such as back to title stops it; until then the pump
// does all the work. An empty iv gets a default table with the names R0 to R19.
int StoryTest::RunStory(const std::u16string& script, const std::string& iv)
{
    group = std::make_unique<ScriptStateGroup_App>();
    // Compile takes bytes in code page 932, not UTF-16, so the length passed on is that of the
    // converted text.
    const std::string bytes = Utf16ToCp932(script);
    group->Compile(bytes.data(), bytes.size(), u"_start.txt");
    std::string table = iv;
    if (table.empty())
        for (int i = 0; i < 20; ++i)
            table += "R" + std::to_string(i) + "\n";
    group->LoadIVTables(table.data(), table.size(), u"iv.txt");
    CurrentScriptGroup = group.get();
    return group->Run(TextScript::ScriptStateGroup::FromStart);
}

void StoryTest::WritePicture(const std::string& name, uint32_t width, uint32_t height, uint32_t colour)
{
    data.Write(name + ".png", SolidPng(width, height, colour));
}

void StoryTest::WriteSound(const std::string& name, uint32_t frames)
{
    data.Write(name, oggfix::EncodeOgg(oggfix::TestSignal(1, SoundRate, frames), 1, SoundRate));
}

// Meant for steps and events, as it presses in the current frame. The release comes two frames
// later from the timeline, with the button copied because this call has long returned.
void StoryTest::ClickNow(int x, int y, int button)
{
    MoveCursor(x, y);
    InputButtonEvent(button, true);
    story.At(story.frame + 2, [button] { InputButtonEvent(button, false); });
}

void StoryTest::KeyNow(uint8_t scanCode, bool down) { InputKeyEvent(scanCode, down); }

void StoryTest::ClickWhen(std::function<bool()> condition, int x, int y, std::string name)
{
    // A press while the last click's button is still down would be no press.
    story.When([condition = std::move(condition)] { return !(InputState.held & InputMouseButtons) && condition(); },
               [this, x, y] { ClickNow(x, y); }, std::move(name));
}

void StoryTest::ClickAtPageWaits(int count)
{
    // Queues two steps a page, so a count of 2 gives gone, wait, gone, wait. The first of them
    // passes at once if no icon is up yet.
    for (int i = 0; i < count; ++i) {
        // The icon of the page just left stays on screen for a frame or two.
        story.When([this] { return !IconShown(); }, [] {}, "icon gone " + std::to_string(i));
        ClickWhen([this] { return IconShown(); }, 400, 300, "page wait " + std::to_string(i));
    }
}

uint32_t StoryTest::ScreenPixel(int x, int y) const
{
    DxDraw::DxSurface32* back = screen->BackBuffer();
    if (!back)
        return 0xFFFFFFFFu;
    const uint8_t* p = back->PixelAddress(x, y);
    // The bytes lie in the order blue, green, red and are put together as 0xRRGGBB, the form of
    // the colour constants.
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

int StoryTest::TextInk() const
{
    // Before the message window exists there is no text, which counts as 0.
    if (!GameMessageWindow)
        return 0;
    DxDraw::DxSurface32* view = GameMessageWindow->view;
    int n = 0;
    for (int y = 0; y < view->GetHeight(); ++y)
        for (int x = 0; x < view->GetWidth(); ++x)
            n += view->PixelAddress(x, y)[3] != 255;
    return n;
}

void StoryTest::SaveScreen(const std::string& path) const
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const uint32_t c = ScreenPixel(x, y);
            rgb.push_back(uint8_t(c >> 16));
            rgb.push_back(uint8_t(c >> 8));
            rgb.push_back(uint8_t(c));
        }
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(path, std::ios::binary) << picture_writer::WritePngPixels(800, 600, rgb, false);
}

// Picks the Play calls from all the sound calls since SetUp, in the order they were made.
std::vector<SoundCall> StoryTest::Plays() const
{
    std::vector<SoundCall> out;
    for (const SoundCall& call : soundCalls)
        if (call.kind == SoundCall::Play)
            out.push_back(call);
    return out;
}

std::u16string StoryTest::DebugText() const { return debug->Text(); }

}  // namespace storytest
