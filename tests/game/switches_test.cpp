/*
 * Checks how the start-up settles its global settings from the program path, the ini file and the
 * command line. Most tests write a morun.ini into a temporary folder, run the passes through
 * StartUp and compare a snapshot of the globals with the expected values. The globals outlive a
 * test, so they are reset around each one and between table rows.
 */
#include "game/globals.h"
#include "game/settings.h"
#include "game_test_support.h"

#include "platform/command_line.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The expected values below are written by position, so the field order matters: {0, 1, 0, 0, 2,
// 0, ...} means windowed, sound on and debug level 2. Sound is the one switch that starts at 1,
// and -s turns it to 0.
struct Switches {
    int32_t fullScreen, soundEnabled, noMmxBlit, forceArchives, debugLevel, driverChooser;
    std::u16string programDirectory;

    bool operator==(const Switches&) const = default;
};

// GoogleTest prints both sides of a failed EXPECT_EQ through this operator.
std::ostream& operator<<(std::ostream& out, const Switches& s)
{
    return out << "{FullScreen " << s.fullScreen << " SoundEnabled " << s.soundEnabled << " NoMmxBlit "
               << s.noMmxBlit << " ForceArchives " << s.forceArchives << " DebugLevel " << s.debugLevel
               << " DriverChooserRequested " << s.driverChooser << " ProgramDirectory '"
               << Utf16ToUtf8(s.programDirectory) << "'}";
}

Switches Current()
{
    return {GameSettings.FullScreen, SoundEnabled, NoMmxBlit, ForceArchives, DebugLevel, DriverChooserRequested,
        ProgramDirectory};
}

class SwitchesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGameGlobals();
        IniPath = m_dir.File16("morun.ini");
    }
    void TearDown() override { ResetGameGlobals(); }

    // The start-up's order: program path, ini (which appends "Options"), then the switches.
    void StartUp(const std::u16string& commandLine)
    {
        // The buffer must be filled before ReadIniSettings, which appends to it. The last pass
        // then reads the buffer and not the argument, or switches from Options would be lost.
        CommandLineBuffer = commandLine;
        ParseProgramPath(commandLine.c_str());
        ReadIniSettings();
        ParseCommandLine(CommandLineBuffer.c_str());
    }

    TempDir m_dir;
};

struct SwitchCase {
    const char* label;
    std::u16string commandLine;
    std::string ini;  // the morun section's lines
    Switches expected;
};

TEST_F(SwitchesTest, CommandLineGivesSwitches)
{
    const std::u16string longFolder = u"/" + std::u16string(200, u'l') + u"/" + std::u16string(200, u'm') + u"/";
    std::u16string manyIgnored;
    // An ignored switch 60 times puts 180 units ahead of the final -s, which must still be seen.
    for (int i = 0; i < 60; ++i)
        manyIgnored += u" -e";
    // Rows with -w also set FullScreen=1 in the ini, because full screen starts at 0 and the
    // switch would otherwise show no effect.
    const SwitchCase cases[] = {
        {"program alone", u"/opt/game/morun", "", {0, 1, 0, 0, 0, 0, u"/opt/game/"}},
        {"every switch", u"/opt/game/morun -a -m -s -w -d --SELDRIVER", "FullScreen=1\n",
         {0, 0, 1, 1, 1, 1, u"/opt/game/"}},
        {"full screen from the ini", u"/opt/game/morun", "FullScreen=1\n", {1, 1, 0, 0, 0, 0, u"/opt/game/"}},
        {"-window acts as -w", u"/opt/game/morun -window", "FullScreen=1\n", {0, 1, 0, 0, 0, 0, u"/opt/game/"}},
        {"capital switches", u"/g/morun -A -M -S -W", "FullScreen=1\n", {0, 0, 1, 1, 0, 0, u"/g/"}},
        {"-D2 is level 2", u"/g/morun -D2", "", {0, 1, 0, 0, 2, 0, u"/g/"}},
        {"-d3 is level 1", u"/g/morun -d3", "", {0, 1, 0, 0, 1, 0, u"/g/"}},
        {"-debug is level 1", u"/g/morun -debug", "", {0, 1, 0, 0, 1, 0, u"/g/"}},
        {"the last -d wins", u"/g/morun -d2 -d", "", {0, 1, 0, 0, 1, 0, u"/g/"}},
        {"--seldriver in small letters does nothing", u"/g/morun --seldriver", "", {0, 1, 0, 0, 0, 0, u"/g/"}},
        {"--SELDRIVER with more after it does nothing", u"/g/morun --SELDRIVERX --SEL", "",
         {0, 1, 0, 0, 0, 0, u"/g/"}},
        {"ignored switches", u"/g/morun -e -i -o -x -1 - -- -éa", "FullScreen=1\n", {1, 1, 0, 0, 0, 0, u"/g/"}},
        {"switches before the program", u"-a /g/morun", "", {0, 1, 0, 1, 0, 0, u"/g/"}},
        {"a later path is ignored", u"/g/morun /other/place/file -s", "", {0, 0, 0, 0, 0, 0, u"/g/"}},
        {"quoted program path with a blank", u"\"/opt/my game/morun\" -a", "",
         {0, 1, 0, 1, 0, 0, u"/opt/my game/"}},
        {"a bare program name has no folder", u"morun", "", {0, 1, 0, 0, 0, 0, u""}},
        {"a relative program path", u"./morun -m", "", {0, 1, 1, 0, 0, 0, u"./"}},
        {"Options from the ini", u"/g/morun", "Options=-s -d2\n", {0, 0, 0, 0, 2, 0, u"/g/"}},
        {"-w in Options beats the ini's full screen", u"/g/morun", "FullScreen=1\nOptions=-w\n",
         {0, 1, 0, 0, 0, 0, u"/g/"}},
        {"a path in Options does not replace the program's", u"/g/morun", "Options=/else/where -a\n",
         {0, 1, 0, 1, 0, 0, u"/g/"}},
        {"Options of blanks only", u"/g/morun", "Options=   \n", {0, 1, 0, 0, 0, 0, u"/g/"}},
        {"a long command line is read to its end", u"/g/morun" + manyIgnored + u" -s", "Options=-a\n",
         {0, 0, 0, 1, 0, 0, u"/g/"}},
        {"a long program folder", longFolder + u"morun -d", "", {0, 1, 0, 0, 1, 0, longFolder}},
    };
    // SetUp runs once for the whole table, so each row resets the globals and writes its own ini.
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.label);
        ResetGameGlobals();
        IniPath = m_dir.File16("morun.ini");
        m_dir.Write("morun.ini", "[morun]\n" + c.ini);
        StartUp(c.commandLine);
        EXPECT_EQ(Current(), c.expected);
    }
}

TEST_F(SwitchesTest, OptionsAreAppendedToTheCommandLine)
{
    // The line has 8 + 300 + 2 = 310 units before the options are appended.
    std::u16string line = u"/g/morun" + std::u16string(300, u' ') + u"-m";
    m_dir.Write("morun.ini", "[morun]\nOptions=-s -a\n");
    StartUp(line);
    // Nothing is cut, however long the line.
    EXPECT_EQ(CommandLineBuffer, line + u" -s -a");
    EXPECT_EQ(Current(), (Switches{0, 0, 1, 1, 0, 0, u"/g/"}));

    // An empty Options must add nothing, not even the separating blank.
    ResetGameGlobals();
    IniPath = m_dir.File16("morun.ini");
    m_dir.Write("morun.ini", "[morun]\nOptions=\n");
    StartUp(u"/g/morun -d");
    EXPECT_EQ(CommandLineBuffer, u"/g/morun -d");
}

TEST_F(SwitchesTest, ResponseFilesAreRead)
{
    // The file mixes both line endings and a quoted switch, and a second file is named from
    // Options. The -w in quotes must still turn off the ini's full screen.
    m_dir.Write("switches.rsp", "-a\r\n-d2\n\"-w\"\n");
    m_dir.Write("more.rsp", "-s\n");
    m_dir.Write("morun.ini", "[morun]\nFullScreen=1\nOptions=@" + (m_dir.Path() / "more.rsp").string() + "\n");
    StartUp(m_dir.Expand(u"/g/morun @$D/switches.rsp -m"));
    EXPECT_EQ(Current(), (Switches{0, 0, 1, 1, 2, 0, u"/g/"}));
}

TEST_F(SwitchesTest, CommandLineFromProcessArguments)
{
    // The folder contains a blank, so BuildCommandLine has to keep the first argument together.
    // Split at the blank, the folder would come out as /usr/games/.
    const char* argv[] = {"/usr/games/morun trial/morun", "-w", "-d2"};
    m_dir.Write("morun.ini", "[morun]\nFullScreen=1\n");
    StartUp(BuildCommandLine(3, argv));
    EXPECT_EQ(Current(), (Switches{0, 1, 0, 0, 2, 0, u"/usr/games/morun trial/"}));
}

TEST_F(SwitchesTest, DebugLevelStartsAtZeroForEachPass)
{
    // A level left from before must not survive a command line without -d.
    DebugLevel = 2;
    ParseCommandLine(u"/g/morun -a");
    EXPECT_EQ(DebugLevel, 0);
    // The first pass changes nothing but the folder.
    ParseProgramPath(u"-d -s -a /h/morun -w");
    EXPECT_EQ(ProgramDirectory, u"/h/");
    // ParseProgramPath passed over a -s, yet the sound stays on: it skips switches to find the
    // path, and ParseCommandLine is what applies them.
    EXPECT_EQ(SoundEnabled, 1);
}

} // namespace
