#include "texts.h"

namespace demo {

// One message a page: every message line clears the window. A text operand (SEL, CLM) takes
// every following line that begins with a double-byte character, so a command comes next. A line that begins with 【 (a
// speaker) starts on the window's first row, any other on its second; rows hold 24 full-width
// characters. Jump targets stand right after a blank line, so that they begin a page.
const char* const StartScript = R"(// Tovelmarne 体験版　デモシナリオ
// 雨の日の商店街から始まる、短いお話。

.WAV BGM01
.PST RAIN = 1
.GRP BG10000
.S1B RAIN
　六月の終わり。夕暮れの商店街に、
　雨の音が静かに響いている。
　傘を持たずに家を出たのは、失敗だった。

.CLM 「ここから雨宿りの場面」
.GRP BG12030
　軒先から空を見上げる。
　雨は、しばらく止みそうにない。

.CHR A030101
@A001
【朱音】
「#2くん？　こんなところで雨宿り？」

.CHR A030102
@A002
【朱音】
「傘、忘れたんだ。ふふ、#2くんらしいね」

【#2】
「らしいって何だよ。朝は晴れてたんだ」

.CHL B000101
.S2A DOOR
@B001
【葵】
「先輩たち、傘ならここにありますよ！」

.CHL B000103
@B002
【葵】
「……あ、でも一本しかないです」

.CHL B000102
@A003
【朱音】
「ねえ、雨が止むまでどうしよっか？」
.SEL L_CAFE 「喫茶店で雨宿りする」
.SEL L_RUN 「傘を借りて走って帰る」
.SEL L_WAIT 「このまま軒先で待つ」

.LAB L_CAFE
.PST A010 = 1
.PST LIKE_A + 2
【#2】
「喫茶店に入ろう。温かいものでも飲もう」

.CHR A030101
@A004
【朱音】
「賛成！　葵ちゃんも、ほら行こう？」
.JMP L_MERGE

.LAB L_RUN
.PST C010 = 1
【#2】
「傘を借りて、走って帰るよ。ありがとな」

.CHL B000102
@B003
【葵】
「えっ、一本だけですよ？　先輩ってば！」
.JMP L_MERGE

.LAB L_WAIT
.PST LIKE_A + 1
【#2】
「もう少し待とう。通り雨かもしれない」

@A005
【朱音】
「じゃあ、わたしも一緒に待ってあげる」
.JMP L_MERGE

.LAB L_MERGE
.S1M
.GRP BG12000
.S2A THUNDER
.FLS 2
.GRP BG12000
　遠くで雷が鳴った。
　夕立は、夜遅くまで降り続いた。

.TOF
.WAV 00
.GRP BLACK

.LAB PRSK
.PST REPR = 1
.WAV BGM01
.GRP BG20000
.S1A CHIME
　翌日の放課後。
　チャイムが鳴り終わると、
　教室は急に静かになった。

.GRP BG20100
【#2】
「さて、今日はどこへ行こうか」

.LAB TURN1
.PST TURN = 0
.SSL 1

.LAB R_NONE
.GRP BG10000
　あてもなく歩いているうちに、
　空がまた曇ってきた。
.JMP IVG_LOW

.LAB R_A
.PST LIKE_A + 1
.CHR A010101
@A009
【朱音】
「あ、#2くん！　廊下は走っちゃだめだよ」

.CHR A010102
@A011
【朱音】
「……ねえ、今日は一緒に帰らない？」
.JMP SCENE01

.LAB R_B
.CHR B020101
.S2B WIND
@B004
【葵】
「先輩！　屋上、風が気持ちいいですよ」
.RJP SKY1
.RJP SKY2
.RJP SKY3

.LAB SKY1
.CHR B020102
@B005
【葵】
「雲の形、ソフトクリームみたいです」
.JMP R_B_END

.LAB SKY2
.CHR B020102
@B006
【葵】
「あの雲、なんだか先輩に似てますね」
.JMP R_B_END

.LAB SKY3
.CHR B020103
@B007
【葵】
「……あ、またひと雨来そうです」
.JMP R_B_END

.LAB R_B_END
.S2M
.CHL A000101
@A012
【朱音】
「あ、二人ともここにいた！　一緒に帰ろう？」
.JMP SCENE01

.LAB R_C
.GRP BG10030
　商店街をぶらぶらと歩く。
　どの店も、いつも通りの顔をしている。
.JMP IVG_LOW

.LAB R_C2
.GRP BG10030
.S2A DOOR
　商店街をぶらぶらと歩く。
　昨日の喫茶店から、コーヒーの香りがした。
.JMP IVG_LOW

.LAB R_D
.GRP BG30000
.S2B WIND
　河川敷に寝転んで、
　流れる雲をぼんやりと眺めた。

.S2M
.JMP IVG_LOW

.LAB R_AB
.CHR A010101
.CHL B000101
@A010
【朱音】
「#2くん！　葵ちゃんと三人で帰ろうよ」
.PST LIKE_A + 1
.JMP SCENE01

.LAB R_CD
.GRP BG30000
　街をひとまわりしてから、
　川沿いの道へ向かった。
.JMP IVG_LOW

.LAB SCENE01
.SFS SCENE01
.TOF
.WAV BGM02
.S1B RAIN
.GRP EV10000
　帰り道、また雨が降り出した。
　でも今日は、傘がある。

.PJP C010 = 1 SC01_RAN
@A006
【朱音】
「ねえ、入れてよ。昨日は、
　雨宿りに付き合ってあげたでしょ？」
.JMP SC01_BOW

.LAB SC01_RAN
@A013
【朱音】
「ねえ、入れてよ。昨日は葵ちゃんの傘で
　ひとりだけ先に帰っちゃったんだから」

.LAB SC01_BOW
.S1M
.GRP EV11000
@A007
【朱音】
「見て、#2くん！　虹が出てる！」
.SED

.PST POINT = 7
.IVG POINT

.LAB IVG_TWO
.WAV BGM01
.GRP BG30000
　雨上がりの川沿いを、並んで歩いた。
　水たまりに、夕焼けが映っている。

.CHL A000101
@A014
【朱音】
「送ってくれてありがとう。また明日ね！」

.WAV 00
.END1

.LAB IVG_LOW
.WAV BGM01
.GRP BG30000
.S2B WIND
　川沿いの道を、ひとりで歩いて帰る。
　明日も晴れるといいな、と思った。

.S2M
.WAV 00
.END1

.LAB SCENE02
.SFS SCENE02
.WAV BGM02
.GRP EV2000000
　高台から見る夕焼けの街は、
　雨に洗われてきらきらと輝いていた。

.GRP EV2000001
@A008
【朱音】
「また明日も、一緒に帰ろうね。約束！」
.SED

.END
)";

// Twenty jump lines (the values 0 to 19), then the judge records.
const char* const IvTables = R"(R_NONE    // 0
R_A       // 1 the corridor
R_B       // 2 the rooftop
R_C       // 3 the shopping street
R_D       // 4 the riverside
R_AB      // 5 the school building
R_CD      // 6 the town
IVG_TWO   // 7 home together
R_NONE    // 8
R_NONE    // 9
R_NONE    // 10
R_NONE    // 11
R_NONE    // 12
R_NONE    // 13
R_NONE    // 14
R_NONE    // 15
R_NONE    // 16
R_NONE    // 17
R_NONE    // 18
R_NONE    // 19

// The ending with Akane when she likes the hero well enough.
#7
SCENE02
LIKE_A >= 2

// The street again after a rainy evening in the cafe.
#3
R_C2
RAIN == 1
A010 == 1
)";

// Coordinates: the title menu's first button (TitleMenuX, TitleMenuY of pictures.h); the album
// and replay pages are 800x680 pictures whose rows 600-640 hold the buttons' normal looks and
// 640-680 their looks under the mouse.
const char* const ConfigXml = R"(<?xml version="1.0" encoding="Shift_JIS"?>
<config>
  <system>
    <name first="相沢" last="悠斗"/>
    <title menu="440,304"/>
    <ending credit="2"/>
    <bgm mode="title" name="TITLE"/>
    <bgm mode="cgmode" name="ALBUM"/>
    <chr>
      <pos name="A" x="150"/>
      <pos name="*" x="250"/>
    </chr>
    <chl>
      <pos name="B" x="430"/>
      <pos name="*" x="430"/>
    </chl>
    <backlog>
      <face chr="A" number="0"/>
      <face chr="B" number="1"/>
    </backlog>
  </system>
  <cgalbum width="140" height="105" thumbsize="140,105"
           exit="620,520,120,40,0,600,0,640" prev="60,520,120,40,120,600,120,640" next="200,520,120,40,240,600,240,640">
    <page>
      <cg pos="90,160" flag="EV1">EV10000,EV11000</cg>
      <cg pos="330,160" flag="EV2">EV2000000,EV2000001</cg>
      <cg pos="570,160" flag="BG1">BG10000,BG12030</cg>
    </page>
    <page>
      <cg pos="90,160" flag="BG2">BG20000,BG20100</cg>
      <cg pos="330,160" flag="BG3">BG30000</cg>
    </page>
  </cgalbum>
  <sceneplay width="140" height="105" thumbsize="140,105"
             exit="620,520,120,40,0,600,0,640" prev="60,520,120,40,120,600,120,640" next="200,520,120,40,240,600,240,640">
    <page>
      <cg pos="170,200" flag="SCENE01"/>
      <cg pos="490,200" flag="SCENE02"/>
    </page>
  </sceneplay>
</config>
)";

} // namespace demo
