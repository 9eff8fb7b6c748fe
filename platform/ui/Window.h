// ui::Window: the root of a view tree. Hosts the root view controller, draws the tree into a Qt
// window when shown (or into an image headless), turns mouse, wheel, touch and key input into
// touches, pinches, rotations and key commands, and keeps the screen's traits and safe area.
#pragma once

#include <QImage>
#include <QInputMethodEvent>
#include <QVariant>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Queue.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/View.h"

class QWidget;

namespace gl {
class WindowSurface;
}

namespace ui {

class ViewController;
class HostWidget;

class Window : public View {
public:
    Window();  // the main screen's bounds
    explicit Window(const base::Rect& frame);
    ~Window() override;

    void setRootViewController(const std::shared_ptr<ViewController>& controller);
    std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
    // The topmost controller shown (following presentations, navigation and containment).
    std::shared_ptr<ViewController> visibleViewController() const;
    // Makes this the key window and shows it: the root controller appears.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    static Window* keyWindow();
    bool isVisible() const { return visible_; }

    // Opens a top-level Qt window showing this window (needs a running ui::Application).
    void showOnScreen(const std::string& title = "Pixqua Pro");
    QWidget* hostWidget() const;
    // True once the on-screen window shows its frames through a GL surface (no read back).
    bool presentsThroughGLSurface() const;
    // Pixels per point the window is drawn at: its device pixel ratio on the display, the screen's
    // scale headless.
    double drawingScale() const;
    // Told of each frame presented through the GL surface as it goes to the display, with its size in
    // pixels (the compositor's frame holds its pixels until the next).
    void setFramePresentedObserver(std::function<void(QSize)> observer) { framePresented_ = std::move(observer); }

    // Headless drawing: lays out and draws the tree as it is now, at `scale` pixels per point
    // (the screen's scale for 0).
    Image render(double scale = 0);
    // Whether the pixels of the first frame painted with the CPU are cleared and waiting (a window
    // shown while the compositor is being made).
    bool hasPreparedFirstFrame() const;
    void setNeedsRender();
    bool needsRender() const { return needsRender_; }
    // A press is taken only by what the last frame that reached the display showed where it landed, as it
    // showed it (the same control at the same place with the same actions, nothing shown over it gone
    // since); a press on anything else (a screen, bar or button the model holds but no frame has shown
    // yet) goes nowhere. An on-screen window follows its presented frames from the start; a headless one
    // only once a test lets its render() stand for the display.
    void setRendersReachDisplay(bool reach) { rendersReachDisplay_ = reach; }
    bool pressesFollowShownFrames() const { return host_ || rendersReachDisplay_; }
    // When the first frame presented at `time` or later reached the display: `time` itself for a window whose
    // presses do not follow its frames, none while no such frame was presented.
    std::optional<double> firstFrameShownSince(double time) const;

    // Screen traits and safe area. Changing the size tells the controllers (a rotation).
    // A desktop window has no cut-outs: the insets are zero unless set, or unless the window
    // simulates a device (the phone's status bar and home indicator, the pad's bars).
    base::EdgeInsets windowSafeAreaInsets() const { return safeAreaInsets_; }
    void setWindowSafeAreaInsets(const base::EdgeInsets& insets);
    bool simulatesDeviceInsets() const { return simulatesDeviceInsets_; }
    void setSimulatesDeviceInsets(bool simulates);
    TraitCollection windowTraitCollection() const { return traits_; }
    void setWindowTraitCollection(const TraitCollection& traits);
    // Resizes the window as a device rotation does: viewWillTransitionToSize, then the new layout.
    void transitionToSize(base::Size size);
    InterfaceOrientation interfaceOrientation() const;
    // Safe-area insets and traits of the phone or pad idiom in a size.
    static base::EdgeInsets defaultSafeAreaInsets(UserInterfaceIdiom idiom, base::Size size);
    static TraitCollection defaultTraits(UserInterfaceIdiom idiom, base::Size size, double scale);

    // First responder.
    std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }
    bool makeFirstResponder(const std::shared_ptr<View>& view);

    // Touch input in window coordinates. Each call is one event.
    struct TouchInput {
        int identifier;
        TouchPhase phase;
        base::Point location;
    };
    void sendTouches(const std::vector<TouchInput>& inputs);
    int touchDown(base::Point location);  // returns the touch's identifier
    void touchMove(int identifier, base::Point location);
    void touchUp(int identifier);
    void touchCancel(int identifier);
    // A complete tap at a point.
    void tap(base::Point location);
    // A one-finger drag from `from` to `to` in `steps` moves, `interval` seconds of the current
    // clock apart (a FakeClock is advanced).
    void drag(base::Point from, base::Point to, int steps = 8);
    bool hasActiveTouches() const { return !activeTouches_.empty(); }
    // While a keeper is set, every touch that begins is its own, whatever lies under it (ui::TouchKeeper).
    void setTouchKeeper(const std::shared_ptr<View>& keeper) { touchKeeper_ = keeper; }
    std::shared_ptr<View> touchKeeper() const { return touchKeeper_.lock(); }

    // Key input: the visible controllers' key commands first, then the first responder's text.
    bool handleKey(const std::string& input, unsigned modifiers);
    bool handleText(const std::string& text);
    // The input method's events and queries, for a first responder that edits text.
    bool handleInputMethodEvent(const QInputMethodEvent& event);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;

    // Desktop input mapping (the Qt window calls these; tests may too).
    void mousePressed(base::Point location);
    void mouseMoved(base::Point location);
    void mouseReleased(base::Point location);
    // The toolkit's time (milliseconds, its own clock; 0 for none) of the input event being handled:
    // presses, releases and keys are then timed by when the user made them, not by when they are handled
    // (the first click of a double click may hold the main thread before the second is handled; a key
    // made under a progress HUD may be read after it went). The Qt window sets it around each mouse, touch
    // and key event.
    void setToolkitInputTime(std::uint64_t milliseconds) { toolkitInputTime_ = milliseconds; }
    // The toolkit's input clock read now, in its milliseconds. By default the system's monotonic clock,
    // which the X server and Wayland compositors stamp input by (while base::Clock is the system's; tests
    // with a clock of their own put a toolkit clock of their own): an event stamped on it is timed by that
    // alone, however late the first events are handled. Stamps that do not fit it (another machine's
    // server, a toolkit's own clock) are timed by the lag learned from the events.
    void setToolkitClock(std::function<std::uint64_t()> now) { toolkitClock_ = std::move(now); }
    // Wheel notches: over a scroll view that does not zoom, scrolling (vertical, or sideways with
    // `horizontal`); otherwise a pinch (scale per notch 1.1) or, with rotate, a rotation (5 degrees
    // per notch) around `location`; the synthetic two-finger gesture ends after a short pause.
    void wheel(base::Point location, double notches, bool rotate, bool horizontal = false);
    void pinchGesture(base::Point location, double scaleFactor, bool finished);
    void endSyntheticGesture();

    void layoutSubviews() override;

private:
    friend class HostWidget;
    void dispatch(const std::vector<TouchPtr>& changed, TouchPhase phase);
    void beginAppearance();
    void collectRecognizers(const TouchPtr& touch);
    void paintTo(QPainter& painter, double scale);
    bool presentTo(gl::WindowSurface& surface, double scale);
    // The first frame painted with the CPU (while the compositor is being made) goes into pixels that
    // a worker allocated and cleared when the window was shown, so that the main thread does not pay
    // for touching a whole frame of fresh memory. Never waited for: a frame not ready yet, or of
    // another size, is made on the spot as any other.
    struct PreparedFrame;
    void prepareFirstFrame();
    std::optional<QImage> takePreparedFrame(int width, int height, QImage::Format format);
    void paintContentInto(QImage& pixels, double scale, base::Point origin);

    std::shared_ptr<ViewController> rootViewController_;
    std::weak_ptr<View> firstResponder_;
    bool visible_ = false;
    bool needsRender_ = true;
    double drawnScale_ = 0;  // the device pixel ratio the host was last drawn at
    std::function<void(QSize)> framePresented_;
    // Each GL view takes the window's drawing scale again.
    void followDrawingScale();
    bool simulatesDeviceInsets_ = false;
    base::EdgeInsets safeAreaInsets_;
    TraitCollection traits_;
    std::vector<TouchPtr> activeTouches_;
    int nextTouchIdentifier_ = 1;
    double lastTapTime_ = -1;
    base::Point lastTapLocation_;
    int lastTapCount_ = 0;
    // What the last tap was taken by (Window::repeatsLastTap).
    std::weak_ptr<View> lastTapView_;
    // What the last press began on: the control (by its press identity, where it stood and with which
    // actions), or none. A press begun within the double-click interval of it, near it, is taken only by
    // that control as it was (Window::takesPress).
    struct PressTarget {
        std::weak_ptr<const void> identity;
        bool control = false;
        base::Rect frame;
        unsigned actions = 0;
        bool sameAs(const PressTarget& other) const;
    };
    static PressTarget pressTargetOf(const std::shared_ptr<View>& hit);
    bool takesPress(const PressTarget& target, const std::shared_ptr<View>& hit, base::Point location,
                    double time, const Event& event);
    // Whether a press on `hit` repeats the last tap: the same control as it was then (or the same view).
    bool repeatsLastTap(const std::shared_ptr<View>& hit) const;
    PressTarget lastPress_;
    PressTarget lastTapTarget_;
    // What the last frame on the display showed, in the order it was painted (superviews first): each
    // view with what it stands for to a press (a control's press identity, else the view), where the
    // model had it (window coordinates), where it was drawn (clipped), its actions, and the end of its
    // subtree in the list (what follows that was painted over it).
    struct ShownView {
        std::weak_ptr<const void> identity;
        const View* view = nullptr;
        std::weak_ptr<const View> weakView;
        base::Rect placed;
        base::Rect drawn;
        unsigned actions = 0;
        std::size_t subtreeEnd = 0;
        bool takesPresses = true;  // false: presses went through it (and its subviews) to what lay under it
    };
    // The last few frames presented, oldest first, each with when it reached the display (the clock input
    // is timed by): a press is judged by the frame on the display when the user made it, not by one
    // presented between then and its handling.
    struct ShownFrame {
        double shownAt = 0;
        std::vector<ShownView> views;
        // A progress HUD showed over the layer that took the keys: a key made then goes nowhere.
        bool keysHeld = false;
    };
    std::deque<ShownFrame> shownFrames_;
    bool rendersReachDisplay_ = false;
    void noteFrameShown();
    const ShownFrame* shownFrameAt(double time) const;
    const std::vector<ShownView>* frameShownAt(double time) const;
    // Whether a key made at `madeAt` for the layer showing `scope` goes nowhere (ui::ProgressWork).
    bool keysHeldUnderProgress(const View& scope, double madeAt) const;
    // Whether a key stamped by the toolkit as made at `madeAt` was made before any frame on the display
    // showed `screen`, the screen that would take it now.
    bool keyMadeBeforeLayerShown(const std::shared_ptr<View>& screen, double madeAt) const;
    bool shownAsItIsNow(const std::shared_ptr<View>& hit, base::Point local, double madeAt) const;
    // Whether the frame on the display at `madeAt` drew `view` (true for none).
    bool frameShowedView(const std::shared_ptr<View>& view, double madeAt) const;
    base::Point lastPressLocation_;
    double lastPressTime_ = -1;
    std::uint64_t toolkitInputTime_ = 0;
    std::function<std::uint64_t()> toolkitClock_;
    // For stamps not on the toolkit clock: that clock against ours, by the smallest lag seen (events
    // handled at once), and the last stamp (a stamp before it: the clock wrapped or was replaced).
    std::optional<double> toolkitClockOffset_;
    std::uint64_t lastToolkitStamp_ = 0;
    bool stampsOffToolkitClockTold_ = false;
    // Whether the first frame has gone from the history (what was shown before the oldest kept is unknown).
    bool shownFramesTrimmed_ = false;
    double inputMadeAt(double now);

    // Mouse and wheel mapping state.
    int mouseTouch_ = 0;
    std::weak_ptr<View> touchKeeper_;
    struct SyntheticGesture {
        int first = 0, second = 0;
        base::Point center;
        double distance = 100;
        double angle = 0;
        base::AfterHandle endTimer;
    };
    std::optional<SyntheticGesture> synthetic_;
    std::unique_ptr<HostWidget> host_;
    QImage frame_;                                  // the last frame shown in the Qt window
    std::shared_ptr<PreparedFrame> preparedFrame_;  // until the first frame painted with the CPU
};

}  // namespace ui
