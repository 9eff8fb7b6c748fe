// The recording status of the camera and every way into and out of each status, as one table: what a
// shutter press, a start, the first frame, a stop, the frame after it, an abort and the writer's end
// do to the status, the application's idle timer and the shutter button. A status that cannot take
// an event ignores it and changes nothing, so no status is left without its way out.
#pragma once

#include <cstdint>
#include <optional>

enum ZOVVideoCaptureStatus : std::uint64_t {
    ZOVVideoCaptureStatusIdle = 0,
    ZOVVideoCaptureStatusStartRequested = 1,  // writer ready, waiting for the first video frame
    ZOVVideoCaptureStatusRecording = 2,
    ZOVVideoCaptureStatusStopRequested = 3,  // waiting for the next video frame
    ZOVVideoCaptureStatusFinishing = 4,      // finishing or aborted
};

enum class ZOVVideoRecordingEvent {
    ShutterPressed,     // the shutter in the Video function
    StartSucceeded,     // the writer and its inputs are set up
    StartFailed,        // the writer or its video input could not be set up
    FirstFrameWritten,  // writing started at the first video frame
    FirstFrameFailed,   // writing could not start
    StopRequested,
    FrameAfterStop,
    Abort,
    WritingEnded,  // the writer finished, or the main-queue tail of an abort
};

// What the shutter press asks for, when it asks for anything.
enum class ZOVVideoRecordingAction { None, StartRecording, StopRecording, CancelWriter };

struct ZOVVideoRecordingTransition {
    ZOVVideoCaptureStatus status = ZOVVideoCaptureStatusIdle;  // the status afterwards
    bool accepted = false;                                     // false: the event changes nothing
    ZOVVideoRecordingAction action = ZOVVideoRecordingAction::None;
    std::optional<bool> idleTimerDisabled;  // set when the event decides it
    std::optional<bool> shutterEnabled;
};

ZOVVideoRecordingTransition ZOVVideoRecordingTransitionFor(ZOVVideoCaptureStatus status,
                                                           ZOVVideoRecordingEvent event);

const char* ZOVVideoRecordingEventName(ZOVVideoRecordingEvent event);
