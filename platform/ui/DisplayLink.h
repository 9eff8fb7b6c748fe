// ui::DisplayLink: calls back once a screen frame, on the main thread. While a window is shown by
// Qt the frames are Qt's frame callbacks (paced by the screen's refresh); without one (headless, in
// tests) a 60 Hz base::DisplayLink on base::Clock stands in, or a timer at the preferred rate. On
// the screen, a preferred rate below the screen's skips frames to keep to it.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/Timer.h"

namespace ui {

class DisplayLink {
public:
    using Callback = std::function<void(double timestamp)>;
    explicit DisplayLink(Callback callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Frames per second wanted; 0 (the default) for every screen frame.
    void setPreferredFramesPerSecond(int framesPerSecond);
    int preferredFramesPerSecond() const { return framesPerSecond_; }
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    // Clock time of the latest frame delivered (0 before the first).
    double timestamp() const { return timestamp_; }

    // The screen's side, used by the window host: a frame has come (clock time), and whether a
    // shown window paces the links (otherwise each link keeps its own clock).
    static void screenFrame(double timestamp);
    static void setScreenPaced(bool paced);
    static bool isScreenPaced();
    // Whether any link wants frames (the host then asks Qt for the next one).
    static bool anyRunning();
    // Called when a link starts wanting frames while the screen paces them.
    static void setFrameRequester(std::function<void()> requester);

private:
    void frame(double timestamp);
    void updateFallback();

    Callback callback_;
    int framesPerSecond_ = 0;
    bool paused_ = false;
    double timestamp_ = 0;
    double lastDelivered_ = -1;
    std::unique_ptr<base::DisplayLink> fallback_;
    std::shared_ptr<base::Timer> fallbackTimer_;
};

}  // namespace ui
