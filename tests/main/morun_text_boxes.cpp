// The game program with its message boxes written to standard error ("caption: text") and
// answered with their default button, so that a test can run it as a process and read them.
#include "game/app/app.h"
#include "platform/message_box.h"

int main(int argc, char** argv)
{
    SetMessageBoxBackend(nullptr);
    return MorunMain(argc, argv);
}
