#pragma once
#include <QtGlobal>

namespace platform {

// Lets one window message through the message filter of an elevated window.
bool allowWindowMessage(quintptr windowId, unsigned int message);

} // namespace platform
