#include "platform/messagefilter.h"

namespace platform {

// Nothing to do here: the program runs unprivileged, so no filter stands
// between it and the drops and messages of other programs.
bool allowWindowMessage(quintptr, unsigned int)
{
    return true;
}

} // namespace platform
