/*
 * Runs three modal dialogs: display and text settings, sound settings, and the hero's name. The
 * two settings dialogs edit a local copy of GameSettings, and a result of 1 makes the Show
 * function compare copy and live record, announce or apply the differences and then store the copy
 * whole. Sound trackbars also change the playing levels at once, so leaving that dialog any other
 * way has to set the stored levels again. The name dialog has no copy and writes both names into
 * CommonData itself when OK is accepted.
 */
#include "game/dialogs/settings_dialogs.h"

#include "game/common_data.h"
#include "game/dialogs/dialog_common.h"
#include "game/globals.h"
#include "game/stage_state.h"
#include "platform/qt/font.h"
#include "platform/qt/window.h"

#include <algorithm>
#include <cstring>

// Points at a local of the running Show function, so it is non-null only while the system or sound
// dialog is open and must not be kept beyond that.
GameSettingsRecord* OpenSettingsCopy = nullptr;
// May be null, in which case a changed colour is stored without a redraw.
// RedrawMessageWindowInColour has the matching signature.
void (*SetMessageWindowColour)(const uint8_t colour[4]) = nullptr;
// May be null; the sound dialog then still edits and stores settings, but nothing is heard.
SoundSettingsOutput* SoundSettingsSink = nullptr;

namespace {

// Red, green, blue, alpha, in the order of the four colour trackbars. With the inverted sliders
// these values stand at positions 223, 223, 15 and 95.
constexpr uint8_t DefaultColour[4] = {32, 32, 240, 160};
constexpr const char16_t* FallbackFont = u"ＭＳ 明朝";

using K = ControlKind;

// Keeps the copy's pointer in the global while the dialog runs.
struct OpenCopy {
    explicit OpenCopy(GameSettingsRecord* copy) { OpenSettingsCopy = copy; }
    // Runs at the end of the inner block in the Show functions, so the pointer is null again
    // before results are applied.
    ~OpenCopy() { OpenSettingsCopy = nullptr; }
};

void CentreTopmost(Dialog& d)
{
    d.CentreOnParent();
    d.SetTopmost(true);
}

} // namespace

// Built once on first use and shared by later calls. ControlGroupStart on the first radio of each
// pair keeps screen mode and display speed separate choices.
const DialogTemplate& SystemSettingsTemplate()
{
    static const DialogTemplate t{
        SystemSettingsDialogId, u"システム設定", 310, 171,
        {
            {IDC_STATIC, K::GroupBox, u"スクリーンモード", 9, 10, 58, 48},
            {IDC_SCREEN_WINDOW, K::Radio, u"ウィンドウ", 13, 22, 51, 11, ControlGroupStart},
            {IDC_SCREEN_FULL, K::Radio, u"全画面", 13, 34, 51, 11},
            {IDC_STATIC, K::GroupBox, u"グラフィック表示", 9, 71, 58, 48},
            {IDC_SPEED_NORMAL, K::Radio, u"通常", 14, 84, 47, 15, ControlGroupStart},
            {IDC_SPEED_FAST, K::Radio, u"高速", 14, 96, 44, 15},
            {IDC_STATIC, K::GroupBox, u"テキスト背景", 72, 10, 130, 109},
            {IDC_COLOUR_RED, K::TrackbarVertical, u"", 78, 20, 19, 78},
            {IDC_COLOUR_GREEN, K::TrackbarVertical, u"", 99, 20, 19, 78},
            {IDC_COLOUR_BLUE, K::TrackbarVertical, u"", 120, 20, 19, 78},
            {IDC_COLOUR_ALPHA, K::TrackbarVertical, u"", 139, 20, 19, 78},
            {IDC_STATIC, K::Label, u"R", 85, 99, 0, 0},
            {IDC_STATIC, K::Label, u"G", 106, 99, 0, 0},
            {IDC_STATIC, K::Label, u"B", 127, 99, 0, 0},
            {IDC_STATIC, K::Label, u"透過", 141, 99, 0, 0},
            {IDC_COLOUR_SWATCH, K::BitmapStatic, u"", 167, 29, 27, 63, ControlBorder},
            {IDC_COLOUR_DEFAULT, K::Button, u"Default", 167, 97, 26, 13},
            {IDC_STATIC, K::GroupBox, u"テキスト表示", 206, 10, 96, 109},
            {IDC_STATIC, K::Label, u"フォント指定", 210, 27, 0, 0},
            {IDC_FONT_LIST, K::ComboBox, u"", 210, 39, 83, 69},
            {IDC_TEXT_SKIP1, K::CheckBox, u"未読でスキップ等を止める", 210, 85, 87, 11},
            {IDC_TEXT_SKIP2, K::CheckBox, u"選択時にスキップ等を解除", 210, 99, 87, 12},
            {IDC_OK, K::DefaultButton, u"OK", 229, 125, 50, 31},
        }};
    return t;
}

const DialogTemplate& SoundSettingsTemplate()
{
    // Each switch pair is a group of its own, inside its own group box.
    static const DialogTemplate t{
        SoundSettingsDialogId, u"サウンド設定", 257, 145,
        {
            {IDC_STATIC, K::GroupBox, u"ボイス", 7, 2, 58, 54},
            {IDC_STATIC, K::GroupBox, u"ＢＧＭ", 7, 62, 58, 54},
            {IDC_STATIC, K::GroupBox, u"効果音", 71, 2, 58, 54},
            {IDC_STATIC, K::GroupBox, u"ボリューム", 133, 2, 117, 104},
            {IDC_VOICE_ON, K::Radio, u"あり", 11, 21, 40, 12, ControlGroupStart},
            {IDC_VOICE_OFF, K::Radio, u"なし", 11, 37, 40, 12},
            {IDC_BGM_ON, K::Radio, u"あり", 11, 81, 40, 12, ControlGroupStart},
            {IDC_BGM_OFF, K::Radio, u"なし", 11, 97, 40, 12},
            {IDC_SE_ON, K::Radio, u"あり", 75, 22, 40, 12, ControlGroupStart},
            {IDC_SE_OFF, K::Radio, u"なし", 75, 38, 40, 12},
            {IDC_STATIC, K::Label, u"-", 174, 15, 0, 0},
            {IDC_STATIC, K::Label, u"+", 236, 15, 0, 0},
            {IDC_STATIC, K::Label, u"全体音量", 143, 31, 0, 0},
            {IDC_STATIC, K::Label, u"BGM", 143, 49, 0, 0},
            {IDC_VOLUME_MAIN, K::TrackbarHorizontal, u"", 171, 26, 75, 16},
            {IDC_VOLUME_BGM, K::TrackbarHorizontal, u"", 171, 45, 75, 16},
            {IDC_VOLUME_VOICE, K::TrackbarHorizontal, u"", 171, 66, 75, 16},
            {IDC_VOLUME_SE, K::TrackbarHorizontal, u"", 171, 85, 75, 16},
            {IDC_VOICE_TEST, K::Button, u"ボイス", 138, 67, 33, 14},
            {IDC_SE_TEST, K::Button, u"効果音", 138, 87, 33, 14},
            {IDC_OK, K::DefaultButton, u"OK", 200, 116, 50, 22},
        }};
    return t;
}

const DialogTemplate& HeroNameTemplate()
{
    static const DialogTemplate t{
        HeroNameDialogId, u"主人公名変更", 187, 93,
        {
            {IDC_STATIC, K::Label, u"主人公の名前を入力してください", 45, 19, 0, 0},
            {IDC_STATIC, K::Label, u"姓", 30, 34, 0, 0},
            {IDC_STATIC, K::Label, u"名", 98, 34, 0, 0},
            {IDC_FAMILY_NAME, K::Edit, u"", 28, 46, 60, 14},
            {IDC_GIVEN_NAME, K::Edit, u"", 97, 46, 60, 14},
            {IDC_OK, K::DefaultButton, u"OK", 32, 72, 50, 14},
            {IDC_CANCEL, K::Button, u"ｷｬﾝｾﾙ", 103, 72, 50, 14},
        }};
    return t;
}

// Turns a volume of 0 to 100 into an output level, truncating at each division. 50 gives 127, or
// 12 with tenth; with tenth, 1 to 3 percent already come out as 0, since 3 gives 7 and 7 / 10 is
// 0. A disabled channel is 0 at any volume.
int ChannelLevel(int percent, bool enabled, bool tenth)
{
    if (!enabled)
        return 0;
    int level = percent * 255 / 100;
    return tenth ? level / 10 : level;
}

// The overall volume has no switch and no tenth: 100 gives 255.
int MasterLevel(int percent) { return percent * 255 / 100; }

// Gives the new colour value for a scroll of a vertical trackbar. Position 0 is at the top, but
// the top should mean the strongest colour, so value and position are mirrored: position 55 means
// 200, and moving up adds. Steps stop at the ends: page up from 250 gives 255, not 266. Codes not
// listed leave the value as it is.
int ColourAfterScroll(int v, int code, int position)
{
    switch (code) {
    case TB_LINEUP: return std::min(v + 1, 255);
    case TB_LINEDOWN: return std::max(v - 1, 0);
    case TB_PAGEUP: return std::min(v + 16, 255);
    case TB_PAGEDOWN: return std::max(v - 16, 0);
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK: return 255 - position;
    case TB_TOP: return 255;
    case TB_BOTTOM: return 0;
    default: return v;
    }
}

// The horizontal counterpart, without mirroring: the position is the volume itself, so "up" codes
// move left and lower it. Page up from 5 gives 0, page down from 95 gives 100.
int VolumeAfterScroll(int v, int code, int position)
{
    switch (code) {
    case TB_LINEUP: return std::max(v - 1, 0);
    case TB_LINEDOWN: return std::min(v + 1, 100);
    case TB_PAGEUP: return std::max(v - 10, 0);
    case TB_PAGEDOWN: return std::min(v + 10, 100);
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK: return position;
    case TB_TOP: return 0;
    case TB_BOTTOM: return 100;
    default: return v;
    }
}

// The system settings.

namespace {

// Colours go into the copy as the sliders move, while the radios, check boxes and font are read
// only on OK. Nothing here touches GameSettings; ShowSystemSettingsDialog does that afterwards.
class SystemSettingsDialog : public DialogHandler {
public:
    explicit SystemSettingsDialog(GameSettingsRecord& copy) : m_copy(copy) {}

    void OnInitDialog(Dialog& d) override
    {
        CentreTopmost(d);
        d.Check(m_copy.FullScreen ? IDC_SCREEN_FULL : IDC_SCREEN_WINDOW, true);
        d.Check(m_copy.DisplaySpeed ? IDC_SPEED_FAST : IDC_SPEED_NORMAL, true);
        d.Check(IDC_TEXT_SKIP1, m_copy.TextSkip1 != 0);
        d.Check(IDC_TEXT_SKIP2, m_copy.TextSkip2 != 0);
        // The loop counts on the four trackbar ids being consecutive in the byte order of
        // BaseColor; OnScroll and the Default button use the same offset.
        for (int i = 0; i < 4; ++i) {
            d.SetRange(IDC_COLOUR_RED + i, 0, 255);
            d.SetPageSize(IDC_COLOUR_RED + i, 16);
            // Mirrored to match ColourAfterScroll, which turns the position back with 255 -
            // position.
            d.SetPos(IDC_COLOUR_RED + i, 255 - m_copy.BaseColor[i]);
        }
        PaintSwatch(d);
        if (FontList)
            for (const auto& name : *FontList)
                d.AddString(IDC_FONT_LIST, name);
        // When the stored face cannot be found, the fallback is tried; if that is not listed
        // either, the list stays without a selection made here, which OK handles.
        if (!SelectFace(d, FontNameOf(GameSettings)))
            SelectFace(d, FallbackFont);
    }

    void OnScroll(Dialog& d, int id, int code, int position) override
    {
        if (id < IDC_COLOUR_RED || id > IDC_COLOUR_ALPHA)
            return;
        uint8_t& v = m_copy.BaseColor[id - IDC_COLOUR_RED];
        // The cast loses nothing while positions stay in the 0 to 255 range set at start, as the
        // stepped results are clamped to it too.
        v = uint8_t(ColourAfterScroll(v, code, position));
        PaintSwatch(d);
    }

    void OnCommand(Dialog& d, int id, int) override
    {
        switch (id) {
        case IDC_COLOUR_DEFAULT:
            std::memcpy(m_copy.BaseColor, DefaultColour, 4);
            // The sliders have to be moved by hand here, because this change does not come from a
            // scroll.
            for (int i = 0; i < 4; ++i)
                d.SetPos(IDC_COLOUR_RED + i, 255 - DefaultColour[i]);
            PaintSwatch(d);
            break;
        case IDC_OK: {
            m_copy.FullScreen = d.IsChecked(IDC_SCREEN_WINDOW) ? 0 : 1;
            m_copy.DisplaySpeed = d.IsChecked(IDC_SPEED_NORMAL) ? 0 : 1;
            m_copy.TextSkip1 = d.IsChecked(IDC_TEXT_SKIP1) ? 1 : 0;
            m_copy.TextSkip2 = d.IsChecked(IDC_TEXT_SKIP2) ? 1 : 0;
            int sel = d.CurSel(IDC_FONT_LIST);
            // With no row selected the fallback face is taken.
            std::u16string font = sel >= 0 ? d.ItemText(IDC_FONT_LIST, sel) : std::u16string(FallbackFont);
            // The family a stored face name is drawn with keeps that name: nothing changed.
            if (Platform::ResolveFaceName(FontNameOf(m_copy)) == font)
                font = FontNameOf(m_copy);
            // When the row still stands for the stored face, this writes the stored name back
            // rather than the family name, so that merely pressing OK does not replace a face name
            // with the family drawn for it.
            CopyToField(m_copy.FontName, std::size(m_copy.FontName), font);
            d.SetBitmap(IDC_COLOUR_SWATCH, DialogBitmap{});
            d.End(1);
            break;
        }
        case IDC_CANCEL:
            d.SetBitmap(IDC_COLOUR_SWATCH, DialogBitmap{});
            d.End(-1);
            break;
        default: break;
        }
    }

private:
    // The search is bounded by the field, so a name that fills it without a terminator is still
    // read no further than its end.
    static std::u16string FontNameOf(const GameSettingsRecord& record)
    {
        const char16_t* name = record.FontName;
        return std::u16string(name, std::find(name, name + std::size(record.FontName), u'\0'));
    }

    // Selects the face's row; the list names families, so a face the game names (the Japanese
    // system faces) is also found as the family it is drawn with.
    static bool SelectFace(Dialog& d, const std::u16string& face)
    {
        if (d.SelectString(IDC_FONT_LIST, -1, face) >= 0)
            return true;
        const std::u16string family = Platform::ResolveFaceName(face);
        // The second search runs only when the resolved family differs, as the same name has just
        // failed.
        return family != face && d.SelectString(IDC_FONT_LIST, -1, family) >= 0;
    }

    void PaintSwatch(Dialog& d)
    {
        // Shows the colour without its alpha byte, so the fourth slider leaves the swatch alike.
        // The default colour is packed as 0x2020F0.
        const uint8_t* c = m_copy.BaseColor;
        d.SetBitmap(IDC_COLOUR_SWATCH, FilledBitmap(d.ClientSize(IDC_COLOUR_SWATCH), uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]));
    }

    GameSettingsRecord& m_copy;
};

} // namespace

void ShowSystemSettingsDialog()
{
    // Takes the screen mode from the window itself before copying. The change is later made by a
    // toggle command, which goes the right way only if the stored mode is the actual one.
    if (MainWindow && IsWindow(MainWindow))
        GameSettings.FullScreen = IsWindowFullScreen(MainWindow) ? 1 : 0;
    GameSettingsRecord copy = GameSettings;
    SystemSettingsDialog handler(copy);
    int result;
    {
        OpenCopy open(&copy);
        result = DialogBoxParamW(SystemSettingsTemplate(), MainWindow, handler);
    }
    if (result != 1)
        return;
    // Only a difference sends the command, since a toggle sent for an unchanged mode would switch
    // it.
    if (copy.FullScreen != GameSettings.FullScreen && MainWindow)
        SendMessageW(MainWindow, WM_COMMAND, FullScreenToggleCommand, 0);
    // Flags are added with OR, so changes already waiting there are kept.
    if (copy.DisplaySpeed != GameSettings.DisplaySpeed)
        SettingsChangeFlags |= SettingsChangedDisplaySpeed;
    if (copy.TextSkip1 != GameSettings.TextSkip1)
        SettingsChangeFlags |= SettingsChangedTextSkip1;
    if (copy.TextSkip2 != GameSettings.TextSkip2)
        SettingsChangeFlags |= SettingsChangedTextSkip2;
    // GameSettings still holds the old colour at this point, so the new one is passed as an
    // argument.
    if (std::memcmp(copy.BaseColor, GameSettings.BaseColor, 4) != 0 && SetMessageWindowColour)
        SetMessageWindowColour(copy.BaseColor);
    if (std::memcmp(copy.FontName, GameSettings.FontName, sizeof copy.FontName) != 0)
        SettingsChangeFlags |= SettingsChangedFontName;
    // Must come last: each comparison above needs the old values.
    GameSettings = copy;
}

// The sound settings.

namespace {

// The order has to follow the trackbar ids from IDC_VOLUME_MAIN to IDC_VOLUME_SE, because OnScroll
// casts the id offset to this type.
enum class Volume { Main, Bgm, Voice, Se };

// Sets what plays now from a volume, muted channels staying silent.
void ApplyLevel(Volume which, int percent, const GameSettingsRecord& switches)
{
    SoundSettingsOutput* out = SoundSettingsSink;
    if (!out)
        return;
    // Background music is channel 0, effects are 1 and 2, voices 3. Music and effects use a tenth
    // of the scale, so 100 percent gives them 25 where voices get 255. The switches record decides
    // the muting and need not be the one the volume came from.
    switch (which) {
    case Volume::Main: out->SetMasterLevel(MasterLevel(percent)); break;
    case Volume::Bgm: out->SetChannelLevel(0, ChannelLevel(percent, switches.EnableBgm, true)); break;
    case Volume::Voice: out->SetChannelLevel(3, ChannelLevel(percent, switches.EnableVoice, false)); break;
    case Volume::Se:
        out->SetChannelLevel(1, ChannelLevel(percent, switches.EnableSe, true));
        out->SetChannelLevel(2, ChannelLevel(percent, switches.EnableSe, true));
        break;
    }
}

// Volumes go into the copy and to the output while a slider moves; the on/off radios are read only
// on OK.
class SoundSettingsDialog : public DialogHandler {
public:
    explicit SoundSettingsDialog(GameSettingsRecord& copy) : m_copy(copy) {}

    void OnInitDialog(Dialog& d) override
    {
        CentreTopmost(d);
        d.Check(m_copy.EnableVoice ? IDC_VOICE_ON : IDC_VOICE_OFF, true);
        d.Check(m_copy.EnableBgm ? IDC_BGM_ON : IDC_BGM_OFF, true);
        d.Check(m_copy.EnableSe ? IDC_SE_ON : IDC_SE_OFF, true);
        for (int id = IDC_VOLUME_MAIN; id <= IDC_VOLUME_SE; ++id) {
            d.SetRange(id, 0, 100);
            d.SetPageSize(id, 10);
            d.SetPos(id, *VolumeOf(id));
        }
    }

    void OnScroll(Dialog&, int id, int code, int position) override
    {
        if (id < IDC_VOLUME_MAIN || id > IDC_VOLUME_SE)
            return;
        uint8_t& v = *VolumeOf(id);
        v = uint8_t(VolumeAfterScroll(v, code, position));
        // Muting follows the live switches, so a radio changed in the dialog has no effect on what
        // is heard until OK.
        ApplyLevel(Volume(id - IDC_VOLUME_MAIN), v, GameSettings);
    }

    void OnCommand(Dialog& d, int id, int) override
    {
        SoundSettingsOutput* out = SoundSettingsSink;
        switch (id) {
        case IDC_VOICE_TEST:
            if (out) {
                // The test plays even with voices off, and stays audible: the player asked for it.
                uint8_t enabled = GameSettings.EnableVoice;
                // The live switch is on only for the duration of the call and is put back straight
                // after, so a later cancel finds the player's own setting.
                GameSettings.EnableVoice = 1;
                out->PlayVoiceTest(GameSettings.VoiceVolume * 255 / 100);
                GameSettings.EnableVoice = enabled;
                // Uses the slider's current volume from the copy, which may differ from the stored
                // one given to the call above, and passes enabled as true so that the test is not
                // muted.
                out->SetChannelLevel(3, ChannelLevel(m_copy.VoiceVolume, true, false));
            }
            break;
        case IDC_SE_TEST:
            if (out) {
                // A looping effect holds channel 1.
                int channel = StageRecordKind(StageSe1) == 2 ? 2 : 1;
                out->PlayEffectTest(channel);
                // Enabled is passed as true here too. A cancel later sets both effect channels
                // back according to the stored switch.
                out->SetChannelLevel(channel, ChannelLevel(m_copy.SeVolume, true, true));
            }
            break;
        case IDC_OK:
            m_copy.EnableVoice = d.IsChecked(IDC_VOICE_ON) ? 1 : 0;
            m_copy.EnableBgm = d.IsChecked(IDC_BGM_ON) ? 1 : 0;
            m_copy.EnableSe = d.IsChecked(IDC_SE_ON) ? 1 : 0;
            d.End(1);
            break;
        case IDC_CANCEL: d.End(-1); break;
        default: break;
        }
    }

private:
    uint8_t* VolumeOf(int id)
    {
        switch (id) {
        case IDC_VOLUME_MAIN: return &m_copy.MainVolume;
        case IDC_VOLUME_BGM: return &m_copy.BgmVolume;
        case IDC_VOLUME_VOICE: return &m_copy.VoiceVolume;
        default: return &m_copy.SeVolume;
        }
    }

    GameSettingsRecord& m_copy;
};

} // namespace

void ShowSoundSettings()
{
    GameSettingsRecord copy = GameSettings;
    SoundSettingsDialog handler(copy);
    int result;
    {
        OpenCopy open(&copy);
        result = DialogBoxParamW(SoundSettingsTemplate(), MainWindow, handler);
    }
    SoundSettingsOutput* out = SoundSettingsSink;
    GameSettingsRecord& live = GameSettings;
    // Any result but 1 drops the copy, so the record needs no repair, only the levels already sent
    // to the output.
    if (result != 1) {
        // Undo what the trackbars changed.
        ApplyLevel(Volume::Main, live.MainVolume, live);
        ApplyLevel(Volume::Bgm, live.BgmVolume, live);
        ApplyLevel(Volume::Voice, live.VoiceVolume, live);
        ApplyLevel(Volume::Se, live.SeVolume, live);
        return;
    }
    // Each switch is stored in the live record before its Apply call, which receives no argument
    // telling it the new state. The volumes in the live record are still the old ones here.
    if (copy.EnableVoice != live.EnableVoice) {
        live.EnableVoice = copy.EnableVoice;
        if (out)
            out->ApplyVoiceVolume();
    }
    if (copy.EnableBgm != live.EnableBgm) {
        live.EnableBgm = copy.EnableBgm;
        if (out)
            out->ApplyBgmVolume();
    }
    if (copy.EnableSe != live.EnableSe) {
        live.EnableSe = copy.EnableSe;
        if (out)
            out->ApplySeVolume();
    }
    // Runs after the switches so that a changed volume has the last word on its channel. The copy
    // supplies the switches as well, so a channel just turned off stays at 0.
    if (copy.MainVolume != live.MainVolume)
        ApplyLevel(Volume::Main, copy.MainVolume, copy);
    if (copy.BgmVolume != live.BgmVolume)
        ApplyLevel(Volume::Bgm, copy.BgmVolume, copy);
    if (copy.VoiceVolume != live.VoiceVolume)
        ApplyLevel(Volume::Voice, copy.VoiceVolume, copy);
    if (copy.SeVolume != live.SeVolume)
        ApplyLevel(Volume::Se, copy.SeVolume, copy);
    live = copy;
}

// The hero's name.

namespace {

constexpr size_t NameCapacity = std::size(CommonData.familyName);

// Searches the first 63 units only, so a field without a terminator yields at most 63 units and
// the last one is never taken as text.
std::u16string StoredName(const char16_t (&field)[64])
{
    return std::u16string(field, std::find(field, field + NameCapacity - 1, u'\0'));
}

// Works on CommonData directly: both names are stored together on OK, or neither is.
class HeroNameDialog : public DialogHandler {
public:
    void OnInitDialog(Dialog& d) override
    {
        CentreTopmost(d);
        d.LimitText(IDC_FAMILY_NAME, 8);
        d.LimitText(IDC_GIVEN_NAME, 8);
        d.SetText(IDC_FAMILY_NAME, StoredName(CommonData.familyName));
        d.SetText(IDC_GIVEN_NAME, StoredName(CommonData.givenName));
    }

    void OnCommand(Dialog& d, int id, int) override
    {
        if (id == IDC_OK) {
            std::u16string family = d.Text(IDC_FAMILY_NAME), given = d.Text(IDC_GIVEN_NAME);
            // An empty name makes OK do nothing: the dialog stays open and the stored names
            // remain.
            if (family.empty() || given.empty())
                return;
            CopyToField(CommonData.familyName, NameCapacity, family);
            CopyToField(CommonData.givenName, NameCapacity, given);
            d.End(1);
        } else if (id == IDC_CANCEL) {
            d.End(-1);
        }
    }
};

} // namespace

// Gives 1 once the names are stored and -1 on cancel; the caller has nothing left to copy.
int ShowHeroNameDialog()
{
    HeroNameDialog handler;
    return DialogBoxParamW(HeroNameTemplate(), MainWindow, handler);
}
