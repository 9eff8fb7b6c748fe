#include "camera/core/ZOVVideoRecordingState.h"

ZOVVideoRecordingTransition ZOVVideoRecordingTransitionFor(ZOVVideoCaptureStatus status,
                                                           ZOVVideoRecordingEvent event) {
    using Event = ZOVVideoRecordingEvent;
    using Action = ZOVVideoRecordingAction;
    ZOVVideoRecordingTransition ignored{status, false, Action::None, std::nullopt, std::nullopt};
    auto to = [](ZOVVideoCaptureStatus next, std::optional<bool> idleTimerDisabled = std::nullopt,
                 std::optional<bool> shutterEnabled = std::nullopt, Action action = Action::None) {
        return ZOVVideoRecordingTransition{next, true, action, idleTimerDisabled, shutterEnabled};
    };
    switch (status) {
        case ZOVVideoCaptureStatusIdle:
            switch (event) {
                // The shutter stays usable while the start is tried: a press then is the stop, which the
                // camera keeps until the start has succeeded (or drops when it fails).
                case Event::ShutterPressed:
                    return to(status, std::nullopt, std::nullopt, Action::StartRecording);
                case Event::StartSucceeded:
                    return to(ZOVVideoCaptureStatusStartRequested, true, true);
                case Event::StartFailed:
                    return to(status, false, true);
                default:
                    return ignored;
            }
        case ZOVVideoCaptureStatusStartRequested:
            switch (event) {
                case Event::FirstFrameWritten:
                    return to(ZOVVideoCaptureStatusRecording);
                case Event::FirstFrameFailed:
                    return to(ZOVVideoCaptureStatusIdle, false, true, Action::CancelWriter);
                case Event::Abort:
                    return to(ZOVVideoCaptureStatusFinishing, false, std::nullopt, Action::CancelWriter);
                // A stop pressed before the first frame is kept: that frame starts the movie and the one
                // after it ends it.
                case Event::ShutterPressed:
                    return to(status, std::nullopt, false, Action::StopRecording);
                case Event::StopRequested:
                    return to(ZOVVideoCaptureStatusStopRequested, false, false);
                default:
                    return ignored;
            }
        case ZOVVideoCaptureStatusRecording:
            switch (event) {
                case Event::ShutterPressed:
                    return to(status, std::nullopt, false, Action::StopRecording);
                case Event::StopRequested:
                    return to(ZOVVideoCaptureStatusStopRequested, false, false);
                case Event::Abort:
                    return to(ZOVVideoCaptureStatusFinishing, false, std::nullopt, Action::CancelWriter);
                default:
                    return ignored;
            }
        case ZOVVideoCaptureStatusStopRequested:
            switch (event) {
                // Stopped before its first frame: the first frame is still written (the movie is that
                // frame), or the recording ends without a movie when writing cannot start.
                case Event::FirstFrameWritten:
                    return to(status);
                case Event::FirstFrameFailed:
                    return to(ZOVVideoCaptureStatusIdle, false, true, Action::CancelWriter);
                case Event::FrameAfterStop:
                    return to(ZOVVideoCaptureStatusFinishing);
                case Event::Abort:
                    return to(ZOVVideoCaptureStatusFinishing, false, std::nullopt, Action::CancelWriter);
                default:
                    return ignored;
            }
        case ZOVVideoCaptureStatusFinishing:
            switch (event) {
                case Event::WritingEnded:
                    return to(ZOVVideoCaptureStatusIdle, false, true);
                // A movie being finished is the user's recording: an abort (closing the camera) lets it
                // finish and be stored instead of throwing it away.
                default:
                    return ignored;
            }
    }
    return ignored;
}

const char* ZOVVideoRecordingEventName(ZOVVideoRecordingEvent event) {
    switch (event) {
        case ZOVVideoRecordingEvent::ShutterPressed:
            return "shutter pressed";
        case ZOVVideoRecordingEvent::StartSucceeded:
            return "start succeeded";
        case ZOVVideoRecordingEvent::StartFailed:
            return "start failed";
        case ZOVVideoRecordingEvent::FirstFrameWritten:
            return "first frame written";
        case ZOVVideoRecordingEvent::FirstFrameFailed:
            return "first frame failed";
        case ZOVVideoRecordingEvent::StopRequested:
            return "stop requested";
        case ZOVVideoRecordingEvent::FrameAfterStop:
            return "frame after stop";
        case ZOVVideoRecordingEvent::Abort:
            return "abort";
        case ZOVVideoRecordingEvent::WritingEnded:
            return "writing ended";
    }
    return "?";
}
