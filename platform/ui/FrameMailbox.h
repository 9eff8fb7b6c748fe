// The live-picture views use the base layer's "latest frame wins" mailbox.
#pragma once

#include "platform/base/FrameMailbox.h"

namespace ui {

template <typename Frame>
using FrameMailbox = base::FrameMailbox<Frame>;

}  // namespace ui
