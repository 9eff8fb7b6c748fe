// capture::Observation: removes an observer of a device, session or output when reset or destroyed.
#pragma once

#include "platform/media/Observation.h"

namespace capture {

using Observation = media::Observation;

}  // namespace capture
