// media::detail::openPulseAudioOutput: a sound output on the desktop's sound server (PulseAudio's
// simple API, also served by PipeWire); nullptr when no server answers.
#pragma once

#include <memory>

#include "platform/media/AudioOutput.h"

namespace media::detail {

std::unique_ptr<AudioOutput> openPulseAudioOutput();

}  // namespace media::detail
