#include "platform/ui/Window.h"

#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Control.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/GLView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/HandOverGuard.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextEditingView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowSystem.h"

namespace ui {

namespace {

Window* keyWindowPointer = nullptr;
constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 45;
// How long a control has to be on the display before a press within the double-click time of another's
// can have been aimed at it: quicker than the hand sees and answers, the press was the first's repeat.
constexpr double kSeenToAim = 0.15;
constexpr double kSyntheticGestureIdle = 0.3;

std::string keyInputFor(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Up:
            return KeyInput::UpArrow;
        case Qt::Key_Down:
            return KeyInput::DownArrow;
        case Qt::Key_Left:
            return KeyInput::LeftArrow;
        case Qt::Key_Right:
            return KeyInput::RightArrow;
        case Qt::Key_Escape:
            return KeyInput::Escape;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:  // Shift+Tab: the Shift modifier comes with it
            return KeyInput::Tab;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return KeyInput::Return;
        case Qt::Key_Backspace:
            return KeyInput::Delete;
        case Qt::Key_Delete:
            return KeyInput::DeleteForward;
        case Qt::Key_Home:
            return KeyInput::Home;
        case Qt::Key_End:
            return KeyInput::End;
        case Qt::Key_PageUp:
            return KeyInput::PageUp;
        case Qt::Key_PageDown:
            return KeyInput::PageDown;
        default:
            break;
    }
    // With Ctrl or Alt the text is a control character or nothing: the key code names the key.
    if (event.key() >= Qt::Key_Space && event.key() <= Qt::Key_AsciiTilde &&
        (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        char key = static_cast<char>(event.key());
        if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
        return std::string(1, key);
    }
    return event.text().toLower().toStdString();
}

std::vector<KeyCommand>& applicationCommands() {
    static std::vector<KeyCommand> commands;  // main thread only
    return commands;
}

// A key that types a character: printable, alone or with Shift (named keys and control characters are not).
bool isTypedCharacter(const std::string& input, unsigned modifiers) {
    if (input.empty() || (modifiers & ~static_cast<unsigned>(KeyModifier::Shift))) return false;
    const auto first = static_cast<unsigned char>(input[0]);
    return first >= 0x20 && first != 0x7f && input.rfind("UIKeyInput", 0) != 0;
}

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

unsigned modifiersFor(Qt::KeyboardModifiers modifiers) {
    unsigned flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= KeyModifier::Shift;
    if (modifiers & Qt::ControlModifier) flags |= KeyModifier::Command;  // Ctrl plays the command key
    if (modifiers & Qt::AltModifier) flags |= KeyModifier::Alternate;
    if (modifiers & Qt::MetaModifier) flags |= KeyModifier::Control;
    return flags;
}

}  // namespace

// The Qt top-level widget that shows a window and feeds it input.
class HostWidget : public QWidget {
public:
    explicit HostWidget(Window& window) : window_(window) {
        setAttribute(Qt::WA_AcceptTouchEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_InputMethodEnabled);
        setMouseTracking(false);
        base::Rect b = window.bounds();
        resize(static_cast<int>(b.width()), static_cast<int>(b.height()));
        // On X11 and Wayland the compositor's frame goes to the window through a GL surface of the
        // application's display, never read back (on Wayland a subsurface over the window's, which Qt
        // paints beneath as usual: its decorations); elsewhere (offscreen: no display, Qt's backing
        // store is all there is to show, and a grab of the window must hold the frame of the moment),
        // or where no surface can be made, Qt shows a read-back copy of it. PIXQUA_PRESENT=readback
        // keeps the copy everywhere.
        // While the compositor is being made on a worker, the first frames are painted by Qt and
        // the choice waits for it.
        decideSurface();
    }
    bool presentsThroughSurface() const { return surfaceWanted_ && surface_; }
    ~HostWidget() override {
        DisplayLink::setFrameRequester(nullptr);
        DisplayLink::setScreenPaced(false);
    }

protected:
    // Frames follow the screen: Qt's frame callbacks (update requests, paced by the screen's
    // refresh) drive the display links and the repaints while anything moves.
    void showEvent(QShowEvent*) override {
        if (QWindow* handle = windowHandle(); handle && !pacing_) {
            handle->installEventFilter(this);
            pacing_ = true;
        }
        // A window another program destroys ends as its close button ends it: closed, and with the
        // last one the application (the camera stores its recording and lets the camera go). Nothing
        // is drawn into it from then on (the GL driver faults on a surface made for a window that is
        // gone).
        if (!destructionWatch_)
            destructionWatch_ = windowsystem::watchForDestructionFromOutside(*this, [this] {
                windowGone_ = true;
                surface_.reset();
                QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
            });
        DisplayLink::setScreenPaced(true);
        DisplayLink::setFrameRequester([this] { requestFrame(); });
        requestFrame();
    }
    void hideEvent(QHideEvent*) override {
        // Hidden, a Wayland window loses its surface (and what lay over it); shown again it has a new one.
        if (windowsystem::surfaceOverlaysWindow()) {
            surface_.reset();
            paintedBeneath_ = {};
        }
    }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == windowHandle() && event->type() == QEvent::UpdateRequest) {
            DisplayLink::screenFrame(base::Clock::current().now());
            const bool animating = Animator::shared().hasRunningAnimations();
            if (window_.needsRender() || animating) update();
            if (animating || DisplayLink::anyRunning()) requestFrame();
        }
        return QWidget::eventFilter(object, event);
    }
    void requestFrame() {
        if (QWindow* handle = windowHandle()) handle->requestUpdate();
    }
    // Qt paints nothing on a window that a GL surface is (X11); beneath a GL surface over it (Wayland) it
    // keeps the window's decorations.
    bool paintsOnScreen() const { return surfaceWanted_ && !windowsystem::surfaceOverlaysWindow(); }
    QPaintEngine* paintEngine() const override { return paintsOnScreen() ? nullptr : QWidget::paintEngine(); }
    void decideSurface() {
        if (surfaceDecided_ || Compositor::isBeingPrepared()) return;
        surfaceDecided_ = true;
        const char* present = std::getenv("PIXQUA_PRESENT");
        surfaceWanted_ = Compositor::forFrame() && windowsystem::takesGLSurfaces() &&
                         !(present && std::string(present) == "readback");
        if (surfaceWanted_) setAttribute(Qt::WA_NativeWindow);
        if (paintsOnScreen()) {
            setAttribute(Qt::WA_PaintOnScreen);
            setAttribute(Qt::WA_NoSystemBackground);
        }
    }
    void paintEvent(QPaintEvent*) override {
        // Nothing is drawn on a window that is gone, nor on a display that is (the driver's or the
        // toolkit's upload over a broken connection need not return).
        if (windowGone_ || windowsystem::displayLost()) return;
        if (!surfaceDecided_) {
            decideSurface();
            if (surfaceWanted_) {
                update();  // the next frame goes through the surface
                return;
            }
        }
        double scale = devicePixelRatioF();
        if (scale != window_.drawnScale_) {
            window_.drawnScale_ = scale;
            window_.followDrawingScale();
        }
        if (surfaceWanted_) {
            if (surface_ && !windowsystem::follow(*surface_, *this)) surface_.reset();
            if (!surface_) surface_ = windowsystem::surfaceFor(*this);
            if (surface_ && window_.presentTo(*surface_, scale)) {
                if (!paintsOnScreen() && size() != paintedBeneath_) {
                    // What shows should the surface ever not cover the window: black, as the frame's
                    // own clear (painted once a size; Qt's backing store keeps it).
                    QPainter(this).fillRect(rect(), Qt::black);
                    paintedBeneath_ = size();
                }
                if (Animator::shared().hasRunningAnimations() || DisplayLink::anyRunning()) requestFrame();
                return;
            }
            // No surface for this window: Qt's own painting from now on.
            surface_.reset();
            surfaceWanted_ = false;
            setAttribute(Qt::WA_PaintOnScreen, false);
            setAttribute(Qt::WA_NoSystemBackground, false);
            update();
            return;
        }
        QPainter painter(this);
        window_.paintTo(painter, scale);
        if (Animator::shared().hasRunningAnimations() || DisplayLink::anyRunning()) requestFrame();
    }
    void resizeEvent(QResizeEvent*) override {
        base::Size size{static_cast<double>(width()), static_cast<double>(height())};
        if (size != window_.bounds().size) resizeFromDesktop(window_, size);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        window_.setToolkitInputTime(event->timestamp());
        window_.mousePressed({event->position().x(), event->position().y()});
        window_.setToolkitInputTime(0);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton)
            window_.mouseMoved({event->position().x(), event->position().y()});
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        window_.setToolkitInputTime(event->timestamp());
        window_.mouseReleased({event->position().x(), event->position().y()});
        window_.setToolkitInputTime(0);
    }
    void wheelEvent(QWheelEvent* event) override {
        double notches = event->angleDelta().y() / 120.0;
        bool horizontal = notches == 0;
        if (horizontal) notches = event->angleDelta().x() / 120.0;
        window_.wheel({event->position().x(), event->position().y()}, notches,
                      event->modifiers() & Qt::ControlModifier, horizontal);
    }
    void keyPressEvent(QKeyEvent* event) override {
        window_.setToolkitInputTime(event->timestamp());
        handleKeyEvent(window_, *event);
        window_.setToolkitInputTime(0);
    }
    void inputMethodEvent(QInputMethodEvent* event) override {
        window_.handleInputMethodEvent(*event);
        event->accept();
    }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        QVariant answer = window_.inputMethodQuery(query);
        return answer.isValid() ? answer : QWidget::inputMethodQuery(query);
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            base::Point location{gesture->position().x(), gesture->position().y()};
            if (gesture->gestureType() == Qt::ZoomNativeGesture)
                window_.pinchGesture(location, 1 + gesture->value(), false);
            else if (gesture->gestureType() == Qt::EndNativeGesture)
                window_.endSyntheticGesture();
            return true;
        }
        if (event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate ||
            event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
            auto* touch = static_cast<QTouchEvent*>(event);
            std::vector<Window::TouchInput> inputs;
            for (const auto& point : touch->points()) {
                TouchPhase phase = TouchPhase::Moved;
                switch (point.state()) {
                    case QEventPoint::Pressed:
                        phase = TouchPhase::Began;
                        break;
                    case QEventPoint::Released:
                        phase = TouchPhase::Ended;
                        break;
                    case QEventPoint::Stationary:
                        continue;
                    default:
                        phase = TouchPhase::Moved;
                        break;
                }
                if (event->type() == QEvent::TouchCancel) phase = TouchPhase::Cancelled;
                inputs.push_back({1000 + point.id(), phase, {point.position().x(), point.position().y()}});
            }
            if (!inputs.empty()) {
                window_.setToolkitInputTime(touch->timestamp());
                window_.sendTouches(inputs);
                window_.setToolkitInputTime(0);
            }
            return true;
        }
        return QWidget::event(event);
    }

private:
    Window& window_;
    bool surfaceWanted_ = false;
    bool surfaceDecided_ = false;  // whether surfaceWanted_ is known (not while the compositor is made)
    std::unique_ptr<gl::WindowSurface> surface_;
    QSize paintedBeneath_;  // the size Qt's painting beneath a surface over the window was last cleared at
    bool pacing_ = false;
    bool windowGone_ = false;  // destroyed by another program
    std::unique_ptr<windowsystem::WindowDestructionWatch> destructionWatch_;  // goes first
};

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(const base::Rect& frame) : View(frame) {
    setBackgroundColor(Color::black());
    UserInterfaceIdiom idiom = Screen::main().idiom();
    traits_ = defaultTraits(idiom, frame.size, Screen::main().scale());
}

Window::~Window() {
    if (keyWindowPointer == this) keyWindowPointer = nullptr;
    host_.reset();
}

base::EdgeInsets Window::defaultSafeAreaInsets(UserInterfaceIdiom idiom, base::Size size) {
    bool landscape = size.width > size.height;
    if (idiom == UserInterfaceIdiom::Pad) return {24, 0, 20, 0};
    if (landscape) return {0, 47, 21, 47};
    return {47, 0, 34, 0};
}

TraitCollection Window::defaultTraits(UserInterfaceIdiom idiom, base::Size size, double scale) {
    TraitCollection traits;
    traits.userInterfaceIdiom = idiom;
    traits.displayScale = scale;
    traits.userInterfaceStyle = UserInterfaceStyle::Dark;
    if (idiom == UserInterfaceIdiom::Pad) {
        traits.horizontalSizeClass = UserInterfaceSizeClass::Regular;
        traits.verticalSizeClass = UserInterfaceSizeClass::Regular;
    } else {
        traits.horizontalSizeClass = UserInterfaceSizeClass::Compact;
        traits.verticalSizeClass =
            size.width > size.height ? UserInterfaceSizeClass::Compact : UserInterfaceSizeClass::Regular;
    }
    return traits;
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    if (controller == rootViewController_) return;
    auto old = rootViewController_;
    if (old) {
        if (visible_) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (visible_) old->endAppearanceTransition();
    }
    rootViewController_ = controller;
    if (!controller) return;
    auto view = controller->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(Autoresizing::FlexibleSize);
    if (visible_) controller->beginAppearanceTransition(true, false);
    insertSubview(view, 0);
    if (visible_) {
        layoutIfNeeded();
        controller->endAppearanceTransition();
    }
}

std::shared_ptr<ViewController> Window::visibleViewController() const {
    std::shared_ptr<ViewController> controller = rootViewController_;
    while (controller) {
        if (controller->presentedViewController()) {
            controller = controller->presentedViewController();
            continue;
        }
        if (auto* navigation = dynamic_cast<NavigationController*>(controller.get())) {
            auto top = navigation->topViewController();
            if (!top) break;
            controller = top;
            continue;
        }
        if (auto* tabs = dynamic_cast<TabBarController*>(controller.get());
            tabs && tabs->selectedViewController()) {
            controller = tabs->selectedViewController();
            continue;
        }
        if (auto* drawer = dynamic_cast<DrawerController*>(controller.get());
            drawer && drawer->centerViewController()) {
            controller = drawer->centerViewController();
            continue;
        }
        break;
    }
    return controller;
}

void Window::makeKeyAndVisible() {
    keyWindowPointer = this;
    if (visible_) return;
    visible_ = true;
    setHidden(false);
    prepareFirstFrame();
    if (rootViewController_) rootViewController_->beginAppearanceTransition(true, false);
    layoutIfNeeded();
    if (rootViewController_) rootViewController_->endAppearanceTransition();
}

bool Window::isKeyWindow() const {
    return keyWindowPointer == this;
}
Window* Window::keyWindow() {
    return keyWindowPointer;
}

void Window::showOnScreen(const std::string& title) {
    if (!host_) {
        host_ = std::make_unique<HostWidget>(*this);
        followDrawingScale();
    }
    host_->setWindowTitle(QString::fromStdString(title));
    makeKeyAndVisible();
    host_->show();
    // The window asks for the keyboard as it is shown: on a display without a window manager to give
    // it the focus, keys follow the pointer, and a window the pointer is not over (or that appeared
    // under it without the pointer crossing into it) would get none until the pointer moved in.
    host_->activateWindow();
}

QWidget* Window::hostWidget() const {
    return host_.get();
}

void Window::setNeedsRender() {
    needsRender_ = true;
    if (host_) host_->update();
}

bool Window::presentsThroughGLSurface() const {
    return host_ && host_->presentsThroughSurface();
}

bool Window::presentTo(gl::WindowSurface& surface, double scale) {
    layoutIfNeeded();
    Compositor* compositor = Compositor::forFrame();
    if (!compositor || !compositor->composite(*this, scale) || !compositor->present(surface)) return false;
    needsRender_ = false;
    noteFrameShown();
    if (framePresented_) framePresented_(compositor->frameSize());
    return true;
}

double Window::drawingScale() const {
    return host_ ? host_->devicePixelRatioF() : Screen::main().scale();
}

void Window::followDrawingScale() {
    std::function<void(View&)> follow = [&](View& view) {
        if (auto* gl = dynamic_cast<GLView*>(&view)) gl->followWindowScale();
        for (auto& subview : view.subviews()) follow(*subview);
    };
    follow(*this);
}

// ---- What the display shows ----
//
// A control takes a press only once a frame that shows it has reached the display: the user presses what
// they see, and while the main thread was held the model may already hold what the next frame will draw
// there (the editor's Save where a tool's Apply is still shown, a camera presented over home). Each frame
// shown is kept as the list of what it drew, in paint order, and a press is checked against it.

namespace {

// From a view's bounds to its superview's, by the given centre, bounds and transform.
base::AffineTransform toSuperview(base::Point center, const base::Rect& bounds,
                                  const base::AffineTransform& transform) {
    return base::AffineTransform::translation(-bounds.origin.x - bounds.size.width / 2,
                                              -bounds.origin.y - bounds.size.height / 2)
        .concatenating(transform)
        .concatenating(base::AffineTransform::translation(center.x, center.y));
}

constexpr double kSamePlace = 0.5;

bool samePlace(const base::Rect& a, const base::Rect& b) {
    return std::abs(a.minX() - b.minX()) < kSamePlace && std::abs(a.minY() - b.minY()) < kSamePlace &&
           std::abs(a.width() - b.width()) < kSamePlace && std::abs(a.height() - b.height()) < kSamePlace;
}

std::shared_ptr<const void> pressIdentityOf(const std::shared_ptr<const View>& view) {
    if (auto* control = dynamic_cast<const Control*>(view.get())) return control->pressIdentity();
    return view;
}

// Whether a progress HUD shows over the layer that takes the window's keys now; `drawn` tells whether a
// HUD is drawn.
bool progressShownOverKeyLayer(const Window& window, const std::function<bool(const View& hud)>& drawn);

// Whether presses go through the view and its subviews to what lies under them (interaction off, a
// see-through spinner).
bool letsPressesThrough(const View& view) {
    if (!view.isUserInteractionEnabled()) return true;
    const auto* hud = dynamic_cast<const ProgressHUD*>(&view);
    return hud && hud->passesTouchesThrough();
}

// Whether the view and every view above it are shown (not hidden, not faded out).
bool shownWithSuperviews(const View& view) {
    for (auto current = view.shared_from_this(); current; current = current->superview())
        if (current->isHidden() || current->alpha() < 0.01) return false;
    return true;
}

}  // namespace

void Window::noteFrameShown() {
    // The frames of the last seconds, enough for a press handled late (the main thread held or busy,
    // frames presented meanwhile), and the one on the display when they began; a press made before the
    // oldest kept is judged by it.
    constexpr double kHistory = 2;
    constexpr std::size_t kMostFrames = 64;
    const double now = base::Clock::current().now();
    while (shownFrames_.size() >= kMostFrames ||
           (shownFrames_.size() > 1 && shownFrames_[1].shownAt <= now - kHistory)) {
        shownFrames_.pop_front();
        shownFramesTrimmed_ = true;
    }
    shownFrames_.push_back({now, {}});
    std::vector<ShownView>& frame = shownFrames_.back().views;
    std::function<void(const std::shared_ptr<View>&, const base::AffineTransform&,
                       const base::AffineTransform&, base::Rect, bool)>
        walk = [&](const std::shared_ptr<View>& view, const base::AffineTransform& placedAbove,
                   const base::AffineTransform& drawnAbove, base::Rect clip, bool takesPresses) {
            if (view->isHidden() || view->presentationAlpha() < 0.01) return;
            const base::AffineTransform placedHere =
                toSuperview(view->center(), view->bounds(), view->transform()).concatenating(placedAbove);
            const base::Rect drawnBounds = view->presentationBounds();
            const base::AffineTransform drawnHere =
                toSuperview(view->presentationCenter(), drawnBounds, view->presentationTransform())
                    .concatenating(drawnAbove);
            const std::size_t index = frame.size();
            ShownView shown;
            shown.identity = pressIdentityOf(view);
            shown.view = view.get();
            shown.weakView = view;
            shown.placed = placedHere.apply(view->bounds());
            shown.drawn = drawnHere.apply(drawnBounds).intersection(clip);
            if (auto* control = dynamic_cast<const Control*>(view.get()))
                shown.actions = control->actionGeneration();
            shown.takesPresses = takesPresses && !letsPressesThrough(*view);
            frame.push_back(std::move(shown));
            if (view->clipsToBounds()) clip = clip.intersection(frame[index].drawn);
            if (!clip.isEmpty())
                for (const auto& subview : view->subviews())
                    walk(subview, placedHere, drawnHere, clip, frame[index].takesPresses);
            frame[index].subtreeEnd = frame.size();
        };
    // The window's bounds are the coordinates presses are hit-tested in.
    for (const auto& subview : subviews()) walk(subview, {}, {}, bounds(), true);
    shownFrames_.back().keysHeld = progressShownOverKeyLayer(*this, [&frame](const View& hud) {
        return std::any_of(frame.begin(), frame.end(), [&hud](const ShownView& shown) { return shown.view == &hud; });
    });
}

const Window::ShownFrame* Window::shownFrameAt(double time) const {
    if (shownFrames_.empty()) return nullptr;
    auto after = std::upper_bound(shownFrames_.begin(), shownFrames_.end(), time,
                                  [](double at, const ShownFrame& frame) { return at < frame.shownAt; });
    if (after != shownFrames_.begin()) return &*std::prev(after);
    // Made before the window's first frame (the display showed none of it yet), or before the oldest
    // frame kept, when many were presented before the input was handled: judged by the oldest kept.
    return shownFramesTrimmed_ ? &*after : nullptr;
}

std::optional<double> Window::firstFrameShownSince(double time) const {
    if (!pressesFollowShownFrames()) return time;
    auto first = std::lower_bound(shownFrames_.begin(), shownFrames_.end(), time,
                                  [](const ShownFrame& frame, double at) { return frame.shownAt < at; });
    if (first == shownFrames_.end()) return std::nullopt;
    return first->shownAt;
}

const std::vector<Window::ShownView>* Window::frameShownAt(double time) const {
    const ShownFrame* frame = shownFrameAt(time);
    return frame ? &frame->views : nullptr;
}

bool Window::frameShowedView(const std::shared_ptr<View>& view, double madeAt) const {
    if (!view) return true;
    const std::vector<ShownView>* frame = frameShownAt(madeAt);
    return frame && std::any_of(frame->begin(), frame->end(), [&](const ShownView& shown) {
               return shown.view == view.get() && shown.weakView.lock() == view;
           });
}

bool Window::shownAsItIsNow(const std::shared_ptr<View>& hit, base::Point local, double madeAt) const {
    if (!hit) return true;
    const std::vector<ShownView>* frame = frameShownAt(madeAt);
    if (!frame) return false;
    // What the press acts on: the control it lands in, else the view.
    std::shared_ptr<View> target = hit;
    for (auto view = hit; view; view = view->superview())
        if (std::dynamic_pointer_cast<Control>(view)) {
            target = view;
            break;
        }
    const auto identity = pressIdentityOf(target);
    const base::Rect placed = target->convertRectToView(target->bounds(), nullptr);
    const auto* control = dynamic_cast<const Control*>(target.get());
    for (const ShownView& shown : *frame) {
        if (shown.identity.lock() != identity || !samePlace(shown.placed, placed)) continue;
        if (control && shown.actions != control->actionGeneration()) continue;
        // Shown there as it is now. Whatever was drawn over it where the press landed must still be there:
        // one gone since covered it on the display (unless presses went through it: a see-through spinner).
        for (std::size_t i = shown.subtreeEnd; i < frame->size(); ++i) {
            const ShownView& over = (*frame)[i];
            if (!over.takesPresses || !over.drawn.contains(local)) continue;
            auto view = over.weakView.lock();
            if (!view || view->window() != this || !shownWithSuperviews(*view) ||
                !samePlace(view->convertRectToView(view->bounds(), nullptr), over.placed))
                return false;
        }
        return true;
    }
    return false;
}

struct Window::PreparedFrame {
    std::mutex mutex;  // guards pixels and ready (the worker fills them, the main thread takes them)
    QImage pixels;
    bool ready = false;
};

namespace {

// What a frame painted with the CPU starts from: the on-screen window's opaque black, or the
// transparent pixels of a headless render.
QImage::Format windowFrameFormat(bool onScreen) {
    return onScreen ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied;
}

QSize windowFrameSize(const base::Rect& bounds, double scale, bool onScreen) {
    // The on-screen frame rounds up as the window's paint does; a render as an image renderer does.
    const double slack = onScreen ? 0 : 1e-6;
    return {std::max(1, static_cast<int>(std::ceil(bounds.width() * scale - slack))),
            std::max(1, static_cast<int>(std::ceil(bounds.height() * scale - slack)))};
}

}  // namespace

void Window::prepareFirstFrame() {
    // Only while the compositor is being made: then the first frame is painted with the CPU.
    if (preparedFrame_ || !Compositor::isBeingPrepared()) return;
    const bool onScreen = host_ != nullptr;
    const QSize size = windowFrameSize(bounds(), Screen::main().scale(), onScreen);
    const QImage::Format format = windowFrameFormat(onScreen);
    auto frame = std::make_shared<PreparedFrame>();
    preparedFrame_ = frame;
    base::Queue::global(base::Queue::Priority::High).async([frame, size, format, onScreen] {
        QImage pixels = clearedPixels(size, format);
        if (pixels.isNull()) return;
        setPointResolution(pixels);
        if (onScreen) pixels.fill(Qt::black);
        std::lock_guard lock(frame->mutex);
        frame->pixels = std::move(pixels);
        frame->ready = true;
    });
}

bool Window::hasPreparedFirstFrame() const {
    if (!preparedFrame_) return false;
    std::lock_guard lock(preparedFrame_->mutex);
    return preparedFrame_->ready;
}

std::optional<QImage> Window::takePreparedFrame(int width, int height, QImage::Format format) {
    auto frame = std::exchange(preparedFrame_, nullptr);
    if (!frame) return std::nullopt;
    // Never waits for the worker: a frame still being cleared is left to it.
    std::unique_lock lock(frame->mutex, std::try_to_lock);
    if (!lock.owns_lock() || !frame->ready || frame->pixels.width() != width ||
        frame->pixels.height() != height || frame->pixels.format() != format)
        return std::nullopt;
    return std::move(frame->pixels);
}

void Window::paintContentInto(QImage& pixels, double scale, base::Point origin) {
    QPainter painter(&pixels);
    painter.scale(scale, scale);
    GraphicsContext context(painter, scale);
    context.translate(-origin.x, -origin.y);
    renderContent(context);
}

void Window::paintTo(QPainter& painter, double scale) {
    // Qt's own painting: offscreen (also where no GL surface can be made, or PIXQUA_PRESENT=readback),
    // where the backing store is the only picture there is and a grab of the window must hold this
    // frame; so the frame is read back here,
    // not a frame late through a pixel buffer. A window presenting through a GL surface does not come here.
    layoutIfNeeded();
    if (Compositor* compositor = Compositor::forFrame(); compositor && compositor->composite(*this, scale)) {
        preparedFrame_.reset();
        compositor->readFrameInto(frame_);
        frame_.setDevicePixelRatio(scale);
        painter.drawImage(QPointF(0, 0), frame_);
        needsRender_ = false;
        noteFrameShown();
        return;
    }
    const QSize size = windowFrameSize(bounds(), scale, true);
    const QImage::Format format = windowFrameFormat(true);
    QImage image;
    if (auto prepared = takePreparedFrame(size.width(), size.height(), format)) {
        image = std::move(*prepared);
    } else {
        image = clearedPixels(size, format);
        setPointResolution(image);
        image.fill(Qt::black);
    }
    paintContentInto(image, scale, bounds().origin);
    image.setDevicePixelRatio(scale);
    painter.drawImage(QPointF(0, 0), image);
    needsRender_ = false;
    noteFrameShown();
}

Image Window::render(double scale) {
    layoutIfNeeded();
    needsRender_ = false;
    if (rendersReachDisplay_) noteFrameShown();
    if (scale <= 0) scale = Screen::main().scale();
    // A render read back holds every GL view's newest drawing.
    if (Compositor* compositor = Compositor::forFrame(); compositor && compositor->composite(*this, scale, true)) {
        preparedFrame_.reset();
        return compositor->readFrame();
    }
    // As a snapshot of the window draws it, into the frame cleared on a worker when there is one.
    const base::Rect shown = presentationBounds();
    const QSize size = windowFrameSize(shown, scale, false);
    if (auto prepared = takePreparedFrame(size.width(), size.height(), windowFrameFormat(false))) {
        paintContentInto(*prepared, scale, shown.origin);
        return Image(std::move(*prepared), scale);
    }
    return snapshotImage(scale);
}

void Window::setWindowSafeAreaInsets(const base::EdgeInsets& insets) {
    safeAreaInsets_ = insets;
    std::function<void(View&)> relayout = [&](View& view) {
        view.setNeedsLayout();
        for (auto& subview : view.subviews()) relayout(*subview);
    };
    relayout(*this);
}

void Window::setSimulatesDeviceInsets(bool simulates) {
    simulatesDeviceInsets_ = simulates;
    setWindowSafeAreaInsets(simulates ? defaultSafeAreaInsets(traits_.userInterfaceIdiom, bounds().size)
                                      : base::EdgeInsets{});
}

void Window::setWindowTraitCollection(const TraitCollection& traits) {
    TraitCollection previous = traits_;
    traits_ = traits;
    if (previous == traits) return;
    std::function<void(ViewController&)> notify = [&](ViewController& controller) {
        controller.traitCollectionDidChange(previous);
        for (auto& child : controller.childViewControllers()) notify(*child);
        if (auto presented = controller.presentedViewController()) notify(*presented);
    };
    if (rootViewController_) notify(*rootViewController_);
    // Every layer is painted with the display's scale and the interface style: a change of either paints
    // them all again. A change of size class or idiom changes what the controllers set (told above), and
    // the views they change are painted again through their own setters; the rest only move.
    if (previous.displayScale != traits.displayScale || previous.userInterfaceStyle != traits.userInterfaceStyle) {
        std::function<void(View&)> redraw = [&](View& view) {
            view.setNeedsDisplay();
            for (auto& subview : view.subviews()) redraw(*subview);
        };
        redraw(*this);
    }
    setNeedsRender();
}

void Window::transitionToSize(base::Size size) {
    if (rootViewController_) rootViewController_->viewWillTransitionToSize(size);
    base::Rect f = frame();
    setFrame(base::Rect(f.origin, size));
    if (simulatesDeviceInsets_)
        setWindowSafeAreaInsets(defaultSafeAreaInsets(traits_.userInterfaceIdiom, size));
    setWindowTraitCollection(defaultTraits(traits_.userInterfaceIdiom, size, traits_.displayScale));
    layoutIfNeeded();
}

InterfaceOrientation Window::interfaceOrientation() const {
    return bounds().width() > bounds().height() ? InterfaceOrientation::LandscapeRight
                                                : InterfaceOrientation::Portrait;
}

void Window::layoutSubviews() {
    // Presented controllers' containers follow the window's size.
    for (auto& subview : subviews()) {
        if (rootViewController_ && rootViewController_->isViewLoaded() &&
            subview == rootViewController_->view())
            subview->setFrame(bounds());
    }
}

bool Window::makeFirstResponder(const std::shared_ptr<View>& view) {
    auto current = firstResponder();
    if (current == view) return true;
    if (view && (!view->canBecomeFirstResponder() || view->window() != this)) return false;
    firstResponder_ = view;
    if (current) current->didResignFirstResponder();
    if (view) view->didBecomeFirstResponder();
    if (host_ && QGuiApplication::inputMethod()) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    return true;
}

// ---- Touches ----

namespace {

// A recogniser that reads two fingers as one gesture (a pinch or a rotation): the only kind the fingers the
// window makes up for the wheel and the touchpad reach.
bool readsTwoFingers(const GestureRecognizer& recognizer) {
    return dynamic_cast<const PinchGestureRecognizer*>(&recognizer) ||
           dynamic_cast<const RotationGestureRecognizer*>(&recognizer);
}

}  // namespace

void Window::collectRecognizers(const TouchPtr& touch) {
    auto& environment = GestureEnvironment::shared();
    for (auto view = touch->view(); view; view = view->superview()) {
        for (auto& recognizer : view->gestureRecognizers()) {
            if (!recognizer->isEnabled()) continue;
            if (touch->synthetic_ && !readsTwoFingers(*recognizer)) continue;
            if (recognizer->state() != GestureRecognizerState::Possible &&
                recognizer->state() != GestureRecognizerState::Began &&
                recognizer->state() != GestureRecognizerState::Changed)
                continue;
            if (auto delegate = recognizer->delegate();
                delegate && !delegate->shouldReceiveTouch(*recognizer, *touch))
                continue;
            touch->recognizers_.push_back(recognizer);
            environment.addParticipant(recognizer);
        }
    }
}

// ---- What a press is taken by ----
//
// A press belongs to what the user saw when it began. A control that appeared, moved or changed its action
// under the pointer less than the double-click interval before a press does not take it: the second click
// of a double click on a button that replaces itself (Apply giving way to Save at its place, a screen's
// Cancel uncovering the Back of the one beneath) would otherwise press what the first click made appear.
// Quick presses on controls that stayed where they were (Undo, then Redo beside it) are each taken. So it
// is for views that are no control: the second click on a photo picked by the first does not reach the
// photo view of the screen the pick presented over it.

Window::PressTarget Window::pressTargetOf(const std::shared_ptr<View>& hit) {
    PressTarget target;
    // Short of a control, the screen it lies on (the window's subview that holds it: the root's view or a
    // presentation's) is what it is.
    for (auto view = hit; view; view = view->superview())
        if (auto holder = view->superview(); holder && !holder->superview() && dynamic_cast<Window*>(holder.get())) {
            target.identity = view;
            break;
        }
    for (auto view = hit; view; view = view->superview()) {
        auto control = std::dynamic_pointer_cast<Control>(view);
        if (!control) continue;
        target.identity = control->pressIdentity();
        target.control = true;
        target.frame = control->convertRectToView(control->bounds(), nullptr);
        target.actions = control->actionGeneration();
        break;
    }
    return target;
}

bool Window::PressTarget::sameAs(const PressTarget& other) const {
    if (control != other.control) return false;
    if (!control) {
        // Views that are no control: one of a screen that came over the one pressed before (the editor a
        // pick presented) is another; in the same screen, any.
        const auto mine = identity.lock(), theirs = other.identity.lock();
        return !mine || !theirs || mine == theirs;
    }
    auto mine = identity.lock();
    constexpr double kMoved = 0.5;
    return mine && mine == other.identity.lock() && actions == other.actions &&
           std::abs(frame.minX() - other.frame.minX()) < kMoved && std::abs(frame.minY() - other.frame.minY()) < kMoved &&
           std::abs(frame.width() - other.frame.width()) < kMoved &&
           std::abs(frame.height() - other.frame.height()) < kMoved;
}

bool Window::takesPress(const PressTarget& target, const std::shared_ptr<View>& hit, base::Point location,
                        double time, const Event& event) {
    const bool secondOfDoubleClick =
        lastPressTime_ >= 0 && time - lastPressTime_ < kMultiTapInterval &&
        std::hypot(location.x - lastPressLocation_.x, location.y - lastPressLocation_.y) < kMultiTapDistance;
    if (!secondOfDoubleClick || target.sameAs(lastPress_)) return true;
    // Another control, or none where there was one: taken when what the first press found still stands
    // where it was pressed (the user moved on to a neighbour that was there all along), or when the
    // display had shown the control there long enough before the press for the user to aim at it (a
    // screen's Cancel come where its Back was, clicked once it showed): a first press of its own.
    if (pressTargetOf(hitTest(convertPointFromView(lastPressLocation_, nullptr), &event)).sameAs(lastPress_))
        return true;
    return hit && target.control && pressesFollowShownFrames() &&
           shownAsItIsNow(hit, convertPointFromView(location, nullptr), time - kSeenToAim);
}

bool Window::repeatsLastTap(const std::shared_ptr<View>& hit) const {
    if (!hit) return false;
    const PressTarget target = pressTargetOf(hit);
    if (target.control) return target.sameAs(lastTapTarget_);
    return !lastTapTarget_.control && hit == lastTapView_.lock();
}

namespace {

std::uint64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

// How long before `clockNow` an input stamped `stamp` was made, both on the toolkit's clock (X sends 32
// bits of it, so a stamp below 2^32 is compared on those); none when the stamp is not on that clock
// (ahead of it, or further behind than any input waits).
std::optional<double> lagOnToolkitClock(std::uint64_t clockNow, std::uint64_t stamp) {
    constexpr std::int64_t kLongestWait = 120'000;
    const std::int64_t lag = stamp >> 32 ? static_cast<std::int64_t>(clockNow - stamp)
                                         : static_cast<std::int32_t>(static_cast<std::uint32_t>(clockNow) -
                                                                     static_cast<std::uint32_t>(stamp));
    // A stamp up to a millisecond ahead is the same moment read with the other rounding.
    if (lag < -1 || lag > kLongestWait) return std::nullopt;
    return static_cast<double>(std::max<std::int64_t>(lag, 0)) / 1000;
}

}  // namespace

double Window::inputMadeAt(double now) {
    if (toolkitInputTime_ == 0) return now;
    // Stamps on a clock of the toolkit's own are read against ours by the smallest lag seen. A stall never
    // makes that measure later (the events handled after it were made before it); a stamp before the last
    // one (the clock wrapped or was replaced) starts it again.
    const double stamp = static_cast<double>(toolkitInputTime_) / 1000;
    const double offset = now - stamp;
    if (!toolkitClockOffset_ || offset < *toolkitClockOffset_ || toolkitInputTime_ < lastToolkitStamp_)
        toolkitClockOffset_ = offset;
    lastToolkitStamp_ = toolkitInputTime_;
    // The system's monotonic clock is read against ours only when ours is the system's.
    std::optional<std::uint64_t> clockNow;
    if (toolkitClock_)
        clockNow = toolkitClock_();
    else if (&base::Clock::current() == &base::Clock::system())
        clockNow = monotonicMilliseconds();
    if (clockNow)
        if (auto lag = lagOnToolkitClock(*clockNow, toolkitInputTime_)) return now - *lag;
    if (!stampsOffToolkitClockTold_) {
        stampsOffToolkitClockTold_ = true;
        base::log("Window: input is stamped on a clock of its own: timed by the lag learned from the events");
    }
    return std::min(now, stamp + *toolkitClockOffset_);
}

void Window::sendTouches(const std::vector<TouchInput>& inputs) {
    auto keep = shared_from_this();
    auto& environment = GestureEnvironment::shared();
    double now = base::Clock::current().now();
    // When the user made the input: a press is judged against the one before by that.
    const double madeAt = inputMadeAt(now);
    Event event;
    event.timestamp_ = madeAt;
    std::vector<std::pair<TouchPtr, TouchPhase>> changed;
    for (const auto& input : inputs) {
        if (input.phase == TouchPhase::Began) {
            if (std::any_of(activeTouches_.begin(), activeTouches_.end(),
                            [&](auto& t) { return t->identifier_ == input.identifier; }))
                continue;
            auto touch = std::make_shared<Touch>();
            touch->identifier_ = input.identifier;
            touch->location_ = touch->previousLocation_ = touch->startLocation_ = input.location;
            touch->phase_ = TouchPhase::Began;
            touch->timestamp_ = madeAt;
            touch->window_ = this;
            // A finger made up for the wheel or a touchpad pinch reaches the pinch and rotation
            // recognisers under it and nothing else: no view's touches, no tap, press or drag, and it
            // counts for no click.
            touch->synthetic_ = synthetic_ && (input.identifier == synthetic_->first ||
                                               input.identifier == synthetic_->second);
            if (touch->synthetic_) {
                touch->view_ = hitTest(convertPointFromView(input.location, nullptr), &event);
                touch->deliveredToView_ = false;
                activeTouches_.push_back(touch);
                collectRecognizers(touch);
                changed.emplace_back(touch, TouchPhase::Began);
                continue;
            }
            base::Point local = convertPointFromView(input.location, nullptr);
            auto hit = touchKeeper_.lock();
            if (!hit) {
                hit = hitTest(local, &event);
                // On the view a keeper handed its touches to, made while no frame had drawn it yet: the
                // screen was still on its way on the display (its flight's last picture shown, the main
                // thread busy putting it in place), and the press goes where the keeper plays its own.
                const bool onArrivingView = hit && pressesFollowShownFrames() &&
                                            !frameShowedView(handedOverViewAt(*this, hit), madeAt);
                // A control of a screen that arrived just now, where the user aimed at the one before.
                if (pressLandsOnArrivedControl(*this, hit, madeAt, kMultiTapInterval)) hit = nullptr;
                // What the display did not show there yet (the model is ahead of the frame on screen).
                if (hit && pressesFollowShownFrames() && !onArrivingView &&
                    !shownAsItIsNow(hit, local, madeAt)) {
                    base::log("Window: a press on what the display does not show yet goes nowhere");
                    hit = nullptr;
                }
                const PressTarget target = pressTargetOf(hit);
                if (takesPress(target, hit, input.location, madeAt, event)) {
                    lastPress_ = target;
                    lastPressLocation_ = input.location;
                } else {
                    // The second press of a double click on a control that arrived since the first: the
                    // user aimed at what the first press found, so it goes nowhere. What the first found,
                    // and where, stays the measure for a third.
                    hit = nullptr;
                }
                lastPressTime_ = madeAt;
            }
            // A tap's repeats are counted by when the user made them too (a double click whose first
            // click held the main thread is still one), on the control the last tap was taken by, as it
            // was then: a press on one drawn since is a first tap.
            const bool repeat = madeAt - lastTapTime_ < kMultiTapInterval &&
                                std::hypot(input.location.x - lastTapLocation_.x,
                                           input.location.y - lastTapLocation_.y) < kMultiTapDistance &&
                                repeatsLastTap(hit);
            touch->tapCount_ = repeat ? lastTapCount_ + 1 : 1;
            touch->view_ = hit;
            touch->deliveredToView_ = hit != nullptr;
            activeTouches_.push_back(touch);
            collectRecognizers(touch);
            changed.emplace_back(touch, TouchPhase::Began);
            continue;
        }
        auto it = std::find_if(activeTouches_.begin(), activeTouches_.end(),
                               [&](auto& t) { return t->identifier_ == input.identifier; });
        if (it == activeTouches_.end()) continue;
        TouchPtr touch = *it;
        touch->previousLocation_ = touch->location_;
        touch->location_ = input.location;
        touch->phase_ = input.phase;
        touch->timestamp_ = madeAt;
        if (touch->synthetic_) {
            changed.emplace_back(touch, input.phase);
            continue;
        }
        // A press that went away from where it began (a drag, a turn of a handle) was no click: no double
        // click follows it. One that stayed is a click, timed from its release.
        if (input.phase == TouchPhase::Moved && lastPressTime_ >= 0 &&
            std::hypot(input.location.x - lastPressLocation_.x, input.location.y - lastPressLocation_.y) >=
                kMultiTapDistance)
            lastPressTime_ = -1;
        if ((input.phase == TouchPhase::Ended || input.phase == TouchPhase::Cancelled) && lastPressTime_ >= 0)
            lastPressTime_ = madeAt;
        // A touch that ended where it began was a tap: a press soon after it, near it, repeats it. One that
        // went away (a drag of a slider's thumb) was none: a press where it let go starts afresh.
        if (input.phase == TouchPhase::Ended) {
            const bool tapped = std::hypot(input.location.x - touch->startLocation_.x,
                                           input.location.y - touch->startLocation_.y) < kMultiTapDistance;
            lastTapTime_ = tapped ? madeAt : -1;
            lastTapLocation_ = input.location;
            lastTapCount_ = touch->tapCount_;
            lastTapView_ = touch->view_;
            lastTapTarget_ = pressTargetOf(touch->view_.lock());
        }
        changed.emplace_back(touch, input.phase);
    }
    if (changed.empty()) return;
    event.touches_ = activeTouches_;

    environment.beginDispatch();
    // Recognisers see the touches first, grouped per recogniser and phase.
    for (TouchPhase phase :
         {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled}) {
        std::vector<std::pair<std::shared_ptr<GestureRecognizer>, TouchSet>> groups;
        for (auto& [touch, touchPhase] : changed) {
            if (touchPhase != phase) continue;
            for (auto& weak : touch->recognizers_) {
                auto recognizer = weak.lock();
                if (!recognizer) continue;
                auto group = std::find_if(groups.begin(), groups.end(),
                                          [&](auto& g) { return g.first == recognizer; });
                if (group == groups.end()) {
                    groups.push_back({recognizer, {}});
                    group = groups.end() - 1;
                }
                group->second.push_back(touch);
            }
        }
        for (auto& [recognizer, touches] : groups) {
            auto state = recognizer->state();
            if (state == GestureRecognizerState::Failed || state == GestureRecognizerState::Cancelled ||
                state == GestureRecognizerState::Ended)
                continue;
            if (phase == TouchPhase::Began)
                for (auto& touch : touches) recognizer->touches_.push_back(touch);
            switch (phase) {
                case TouchPhase::Began:
                    recognizer->touchesBegan(touches, event);
                    break;
                case TouchPhase::Moved:
                    recognizer->touchesMoved(touches, event);
                    break;
                case TouchPhase::Ended:
                    recognizer->touchesEnded(touches, event);
                    break;
                default:
                    recognizer->touchesCancelled(touches, event);
                    break;
            }
            if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
                auto own = recognizer->view();
                base::Point location = recognizer->locationInView(own.get());
                auto& list = recognizer->touches_;
                for (auto& touch : touches)
                    list.erase(std::remove(list.begin(), list.end(), touch), list.end());
                if (list.empty()) recognizer->lastLocation_ = location;
            }
        }
    }
    // Then the views, for touches no recogniser has taken.
    for (TouchPhase phase :
         {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled}) {
        std::vector<std::pair<std::shared_ptr<View>, TouchSet>> groups;
        for (auto& [touch, touchPhase] : changed) {
            if (touchPhase != phase || !touch->deliveredToView_) continue;
            auto view = touch->view();
            if (!view) continue;
            if (phase == TouchPhase::Ended) {
                bool waiting = false;
                for (auto& weak : touch->recognizers_) {
                    auto recognizer = weak.lock();
                    if (recognizer && recognizer->state() == GestureRecognizerState::Possible &&
                        recognizer->delaysTouchesEnded())
                        waiting = true;
                }
                if (waiting) {
                    environment.delayTouchEnd(touch, event);
                    continue;
                }
            }
            auto group = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == view; });
            if (group == groups.end()) {
                groups.push_back({view, {}});
                group = groups.end() - 1;
            }
            group->second.push_back(touch);
        }
        for (auto& [view, touches] : groups) {
            switch (phase) {
                case TouchPhase::Began:
                    view->touchesBegan(touches, event);
                    break;
                case TouchPhase::Moved:
                    view->touchesMoved(touches, event);
                    break;
                case TouchPhase::Ended:
                    for (auto& touch : touches) touch->deliveredToView_ = false;
                    view->touchesEnded(touches, event);
                    break;
                default:
                    for (auto& touch : touches) touch->deliveredToView_ = false;
                    view->touchesCancelled(touches, event);
                    break;
            }
        }
    }
    activeTouches_.erase(
        std::remove_if(
            activeTouches_.begin(), activeTouches_.end(),
            [](auto& t) { return t->phase_ == TouchPhase::Ended || t->phase_ == TouchPhase::Cancelled; }),
        activeTouches_.end());
    environment.endDispatch();
    base::RunLoop::endTurn();
}

int Window::touchDown(base::Point location) {
    int identifier = nextTouchIdentifier_++;
    sendTouches({{identifier, TouchPhase::Began, location}});
    return identifier;
}

void Window::touchMove(int identifier, base::Point location) {
    sendTouches({{identifier, TouchPhase::Moved, location}});
}

void Window::touchUp(int identifier) {
    for (auto& touch : activeTouches_)
        if (touch->identifier_ == identifier) {
            sendTouches({{identifier, TouchPhase::Ended, touch->location_}});
            return;
        }
}

void Window::touchCancel(int identifier) {
    for (auto& touch : activeTouches_)
        if (touch->identifier_ == identifier) {
            sendTouches({{identifier, TouchPhase::Cancelled, touch->location_}});
            return;
        }
}

void Window::tap(base::Point location) {
    int identifier = touchDown(location);
    touchUp(identifier);
}

void Window::drag(base::Point from, base::Point to, int steps) {
    int identifier = touchDown(from);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        double t = static_cast<double>(i) / steps;
        touchMove(identifier, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    touchUp(identifier);
}

// ---- Desktop input mapping ----

void Window::mousePressed(base::Point location) {
    if (mouseTouch_) touchUp(mouseTouch_);
    mouseTouch_ = touchDown(location);
}

void Window::mouseMoved(base::Point location) {
    if (mouseTouch_) touchMove(mouseTouch_, location);
}

void Window::mouseReleased(base::Point location) {
    if (!mouseTouch_) return;
    touchMove(mouseTouch_, location);
    touchUp(mouseTouch_);
    mouseTouch_ = 0;
}

namespace {

// A view, or one that holds it, that reads two-finger gestures: a pinch or rotation recogniser (a scroll
// view's own pinch only while it zooms).
bool takesTwoFingers(std::shared_ptr<View> view) {
    for (; view; view = view->superview()) {
        auto* scroll = dynamic_cast<ScrollView*>(view.get());
        for (const auto& recognizer : view->gestureRecognizers())
            if (readsTwoFingers(*recognizer) && recognizer->isEnabled() &&
                !(scroll && !scroll->zoomable() && dynamic_cast<PinchGestureRecognizer*>(recognizer.get())))
                return true;
    }
    return false;
}

}  // namespace

void Window::pinchGesture(base::Point location, double scaleFactor, bool finished) {
    auto positions = [](const SyntheticGesture& g) {
        double dx = std::cos(g.angle) * g.distance / 2, dy = std::sin(g.angle) * g.distance / 2;
        return std::pair<base::Point, base::Point>{{g.center.x - dx, g.center.y - dy},
                                                   {g.center.x + dx, g.center.y + dy}};
    };
    if (!synthetic_) {
        // Fingers only where something reads them (never over a view that would take them for a tap).
        if (!takesTwoFingers(hitTest(convertPointFromView(location, nullptr), nullptr))) return;
        SyntheticGesture gesture;
        gesture.center = location;
        gesture.first = nextTouchIdentifier_++;
        gesture.second = nextTouchIdentifier_++;
        auto [a, b] = positions(gesture);
        synthetic_ = gesture;
        sendTouches({{gesture.first, TouchPhase::Began, a}, {gesture.second, TouchPhase::Began, b}});
    }
    if (!synthetic_) return;
    synthetic_->distance = std::clamp(synthetic_->distance * scaleFactor, 4.0, 4000.0);
    auto [a, b] = positions(*synthetic_);
    sendTouches({{synthetic_->first, TouchPhase::Moved, a}, {synthetic_->second, TouchPhase::Moved, b}});
    if (finished) endSyntheticGesture();
}

void Window::wheel(base::Point location, double notches, bool rotate, bool horizontal) {
    if (notches == 0) return;
    if (!rotate && !synthetic_) {
        // Over a scroll view that does not zoom, the wheel scrolls it (the innermost one that scrolls
        // along the wheel's axis); over a zooming one it pinches.
        for (auto view = hitTest(convertPointFromView(location, nullptr), nullptr); view;
             view = view->superview()) {
            auto* scroll = dynamic_cast<ScrollView*>(view.get());
            if (!scroll) continue;
            if (scroll->zoomable()) break;
            if (scroll->scrollByWheel(notches, horizontal)) {
                base::RunLoop::endTurn();
                return;
            }
        }
    }
    if (rotate) {
        if (!synthetic_) pinchGesture(location, 1, false);
        if (!synthetic_) return;
        synthetic_->angle += notches * 5 * M_PI / 180;
        double dx = std::cos(synthetic_->angle) * synthetic_->distance / 2;
        double dy = std::sin(synthetic_->angle) * synthetic_->distance / 2;
        sendTouches(
            {{synthetic_->first, TouchPhase::Moved, {synthetic_->center.x - dx, synthetic_->center.y - dy}},
             {synthetic_->second,
              TouchPhase::Moved,
              {synthetic_->center.x + dx, synthetic_->center.y + dy}}});
    } else {
        pinchGesture(location, std::pow(1.1, notches), false);
    }
    if (!synthetic_) return;
    // The gesture ends after a short pause in the wheel.
    synthetic_->endTimer.cancel();
    std::weak_ptr<View> weak = weak_from_this();
    synthetic_->endTimer = base::Queue::main().after(kSyntheticGestureIdle, [weak] {
        if (auto self = std::static_pointer_cast<Window>(weak.lock())) self->endSyntheticGesture();
    });
}

void Window::endSyntheticGesture() {
    if (!synthetic_) return;
    SyntheticGesture gesture = *synthetic_;
    synthetic_.reset();
    gesture.endTimer.cancel();
    double dx = std::cos(gesture.angle) * gesture.distance / 2,
           dy = std::sin(gesture.angle) * gesture.distance / 2;
    sendTouches({{gesture.first, TouchPhase::Ended, {gesture.center.x - dx, gesture.center.y - dy}},
                 {gesture.second, TouchPhase::Ended, {gesture.center.x + dx, gesture.center.y + dy}}});
}

// ---- Keys ----

namespace {

// Where keys go: the controllers of the innermost layer the user sees, innermost first, and that
// layer's view. A layer is what shows over everything beneath it: a presented screen (an alert, a sheet,
// a popover, a picker, a dialog: whatever its style), an open drawer; below the innermost layer nothing
// takes a key. A screen's own layer over its content (a panel, a picker: `contentKeyLayer`) is one too,
// its commands taken before those of its controller. Without any, the layer is the window's root screen
// and `modal` is false.
struct KeyLayer {
    std::vector<KeyCommand> commands;
    std::vector<std::shared_ptr<ViewController>> chain;
    std::shared_ptr<View> view;
    bool modal = false;
};

bool drawerShown(const DrawerController& drawer) {
    return drawer.leftDrawerViewController() &&
           (drawer.openSide() != DrawerSide::None || drawer.visibleLeftDrawerWidth() > 0);
}

KeyLayer keyLayer(const std::shared_ptr<ViewController>& root) {
    // The visible controller, as Window::visibleViewController finds it, but into a drawer that shows.
    std::shared_ptr<ViewController> controller = root;
    while (controller) {
        if (auto presented = controller->presentedViewController()) {
            controller = presented;
        } else if (auto* navigation = dynamic_cast<NavigationController*>(controller.get());
                   navigation && navigation->topViewController()) {
            controller = navigation->topViewController();
        } else if (auto* tabs = dynamic_cast<TabBarController*>(controller.get());
                   tabs && tabs->selectedViewController()) {
            controller = tabs->selectedViewController();
        } else if (auto* drawer = dynamic_cast<DrawerController*>(controller.get())) {
            auto next =
                drawerShown(*drawer) ? drawer->leftDrawerViewController() : drawer->centerViewController();
            if (!next) break;
            controller = next;
        } else {
            break;
        }
    }
    KeyLayer layer;
    for (; controller;) {
        // A layer the screen shows over its content covers it and what it contains.
        if (auto shown = controller->contentKeyLayer(); shown && shown->view) {
            layer.chain.clear();
            if (shown->controller) layer.chain.push_back(std::move(shown->controller));
            layer.commands = std::move(shown->keyCommands);
            layer.view = std::move(shown->view);
            layer.modal = true;
            break;
        }
        layer.chain.push_back(controller);
        if (auto parent = controller->parentViewController()) {
            // An open drawer is a layer: its controller (with its Escape) is the last to take keys.
            if (auto* drawer = dynamic_cast<DrawerController*>(parent.get());
                drawer && drawer->leftDrawerViewController() == controller && drawerShown(*drawer)) {
                layer.chain.push_back(parent);
                layer.view = controller->isViewLoaded() ? controller->view() : nullptr;
                layer.modal = true;
                break;
            }
            controller = parent;
        } else if (controller->presentingViewController()) {
            layer.view = controller->isViewLoaded() ? controller->view() : nullptr;
            layer.modal = true;
            break;
        } else {
            break;
        }
    }
    return layer;
}

// The first responder, unless it lies beneath the innermost layer (a field under an alert or a sheet):
// such a one takes no key, no text and no input method's text.
std::shared_ptr<View> responderIn(const KeyLayer& layer, std::shared_ptr<View> responder) {
    if (responder && layer.modal && !(layer.view && responder->isDescendantOf(layer.view.get())))
        return nullptr;
    return responder;
}

// The fields Tab moves between: the text inputs of the layer that take typing now, in the order they
// stand in the view tree.
void collectFields(const View& view, std::vector<std::shared_ptr<View>>& fields) {
    if (view.isHidden() || view.alpha() <= 0 || !view.isUserInteractionEnabled()) return;
    for (const auto& subview : view.subviews()) {
        if (auto* input = dynamic_cast<TextInput*>(subview.get());
            input && input->takesTypedText() && subview->canBecomeFirstResponder() && !subview->isHidden() &&
            subview->alpha() > 0 && subview->isUserInteractionEnabled())
            fields.push_back(subview);
        collectFields(*subview, fields);
    }
}

// A table of the layer showing a row's Delete: Escape puts it away.
std::shared_ptr<TableView> tableShowingDelete(const View& view) {
    if (view.isHidden() || view.alpha() <= 0) return nullptr;
    for (const auto& subview : view.subviews()) {
        if (auto table = std::dynamic_pointer_cast<TableView>(subview);
            table && !table->isHidden() && table->rowShowingDeleteConfirmation())
            return table;
        if (auto table = tableShowingDelete(*subview)) return table;
    }
    return nullptr;
}

// The Back its navigation bar shows, when it shows one.
bool showsBack(const NavigationController& navigation) {
    auto top = navigation.topViewController();
    if (!top || navigation.viewControllers().size() < 2 || navigation.isNavigationBarHidden()) return false;
    auto item = top->navigationItem();
    return !item->hidesBackButton() && item->leftBarButtonItems().empty();
}

// What a layer shows: its view, or the whole window.
const View& scopeOf(const Window& window, const KeyLayer& layer) {
    if (layer.view) return *layer.view;
    return window;
}

// The screen a key goes to: the view of the innermost controller that takes keys, else the layer's.
std::shared_ptr<View> keyScreenOf(const KeyLayer& layer) {
    if (!layer.chain.empty() && layer.chain.front()->isViewLoaded()) return layer.chain.front()->view();
    return layer.view;
}

bool progressShownOverKeyLayer(const Window& window, const std::function<bool(const View& hud)>& drawn) {
    return ProgressWork::shownOver(scopeOf(window, keyLayer(window.rootViewController())), drawn);
}

}  // namespace

bool Window::keysHeldUnderProgress(const View& scope, double madeAt) const {
    // Work under a progress HUD in the layer is changing what its keys would act on.
    if (ProgressWork::holds(scope)) return true;
    // The user made the key while the display showed the HUD over the layer that took keys then: aimed
    // at nothing, whenever it is read (the main thread may have been held past the HUD's going).
    if (pressesFollowShownFrames()) {
        const ShownFrame* frame = shownFrameAt(madeAt);
        return frame && frame->keysHeld;
    }
    // What reaches a display is not followed: the HUD as the window draws it now.
    return ProgressWork::shownOver(scope, [this](const View& hud) {
        if (hud.window() != this) return false;
        for (auto view = hud.shared_from_this(); view; view = view->superview())
            if (view->isHidden() || view->presentationAlpha() < 0.01) return false;
        return true;
    });
}

bool Window::keyMadeBeforeLayerShown(const std::shared_ptr<View>& screen, double madeAt) const {
    // Only a key that says when it was made, for a screen in this window whose frames are followed.
    if (toolkitInputTime_ == 0 || !screen || screen->window() != this || !pressesFollowShownFrames())
        return false;
    return !frameShowedView(screen, madeAt);
}

bool Window::handleKey(const std::string& input, unsigned modifiers) {
    const KeyLayer layer = keyLayer(rootViewController_);
    auto responder = responderIn(layer, firstResponder());
    const View& scope = scopeOf(*this, layer);
    const double madeAt = inputMadeAt(base::Clock::current().now());
    // Keys under a progress HUD go nowhere, but for the application's own (Quit). So does a key the user
    // made before the display showed the screen that would take it now: it was made for what was shown
    // then (a second Escape for a camera whose closing held the main thread until the screen it hands
    // back to was in place), which is gone.
    const bool madeForAnotherScreen = keyMadeBeforeLayerShown(keyScreenOf(layer), madeAt);
    if (madeForAnotherScreen) base::log("Window: a key made before its screen was on the display goes nowhere");
    if (madeForAnotherScreen || keysHeldUnderProgress(scope, madeAt)) {
        for (const auto& command : applicationCommands())
            if (keyCommandMatches(command, input, modifiers) && command.action) {
                command.action();
                break;
            }
        base::RunLoop::endTurn();
        return true;
    }
    // Tab and Shift+Tab move between the layer's fields (the desktop's habit); no field types a tab.
    if (input == KeyInput::Tab && (modifiers & ~static_cast<unsigned>(KeyModifier::Shift)) == 0) {
        std::vector<std::shared_ptr<View>> fields;
        collectFields(scope, fields);
        if (!fields.empty()) {
            const bool backwards = modifiers & KeyModifier::Shift;
            auto at = std::find(fields.begin(), fields.end(), responder);
            std::size_t next = 0;
            if (at == fields.end())
                next = backwards ? fields.size() - 1 : 0;
            else
                next = (static_cast<std::size_t>(at - fields.begin()) + (backwards ? fields.size() - 1 : 1)) %
                       fields.size();
            // The field Tab lands in has its text selected, the one field of a layer included (Tab
            // keeps it and selects its text).
            if (fields[next] != responder) fields[next]->becomeFirstResponder();
            if (auto* field = dynamic_cast<TextEditingView*>(fields[next].get())) field->selectAll();
        }
        base::RunLoop::endTurn();
        return true;
    }
    // A first responder that edits text takes its editing keys before any key command.
    if (auto* textInput = dynamic_cast<TextInput*>(responder.get())) {
        if (textInput->handleEditingKey(input, modifiers)) {
            base::RunLoop::endTurn();
            return true;
        }
        // A printable key is the text's, not a command's: the caller hands its text to handleText.
        if (textInput->takesTypedText() && isTypedCharacter(input, modifiers)) return false;
    }
    const auto& chain = layer.chain;
    // A key for a screen that is on its way in or out (pushed, popped, dismissed) is not run now: the
    // navigation controller takes it after its push, once, or drops it; a screen being dismissed drops it.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        auto* navigation = dynamic_cast<NavigationController*>(chain[i].get());
        const bool leaving = chain[i]->isBeingDismissed();
        if (!leaving && !(navigation && navigation->isTransitioning())) continue;
        // Escape is always theirs: it closes what is on its way in, once it is in place.
        bool forTheseScreens = input == KeyInput::Escape;
        for (std::size_t j = 0; j <= i && !forTheseScreens; ++j)
            for (const auto& command : chain[j]->keyCommands())
                if (keyCommandMatches(command, input, modifiers) && command.action) forTheseScreens = true;
        if (!forTheseScreens) break;
        if (navigation && !leaving) navigation->keyPressedDuringTransition(input, modifiers);
        base::RunLoop::endTurn();
        return true;
    }
    auto run = [](const std::function<void()>& action) {
        action();
        base::RunLoop::endTurn();
        return true;
    };
    // Escape closes or cancels the innermost thing open: a row's Delete, then what the innermost screen
    // of the layer offers for it (its Escape, else its Cancel, Close or Back, Command-[, else the Back
    // its navigation bar shows).
    const bool escape = input == KeyInput::Escape && modifiers == KeyModifier::None;
    if (escape)
        if (auto table = tableShowingDelete(scope))
            return run([table] { table->hideDeleteConfirmation(true); });
    for (const auto& command : layer.commands)
        if (keyCommandMatches(command, input, modifiers) && command.action) return run(command.action);
    for (auto& controller : chain) {
        for (const auto& command : controller->keyCommands())
            if (keyCommandMatches(command, input, modifiers) && command.action) return run(command.action);
        if (!escape) continue;
        for (const auto& command : controller->keyCommands())
            if (keyCommandMatches(command, "[", KeyModifier::Command) && command.action)
                return run(command.action);
        if (auto* navigation = dynamic_cast<NavigationController*>(controller.get());
            navigation && showsBack(*navigation))
            return run([navigation] { navigation->popViewController(true); });
    }
    for (const auto& command : applicationCommands())
        if (keyCommandMatches(command, input, modifiers) && command.action) return run(command.action);
    if (responder && modifiers == KeyModifier::None) {
        bool handled = input == KeyInput::Delete   ? responder->deleteBackward()
                       : input == KeyInput::Return ? responder->insertText(input)
                                                   : false;
        if (handled) base::RunLoop::endTurn();
        if (handled) return true;
    }
    // What a layer does not take reaches nothing beneath it.
    return layer.modal;
}

// ---- Desktop input ----

std::string keyInputForEvent(const QKeyEvent& event) {
    return keyInputFor(event);
}

unsigned keyModifiersForEvent(const QKeyEvent& event) {
    return modifiersFor(event.modifiers());
}

bool keyCommandMatches(const KeyCommand& command, const std::string& input, unsigned modifiers) {
    if (modifiers != command.modifierFlags) return false;
    if (input.size() == 1 && command.input.size() == 1) return lowered(input[0]) == lowered(command.input[0]);
    return input == command.input;
}

bool handleKeyEvent(Window& window, const QKeyEvent& event) {
    const std::string input = keyInputFor(event);
    if (!input.empty() && window.handleKey(input, modifiersFor(event.modifiers()))) return true;
    if (!(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !event.text().isEmpty() &&
        event.key() != Qt::Key_Escape && event.key() != Qt::Key_Return && event.key() != Qt::Key_Backspace &&
        event.key() != Qt::Key_Delete && event.key() != Qt::Key_Tab && event.key() != Qt::Key_Backtab)
        return window.handleText(event.text().toStdString());
    return false;
}

void setApplicationKeyCommands(std::vector<KeyCommand> commands) {
    applicationCommands() = std::move(commands);
}

const std::vector<KeyCommand>& applicationKeyCommands() {
    return applicationCommands();
}

void displayNow(Window& window) {
    if (QWidget* host = window.hostWidget()) {
        window.setNeedsRender();
        host->repaint();
    }
}

std::shared_ptr<ProgressHUD> showProgressHUDNow(const std::shared_ptr<View>& view) {
    if (!view || ProgressHUD::HUDForView(view)) return nullptr;
    auto hud = ProgressHUD::showHUDAddedTo(view, false);
    hud->setMode(ProgressHUDMode::Indeterminate);
    // It takes the keys as it takes the touches, until it is asked to hide.
    ProgressWork::holdKeysUnder(hud);
    if (Window* window = view->window()) displayNow(*window);
    return hud;
}

void runShowingProgress(const std::shared_ptr<View>& view, std::function<void()> work, const std::string& label) {
    constexpr double kPaintTurn = 0.05;  // long enough for the painted HUD to reach the screen
    // The progress holds the layer's keys as the HUD holds its touches: a key made while the work holds
    // the main thread is read after it, and goes nowhere.
    auto progress = ProgressWork::begin(view, label);
    base::Queue::main().after(kPaintTurn, [progress, work = std::move(work)] {
        if (work) work();
        progress->end();
    });
}

UserInterfaceIdiom idiomForDesktopWidth(double width) {
    return width >= kPadMinimumWidth ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone;
}

void resizeFromDesktop(Window& window, base::Size size) {
    const UserInterfaceIdiom idiom = idiomForDesktopWidth(size.width);
    TraitCollection traits = window.windowTraitCollection();
    // The idiom first, so that the transition's traits and insets are the new idiom's.
    if (traits.userInterfaceIdiom != idiom)
        window.setWindowTraitCollection(
            Window::defaultTraits(idiom, window.bounds().size, traits.displayScale));
    window.transitionToSize(size);
}

base::Size fittedScreenSize(base::Size size, base::Size available) {
    if (!(available.width > 0) || !(available.height > 0)) return size;
    return {std::min(size.width, available.width), std::min(size.height, available.height)};
}

void fitScreenWithin(Screen& screen, base::Size available) {
    const base::Size fitted = fittedScreenSize(screen.bounds().size, available);
    if (fitted != screen.bounds().size) screen.configure(fitted, screen.scale(), screen.idiom());
}

bool Window::handleText(const std::string& text) {
    const KeyLayer layer = keyLayer(rootViewController_);
    const double madeAt = inputMadeAt(base::Clock::current().now());
    if (keyMadeBeforeLayerShown(keyScreenOf(layer), madeAt) || keysHeldUnderProgress(scopeOf(*this, layer), madeAt)) {
        base::RunLoop::endTurn();
        return true;
    }
    auto responder = responderIn(layer, firstResponder());
    if (!responder) return false;
    bool handled = responder->insertText(text);
    base::RunLoop::endTurn();
    return handled;
}

bool Window::handleInputMethodEvent(const QInputMethodEvent& event) {
    // The input method's events carry no time: judged as made now.
    const KeyLayer layer = keyLayer(rootViewController_);
    if (keysHeldUnderProgress(scopeOf(*this, layer), base::Clock::current().now())) {
        base::RunLoop::endTurn();
        return true;
    }
    auto responder = responderIn(layer, firstResponder());
    auto* textInput = dynamic_cast<TextInput*>(responder.get());
    if (!textInput) return false;
    if (!event.commitString().isEmpty() || event.replacementLength() > 0)
        textInput->commitText(event.commitString().toStdString(), event.replacementStart(),
                              event.replacementLength());
    int cursor = static_cast<int>(event.preeditString().size());
    for (const auto& attribute : event.attributes())
        if (attribute.type == QInputMethodEvent::Cursor) cursor = attribute.start;
    textInput->setMarkedText(event.preeditString().toStdString(), cursor);
    base::RunLoop::endTurn();
    return true;
}

QVariant Window::inputMethodQuery(Qt::InputMethodQuery query) const {
    auto responder = firstResponder();
    auto* textInput = dynamic_cast<TextInput*>(responder.get());
    if (query == Qt::ImEnabled) return textInput != nullptr;
    if (!textInput) return {};
    switch (query) {
        case Qt::ImCursorRectangle: {
            base::Rect caret = textInput->caretRectInWindow();
            return QRectF(caret.minX(), caret.minY(), caret.width(), caret.height());
        }
        case Qt::ImSurroundingText:
            return QString::fromStdString(textInput->surroundingText());
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition:
            return textInput->cursorPositionInSurroundingText();
        default:
            return {};
    }
}

}  // namespace ui
