/*
 * Holds the one host pointer the message views share; it is borrowed, not owned.
 */
#include "dxdraw/message/message_host.h"

namespace TextScript {

namespace {
MessageHost* installedHost = nullptr;
}

void SetMessageHost(MessageHost* host) { installedHost = host; }

MessageHost* GetMessageHost() { return installedHost; }

}  // namespace TextScript
