// The window's compositor: it keeps each view's drawing, so moves, fades and transforms paint
// nothing; it draws what the CPU painter draws; GL views of the application's share group show their
// texture; a layer too large to keep whole is painted again where it scrolls into view.
#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QWidget>
#include <thread>

#include "UiTestSupport.h"
#include "platform/base/Queue.h"
#include "platform/gl/Context.h"
#include "platform/gl/TextureRing.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/GLView.h"
#include "platform/ui/LiveFrameView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VisualEffectView.h"
#include "support/HeldRenders.h"
#include "support/StalePaint.h"

using base::Rect;

namespace {

// Draws a two-colour disc and counts its draws.
class DiscView : public ui::View {
public:
    using View::View;
    void draw(ui::GraphicsContext& context, const Rect& rect) override {
        ++draws;
        context.setFillColor(ui::Color(0.9, 0.3, 0.1));
        context.fillEllipse(rect.insetBy(4, 4));
        context.setFillColor(ui::Color(0.1, 0.2, 0.9));
        context.fillRect(Rect(rect.midX() - 6, rect.midY() - 6, 12, 12));
    }
    int draws = 0;
};

// Horizontal bands 100 points high, alternating red and green, over the whole (tall) bounds.
class BandsView : public ui::View {
public:
    using View::View;
    void draw(ui::GraphicsContext& context, const Rect& rect) override {
        for (double y = 0; y < rect.maxY(); y += 100) {
            context.setFillColor(static_cast<int>(y / 100) % 2 ? ui::Color::green() : ui::Color::red());
            context.fillRect(Rect(0, y, rect.width(), 100));
        }
    }
};

class RedGLView : public ui::GLView {
public:
    using GLView::GLView;

protected:
    void drawInRect(const Rect&) override {
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// One colour, which can change.
class ColourGLView : public ui::GLView {
public:
    using GLView::GLView;
    float red = 1, green = 0, blue = 0;

protected:
    void drawInRect(const Rect&) override {
        glClearColor(red, green, blue, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// Blue with a red band along its top edge (10 points), to tell which way up it lands.
class BandedGLView : public ui::GLView {
public:
    using GLView::GLView;

protected:
    void drawInRect(const Rect&) override {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const int band = static_cast<int>(10 * contentScaleFactor());
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, static_cast<GLint>(drawableHeight()) - band, static_cast<GLsizei>(drawableWidth()),
                  band);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
};

QColor pixelAt(const ui::Image& image, base::Point point) {
    return QColor::fromRgba(image.qimage().pixel(static_cast<int>(point.x * image.scale()),
                                                 static_cast<int>(point.y * image.scale())));
}

class CompositorTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
        window = std::make_shared<ui::Window>(Rect(0, 0, 200, 300));
        window->makeKeyAndVisible();
    }
    std::shared_ptr<ui::Window> window;
};

TEST_F(CompositorTest, MovesFadesAndTransformsPaintNoLayerButDisplayPaintsOne) {
    auto disc = std::make_shared<DiscView>(Rect(10, 10, 60, 60));
    auto other = std::make_shared<DiscView>(Rect(100, 100, 60, 60));
    other->setBackgroundColor(ui::Color::white());
    window->addSubview(disc);
    window->addSubview(other);
    window->render(2);
    ASSERT_EQ(disc->draws, 1);

    disc->setCenter({140, 240});
    other->setAlpha(0.5);
    other->setTransform(base::AffineTransform::rotation(M_PI / 4));
    ui::Image moved = window->render(2);
    EXPECT_EQ(ui::Compositor::main()->statistics().layersPainted, 0);
    EXPECT_EQ(disc->draws, 1);
    EXPECT_EQ(other->draws, 1);
    // The disc is where it moved to, and gone from where it was.
    EXPECT_GT(pixelAt(moved, {140, 240}).blue(), 200);
    EXPECT_LT(pixelAt(moved, {40, 40}).blue(), 20);

    disc->setNeedsDisplay();
    window->render(2);
    EXPECT_EQ(ui::Compositor::main()->statistics().layersPainted, 1);
    EXPECT_EQ(disc->draws, 2);
    EXPECT_EQ(other->draws, 1);
}

// A layer painted with its background of the moment (rounded, it draws more than the colour) shows
// the background it animates to: on its way and at the end, not the one of the frame that painted it.
TEST_F(CompositorTest, ABackgroundAnimatingIntoPlaceIsShownOnItsWayAndAtItsEnd) {
    auto disc = std::make_shared<DiscView>(Rect(10, 10, 60, 60));
    disc->layer().setCornerRadius(5);
    window->addSubview(disc);
    window->render(2);
    ui::View::animate(0.3, [&] { disc->setBackgroundColor(ui::Color::white()); });
    const base::Point ground{13, 13};  // inside the rounded corner, outside the disc
    ui::Image start = window->render(2);
    EXPECT_LT(pixelAt(start, ground).red(), 20);
    advance(0.15);
    const int midway = pixelAt(window->render(2), ground).red();
    EXPECT_GT(midway, 40);
    EXPECT_LT(midway, 215);
    advance(0.3);
    EXPECT_GT(pixelAt(window->render(2), ground).red(), 250);
}

TEST_F(CompositorTest, DrawsWhatThePainterDraws) {
    // Rounded clips, borders, shadows, group opacity, text, a turned view and a half-point position.
    auto card = std::make_shared<ui::View>(Rect(12.5, 20, 170, 120));
    card->setBackgroundColor(ui::Color(0.2, 0.6, 0.3));
    card->layer().setCornerRadius(18);
    card->setClipsToBounds(true);
    card->layer().setBorderWidth(3);
    card->layer().setBorderColor(ui::Color::white());
    card->addSubview(std::make_shared<DiscView>(Rect(-20, -20, 80, 80)));
    window->addSubview(card);

    auto shadowed = std::make_shared<ui::View>(Rect(20, 160, 70, 50));
    shadowed->setBackgroundColor(ui::Color(0.9, 0.8, 0.2));
    shadowed->layer().setShadowOpacity(0.6);
    shadowed->layer().setShadowRadius(6);
    shadowed->layer().setShadowOffset({0, 4});
    window->addSubview(shadowed);

    auto faded = std::make_shared<ui::View>(Rect(110, 160, 70, 70));
    faded->setBackgroundColor(ui::Color::red());
    faded->setAlpha(0.5);
    faded->addSubview(std::make_shared<DiscView>(Rect(10, 10, 50, 50)));
    window->addSubview(faded);

    // Text measures in points in a layer as on the window (a clipping label shows all its text).
    auto label = std::make_shared<ui::Label>(Rect(10, 240, 60, 24));
    label->setText("Cancel");
    label->setTextColor(ui::Color::white());
    label->sizeToFit();
    label->setClipsToBounds(true);
    window->addSubview(label);

    auto turned = std::make_shared<DiscView>(Rect(60, 230, 60, 60));
    turned->setTransform(base::AffineTransform::rotation(0.3));
    window->addSubview(turned);

    ui::Image composited = window->render(2);
    ui::Image painted = window->snapshotImage(2);
    ASSERT_EQ(composited.pixelWidth(), painted.pixelWidth());
    ASSERT_EQ(composited.pixelHeight(), painted.pixelHeight());
    uitest::writeSnapshot(composited, "ui-compositor-parity");
    const QImage a = composited.qimage().convertToFormat(QImage::Format_ARGB32);
    const QImage b = painted.qimage().convertToFormat(QImage::Format_ARGB32);
    int far = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QColor p = QColor::fromRgba(a.pixel(x, y)), q = QColor::fromRgba(b.pixel(x, y));
            int d = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
            if (d > 8) ++far;
        }
    // Only the resampled edges of the turned view may differ.
    EXPECT_LT(far, a.width() * a.height() / 200) << far << " pixels differ";
    // The card's corner is masked (the window's black shows) and its clipped disc is inside.
    EXPECT_LT(pixelAt(composited, {14, 22}).green(), 40);
    EXPECT_GT(pixelAt(composited, {12.5 + 30, 20 + 30}).red(), 200);
}

TEST_F(CompositorTest, AFrameWithFewChangesIsDrawnAgainOnlyWhereTheyAreAndMatchesAWholeFrame) {
    // Cards with rounded corners, borders, shadows and text over a backdrop, and a disc.
    auto backdrop = std::make_shared<ui::View>(Rect(0, 0, 200, 300));
    backdrop->setBackgroundColor(ui::Color(0.12, 0.13, 0.15));
    window->addSubview(backdrop);
    std::vector<std::shared_ptr<ui::View>> cards;
    for (int i = 0; i < 6; ++i) {
        auto card = std::make_shared<ui::View>(Rect(10 + (i % 2) * 95, 10 + (i / 2) * 60, 85, 50));
        card->setBackgroundColor(ui::Color::fromHSB(i / 6.0, 0.5, 0.8));
        card->layer().setCornerRadius(8);
        card->layer().setBorderWidth(1);
        card->layer().setBorderColor(ui::Color::white());
        card->layer().setShadowOpacity(0.5);
        card->layer().setShadowRadius(3);
        auto label = std::make_shared<ui::Label>(Rect(6, 6, 70, 30));
        label->setText("Card " + std::to_string(i));
        card->addSubview(label);
        backdrop->addSubview(card);
        cards.push_back(card);
    }
    auto disc = std::make_shared<DiscView>(Rect(60, 200, 60, 60));
    backdrop->addSubview(disc);
    auto other = std::make_shared<ui::Window>(Rect(0, 0, 200, 300));
    window->render(2);
    const long whole = 400 * 600;

    struct Case {
        const char* change;
        std::function<void()> apply;
        bool drawsSomething;
        long mostRedrawn = whole - 1;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"a card moves half a point onto another",
         [&] {
             cards[0]->setCenter({80.5, 50});
         },
         true, whole / 2},
        {"a card comes to the front", [&] { backdrop->bringSubviewToFront(cards[1]); }, true},
        {"a card turns", [&] { cards[3]->setTransform(base::AffineTransform::rotation(0.2)); }, true},
        {"a card is hidden", [&] { cards[5]->setHidden(true); }, true},
        // Views drawn before, left out of the last frame, and back: their layers are kept.
        {"a hidden card is shown again", [&] { cards[5]->setHidden(false); }, true},
        {"the disc is removed", [&] { disc->removeFromSuperview(); }, true},
        {"the removed disc is added back", [&] { backdrop->addSubview(disc); }, true, whole},
        {"the disc fades out to alpha 0", [&] { disc->setAlpha(0); }, true},
        {"the disc fades in from alpha 0", [&] { disc->setAlpha(1); }, true},
        {"a card's label is hidden", [&] { cards[1]->subviews().back()->setHidden(true); }, true},
        {"the card's label is shown again", [&] { cards[1]->subviews().back()->setHidden(false); }, true},
        // A layer painted again, or a faded view with subviews (drawn through a group): the frame is
        // drawn whole.
        {"a card's background changes", [&] { cards[4]->setBackgroundColor(ui::Color::red()); }, true, whole},
        {"a card fades", [&] { cards[2]->setAlpha(0.6); }, true, whole},
        {"the faded card goes to alpha 0", [&] { cards[2]->setAlpha(0); }, true, whole},
        {"the card comes back from alpha 0", [&] { cards[2]->setAlpha(1); }, true},
    };
    for (const Case& c : cases) {
        c.apply();
        const ui::Image part = window->render(2);
        const auto statistics = ui::Compositor::main()->statistics();
        if (c.drawsSomething) {
            EXPECT_GT(statistics.pixelsRedrawn, 0) << c.change;
            EXPECT_LE(statistics.pixelsRedrawn, c.mostRedrawn) << c.change;
        } else {
            EXPECT_EQ(statistics.pixelsRedrawn, 0) << c.change;
        }
        // Another root in between: the window is then drawn whole.
        other->render(2);
        const ui::Image full = window->render(2);
        EXPECT_EQ(ui::Compositor::main()->statistics().pixelsRedrawn, whole) << c.change;
        EXPECT_TRUE(part.qimage() == full.qimage()) << c.change;
    }
}

// A frame drawn while time passes (a busy machine: its animations move on while it draws) records
// each view where it drew it: a page sliding out of the window, drawn whole in its first frames (a
// layer painted again each time) and in part once it has gone, leaves none of itself behind.
TEST_F(CompositorTest, APageSlidingOutWhileFramesTakeTimeLeavesNothingOfItselfBehind) {
    auto backdrop = std::make_shared<ui::View>(Rect(0, 0, 200, 300));
    backdrop->setBackgroundColor(ui::Color(0.12, 0.13, 0.15));
    window->addSubview(backdrop);
    auto page = std::make_shared<ui::View>(Rect(0, 0, 200, 300));
    page->setBackgroundColor(ui::Color(0.2, 0.5, 0.9));
    auto bar = std::make_shared<ui::Label>(Rect(0, 0, 200, 44));
    bar->setBackgroundColor(ui::Color(0.9, 0.9, 0.2));
    bar->setText("Done");
    page->addSubview(bar);
    window->addSubview(page);
    auto other = std::make_shared<ui::Window>(Rect(0, 0, 200, 300));
    window->render(2);

    bool gone = false;
    ui::View::animate(
        0.3, 0, ui::AnimationOptions::withCurve(ui::AnimationCurve::Linear),
        [&] { page->setFrame(Rect(0, 300, 200, 300)); },
        [&](bool) {
            page->removeFromSuperview();
            gone = true;
        });
    for (int frame = 0; frame < 3; ++frame) {
        advance(0.04);
        bar->setText("Done " + std::to_string(frame));  // its layer is painted again: a whole frame
        testsupport::BusyClock busy(0.002);
        window->render(2);
    }
    advance(0.5);
    ASSERT_TRUE(gone);
    ui::Image shown;
    {
        testsupport::BusyClock busy(0.002);
        shown = window->render(2);
    }
    EXPECT_GT(ui::Compositor::main()->statistics().pixelsRedrawn, 0);
    EXPECT_LT(ui::Compositor::main()->statistics().pixelsRedrawn, 400 * 600) << "drawn in part";
    other->render(2);
    const ui::Image fresh = window->render(2);
    EXPECT_TRUE(shown.qimage() == fresh.qimage()) << "the page left paint behind";
    uitest::writeSnapshot(shown, "ui-compositor-page-slid-out");
}

TEST_F(CompositorTest, GLViewsOfAnyShareGroupShowTheirTextureWithoutAReadBack) {
    auto view = std::make_shared<RedGLView>(Rect(20, 20, 100, 80));
    view->setContext(gl::Context::create(ui::Compositor::applicationShareGroup()));
    window->addSubview(view);
    ASSERT_TRUE(view->textureForCompositing(ui::Compositor::applicationShareGroup().get(), true));
    ui::Image frame = window->render(2);
    EXPECT_EQ(pixelAt(frame, {70, 60}), QColor(255, 0, 0));
    EXPECT_EQ(pixelAt(frame, {150, 60}), QColor(0, 0, 0));

    // A context of another group hands its texture over on the GPU: its pixels are not read back.
    auto own = std::make_shared<ColourGLView>(Rect(20, 150, 100, 80));
    own->setContext(gl::Context::create());
    window->addSubview(own);
    window->layoutIfNeeded();
    const long readBacks = ui::Compositor::readBackCount();
    ASSERT_TRUE(ui::Compositor::main()->composite(*window, 2));
    EXPECT_EQ(ui::Compositor::readBackCount(), readBacks);
    frame = ui::Compositor::main()->readFrame();
    EXPECT_EQ(pixelAt(frame, {70, 190}), QColor(255, 0, 0));
    // Drawn again in its own context, it shows the new picture.
    own->red = 0, own->green = 1;
    own->setNeedsDisplay();
    ASSERT_TRUE(ui::Compositor::main()->composite(*window, 2));
    EXPECT_EQ(ui::Compositor::readBackCount(), readBacks + 1);  // the first frame's read above
    EXPECT_EQ(pixelAt(ui::Compositor::main()->readFrame(), {70, 190}), QColor(0, 255, 0));
}

// A GL view's picture still being drawn on the GPU (behind a worker's long render) is not waited for: the
// window's frames keep the last finished picture while the main queue runs, the window asks for a frame
// by itself, and the new picture shows once its drawing is done. Rows: a GL view drawn on the main
// thread, and the live frames a worker renders into a ring.
TEST_F(CompositorTest, APictureStillBeingDrawnIsNotWaitedForAndShowsOnceDone) {
    struct Producer {
        std::shared_ptr<ui::View> view;
        std::shared_ptr<gl::Context> context;  // the one whose drawing is held
        std::function<void(float red, float green, float blue)> show;
        std::function<void()> finish;  // waits until what was drawn is done on the GPU
        std::function<void()> end = [] {};
    };
    const auto glView = [] {
        auto view = std::make_shared<ColourGLView>(Rect(50, 100, 100, 80));
        view->setContext(gl::Context::create(ui::Compositor::applicationShareGroup()));
        return Producer{view, view->context(), [view](float red, float green, float blue) {
                            view->red = red, view->green = green, view->blue = blue;
                            view->setNeedsDisplay();
                        },
                        [view] {
                            gl::ScopedCurrent current(view->context().get());
                            glFinish();
                        }};
    };
    const auto liveFrames = [] {
        auto view = std::make_shared<ui::LiveFrameView>(Rect(50, 100, 100, 80));
        auto worker = gl::Context::create(ui::Compositor::applicationShareGroup());
        auto ring = gl::TextureRing::create(50, 40, 3);
        auto render = [view, worker, ring](float red, float green, float blue) {
            std::thread([&] {
                ASSERT_TRUE(worker->makeCurrent());
                auto frame = ring->beginFrame();
                ASSERT_TRUE(frame);
                glClearColor(red, green, blue, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                ring->endFrame(*frame);
                view->mailbox()->post(frame);
                gl::Context::clearCurrent();
            }).join();
            base::RunLoop::drain();
        };
        const auto finish = [worker] {
            std::thread([&] {
                ASSERT_TRUE(worker->makeCurrent());
                glFinish();
                gl::Context::clearCurrent();
            }).join();
        };
        return Producer{view, worker, render, finish, [worker, ring] {
                            std::thread([&] {
                                if (!worker->makeCurrent()) return;
                                ring->releaseFramebuffers();
                                gl::Context::clearCurrent();
                            }).join();
                        }};
    };
    window->showOnScreen("Compositor test");  // frames presented as the window's host paints them
    for (const auto& [name, make] : std::vector<std::pair<std::string, std::function<Producer()>>>{
             {"GL view", glView}, {"live frames", liveFrames}}) {
        SCOPED_TRACE(name);
        Producer producer = make();
        ASSERT_TRUE(producer.context);
        window->addSubview(producer.view);
        const auto presented = [&] {
            QImage frame = window->hostWidget()->grab().toImage();
            const double scale = frame.width() / window->bounds().size.width;
            return QColor::fromRgba(frame.pixel(int(100 * scale), int(140 * scale)));
        };
        producer.show(0, 0, 1);
        window->render(1);  // a frame read back waits for the newest picture
        EXPECT_EQ(presented(), QColor(0, 0, 255));

        testsupport::HeldRenders held(*producer.context);
        producer.show(0, 1, 0);
        // Frames while the new picture is still being drawn: the last finished one, nothing waited for.
        for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(presented(), QColor(0, 0, 255)) << frame;
        EXPECT_GE(held.heldFences(), 1u);
        EXPECT_EQ(held.waitsOnHoldingThread(), 0u) << "the main thread waited for the render";
        bool ran = false;
        base::Queue::main().async([&] { ran = true; });
        base::RunLoop::drain();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(window->needsRender());

        // Let go: the window asks for the next frame by itself, which shows the new picture.
        held.release();
        producer.finish();  // its drawing done on the GPU too, whatever the machine's pace
        for (int poll = 0; poll < 3 && !window->needsRender(); ++poll) advance(ui::GLView::kCompletionPollInterval);
        EXPECT_TRUE(window->needsRender());
        EXPECT_EQ(presented(), QColor(0, 255, 0));
        producer.view->removeFromSuperview();
        producer.end();
    }
}

// An opaque GL view covering the window is copied into the frame: what lies beneath it is neither
// painted nor drawn, what lies above it still shows, and the frame is the one the blended drawing of
// the same picture gives.
TEST_F(CompositorTest, OpaqueGLViewOverTheWholeWindowHidesWhatIsBeneathAndMatchesTheBlendedFrame) {
    auto beneath = std::make_shared<DiscView>(Rect(10, 100, 80, 80));
    window->addSubview(beneath);
    auto view = std::make_shared<BandedGLView>(Rect(0, 0, 200, 300));
    view->setContext(gl::Context::create(ui::Compositor::applicationShareGroup()));
    view->setContentScaleFactor(2);
    window->addSubview(view);
    auto above = std::make_shared<ui::View>(Rect(120, 200, 40, 40));
    above->setBackgroundColor(ui::Color::green());
    window->addSubview(above);

    ASSERT_TRUE(view->isOpaque());
    const ui::Image copied = window->render(2);
    EXPECT_EQ(beneath->draws, 0);
    EXPECT_EQ(pixelAt(copied, {100, 4}), QColor(255, 0, 0));
    EXPECT_EQ(pixelAt(copied, {100, 296}), QColor(0, 0, 255));
    EXPECT_EQ(pixelAt(copied, {50, 140}), QColor(0, 0, 255));
    EXPECT_EQ(pixelAt(copied, {140, 220}), QColor(0, 255, 0));

    view->setOpaque(false);
    const ui::Image blended = window->render(2);
    EXPECT_EQ(beneath->draws, 1);
    EXPECT_EQ(copied.qimage(), blended.qimage());

    // Not opaque, and transparent where it draws nothing: what lies beneath shows through.
    auto clear = std::make_shared<ui::GLView>(Rect(0, 0, 200, 300));
    clear->setContext(gl::Context::create(ui::Compositor::applicationShareGroup()));
    clear->setOpaque(false);
    view->removeFromSuperview();
    window->insertSubview(clear, 1);
    const ui::Image through = window->render(2);
    EXPECT_NE(pixelAt(through, {50, 140}), QColor(0, 0, 0));
    EXPECT_EQ(pixelAt(through, {140, 220}), QColor(0, 255, 0));
}

TEST_F(CompositorTest, LargeLayerIsPaintedAgainWhereItScrollsIntoView) {
    auto scroller = std::make_shared<ui::View>(Rect(0, 0, 200, 300));
    scroller->setClipsToBounds(true);
    auto bands = std::make_shared<BandsView>(Rect(0, 0, 200, 40000));
    scroller->addSubview(bands);
    window->addSubview(scroller);
    struct Case {
        double offset;
        bool green;
    };
    for (Case c :
         {Case{0, false}, Case{100, true}, Case{30000, false}, Case{39700, true}, Case{20100, true}}) {
        scroller->setBounds(Rect(0, c.offset, 200, 300));
        ui::Image frame = window->render(2);
        QColor top = pixelAt(frame, {100, 50});
        EXPECT_EQ(top.green() > 200, c.green) << "offset " << c.offset;
        EXPECT_EQ(top.red() > 200, !c.green) << "offset " << c.offset;
    }
}

// Red and blue stripes 12 points wide, and a white square: something for a blur to spread.
class StripesView : public ui::View {
public:
    using View::View;
    void draw(ui::GraphicsContext& context, const Rect& rect) override {
        for (double x = 0; x < rect.maxX(); x += 24) {
            context.setFillColor(ui::Color::red());
            context.fillRect(Rect(x, 0, 12, rect.height()));
            context.setFillColor(ui::Color::blue());
            context.fillRect(Rect(x + 12, 0, 12, rect.height()));
        }
        context.setFillColor(ui::Color::white());
        context.fillRect(Rect(70, 120, 60, 60));
    }
};

// Blur and vibrancy views take what lies behind them on the GPU: the frame is composited without a read
// back, and shows what the painter draws.
TEST_F(CompositorTest, BackdropEffectsAreDrawnOnTheGPUAsThePainterDrawsThem) {
    window->addSubview(std::make_shared<StripesView>(Rect(0, 0, 200, 300)));
    struct Case {
        const char* name;
        ui::VisualEffect effect;
    };
    const Case cases[] = {
        {"dark blur", ui::VisualEffect::blur(ui::BlurEffectStyle::Dark)},
        {"light blur", ui::VisualEffect::blur(ui::BlurEffectStyle::ExtraLight)},
        {"dark vibrancy", ui::VisualEffect::vibrancy(ui::BlurEffectStyle::Dark)},
        {"light vibrancy", ui::VisualEffect::vibrancy(ui::BlurEffectStyle::Light)},
    };
    for (const Case& c : cases) {
        auto effect = std::make_shared<ui::VisualEffectView>(c.effect, Rect(20, 60, 160, 180));
        window->addSubview(effect);
        auto label = std::make_shared<ui::View>(Rect(30, 40, 100, 30));
        label->setBackgroundColor(ui::Color(0.3, 0.8, 0.3, 0.8));
        effect->contentView()->addSubview(label);

        const long readBacks = ui::Compositor::readBackCount();
        window->layoutIfNeeded();
        ASSERT_TRUE(ui::Compositor::main()->composite(*window, 2)) << c.name;
        EXPECT_EQ(ui::Compositor::readBackCount(), readBacks) << c.name;
        const ui::Image composited = ui::Compositor::main()->readFrame();
        const ui::Image painted = window->snapshotImage(2);
        uitest::writeSnapshot(composited, std::string("ui-compositor-backdrop-") + c.name);
        const QImage a = composited.qimage().convertToFormat(QImage::Format_ARGB32);
        const QImage b = painted.qimage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(a.size(), b.size());
        int far = 0, worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = QColor::fromRgba(a.pixel(x, y)), q = QColor::fromRgba(b.pixel(x, y));
                const int d = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                        std::abs(p.blue() - q.blue())});
                worst = std::max(worst, d);
                if (d > 12) ++far;
            }
        EXPECT_LT(far, a.width() * a.height() / 200) << c.name << ": " << far << " pixels differ, worst by "
                                                      << worst;
        // Inside the view the stripes are gone (a blur) or still there (vibrancy over plain stripes).
        const QColor left = pixelAt(composited, {24, 100}), right = pixelAt(composited, {36, 100});
        const bool blurred = c.effect.kind == ui::VisualEffect::Kind::Blur;
        EXPECT_EQ(std::abs(left.red() - right.red()) < 30, blurred) << c.name;
        effect->removeFromSuperview();
    }
}

// How many pixels of two pictures of one size differ by more than 12 levels in a colour.
int pixelsFarApart(const QImage& a, const QImage& b) {
    int far = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = QColor::fromRgba(a.pixel(x, y)), q = QColor::fromRgba(b.pixel(x, y));
            if (std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                          std::abs(p.blue() - q.blue())}) > 12)
                ++far;
        }
    return far;
}

// A window resized smaller, larger in one direction and back draws each size as the painter draws it: its
// frame and its GL views' drawings keep their textures while they fit in them (the picture in their first
// rows and columns), which a GL view drawn blended, one copied in, and a blur of what lies beneath (read
// from the frame) each take at the right place and the right way up.
TEST_F(CompositorTest, AResizedWindowDrawsEachSizeAsThePainterDoes) {
    auto stripes = std::make_shared<StripesView>(Rect(0, 0, 400, 400));
    window->addSubview(stripes);
    auto make = [&](double alpha) {
        auto view = std::make_shared<BandedGLView>(Rect(0, 0, 10, 10));
        view->setContext(gl::Context::create(ui::Compositor::applicationShareGroup()));
        view->setContentScaleFactor(2);
        view->setAlpha(alpha);
        window->addSubview(view);
        return view;
    };
    auto blended = make(0.8);
    auto copied = make(1);
    auto effect = std::make_shared<ui::VisualEffectView>(ui::VisualEffect::blur(ui::BlurEffectStyle::Dark),
                                                         Rect(0, 0, 10, 10));
    window->addSubview(effect);
    const base::Size sizes[] = {{200, 300}, {120, 150}, {260, 200}, {150, 330}, {200, 300}};
    for (base::Size size : sizes) {
        SCOPED_TRACE(std::to_string(int(size.width)) + " x " + std::to_string(int(size.height)));
        window->setFrame(Rect({0, 0}, size));
        const double w = size.width, h = size.height;
        blended->setFrame(Rect(0.05 * w, 0.05 * h, 0.4 * w, 0.4 * h));
        copied->setFrame(Rect(0.55 * w, 0.05 * h, 0.4 * w, 0.4 * h));
        effect->setFrame(Rect(0.1 * w, 0.55 * h, 0.8 * w, 0.4 * h));
        window->layoutIfNeeded();
        ASSERT_TRUE(ui::Compositor::main()->composite(*window, 2, true));
        const QImage a = ui::Compositor::main()->readFrame().qimage().convertToFormat(QImage::Format_ARGB32);
        const QImage b = window->snapshotImage(2).qimage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_EQ(a.size(), QSize(int(size.width * 2), int(size.height * 2)));
        const int far = pixelsFarApart(a, b);
        EXPECT_LT(far, a.width() * a.height() / 200) << far << " pixels differ";
        // The red band along each GL view's top edge, blue beneath it.
        for (const auto& view : {blended, copied}) {
            const Rect at = view->frame();
            EXPECT_GT(QColor::fromRgba(a.pixel(int(at.midX() * 2), int((at.minY() + 4) * 2))).red(), 150);
            EXPECT_GT(QColor::fromRgba(a.pixel(int(at.midX() * 2), int((at.maxY() - 4) * 2))).blue(), 150);
        }
    }
}

// A screen whose badge shows the window's vertical size class (green where compact) beside a disc and a
// label that do not follow it.
class SizeClassBadgeController : public ui::ViewController {
public:
    void loadView() override {
        auto root = std::make_shared<ui::View>(Rect(0, 0, 200, 300));
        badge = std::make_shared<ui::View>(Rect(10, 10, 40, 40));
        disc = std::make_shared<DiscView>(Rect(80, 20, 60, 60));
        label = std::make_shared<ui::Label>(Rect(10, 90, 120, 24));
        label->setText("Stays as it is");
        label->setTextColor(ui::Color::white());
        for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{badge, disc, label})
            root->addSubview(view);
        setView(root);
        showSizeClass();
    }
    void traitCollectionDidChange(const ui::TraitCollection& previous) override {
        ui::ViewController::traitCollectionDidChange(previous);
        showSizeClass();
    }
    void showSizeClass() {
        const bool compact = traitCollection().verticalSizeClass == ui::UserInterfaceSizeClass::Compact;
        badge->setBackgroundColor(compact ? ui::Color(0, 0.8, 0) : ui::Color(0.8, 0, 0));
    }
    std::shared_ptr<ui::View> badge;
    std::shared_ptr<DiscView> disc;
    std::shared_ptr<ui::Label> label;
};

// The window turned between portrait and landscape changes its vertical size class: the frame is the
// painter's picture of the new state (the badge in its new colour), and the layers that do not follow
// the size class are not painted again (they only move with the window).
TEST_F(CompositorTest, ASizeClassChangeShowsTheNewStateAndPaintsOnlyWhatChanged) {
    auto screen = std::make_shared<SizeClassBadgeController>();
    window->setRootViewController(screen);
    window->transitionToSize({390, 844});
    window->layoutIfNeeded();
    ui::Compositor* compositor = ui::Compositor::main();
    ASSERT_TRUE(compositor->composite(*window, 2));
    for (const base::Size size : {base::Size{844, 390}, base::Size{390, 844}, base::Size{844, 390}}) {
        SCOPED_TRACE(std::to_string(int(size.width)) + " x " + std::to_string(int(size.height)));
        const bool compact = size.width > size.height;
        const int discDraws = screen->disc->draws;
        window->transitionToSize(size);
        window->layoutIfNeeded();
        ASSERT_EQ(window->windowTraitCollection().verticalSizeClass,
                  compact ? ui::UserInterfaceSizeClass::Compact : ui::UserInterfaceSizeClass::Regular);
        ASSERT_TRUE(compositor->composite(*window, 2, true));
        EXPECT_EQ(screen->disc->draws, discDraws) << "the disc was painted again though nothing of it changed";
        EXPECT_LE(compositor->statistics().layersPainted, 1) << "more than what the size class changed";
        const QImage a = compositor->readFrame().qimage().convertToFormat(QImage::Format_ARGB32);
        const QImage b = window->snapshotImage(2).qimage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(a.size(), b.size());
        const int far = pixelsFarApart(a, b);
        EXPECT_LT(far, a.width() * a.height() / 500) << far << " pixels differ from the painter's";
        const QColor badge = QColor::fromRgba(a.pixel(60, 60));
        EXPECT_GT(compact ? badge.green() : badge.red(), 150) << badge.name().toStdString();
        const QColor disc = QColor::fromRgba(a.pixel(int(110 * 2), int(50 * 2)));
        EXPECT_GT(disc.blue(), 150) << "the disc's centre: " << disc.name().toStdString();
    }
}

// Layers of hidden views are let go past the budget, the least recently shown first; a view shown
// again is painted again and shows its own picture.
TEST_F(CompositorTest, HiddenLayersAreKeptToTheBudgetAndPaintedAgainWhenShown) {
    ui::Compositor* compositor = ui::Compositor::main();
    const std::size_t budget = compositor->layerBudget();
    // Each layer: 200 x 300 points at 2 pixels a point (with its drawing margin), about a megabyte.
    compositor->setLayerBudget(3u << 20);
    std::vector<std::shared_ptr<DiscView>> views;
    for (int i = 0; i < 12; ++i) {
        auto view = std::make_shared<DiscView>(Rect(0, 0, 200, 300));
        view->setBackgroundColor(ui::Color::fromHSB(i / 12.0, 0.8, 0.9));
        window->addSubview(view);
        views.push_back(view);
    }
    for (auto& view : views) view->setHidden(true);
    for (auto& view : views) {
        view->setHidden(false);
        window->render(2);
        view->setHidden(true);
    }
    window->render(2);
    EXPECT_LE(compositor->layerBytes(), compositor->layerBudget());
    EXPECT_GT(compositor->layerBytes(), 0u);  // the most recent ones are kept

    // The first was let go: shown again, it is painted again, with its own colour; the last is kept.
    for (int index : {0, 11}) {
        views[index]->setHidden(false);
        const int draws = views[index]->draws;
        const ui::Image frame = window->render(2);
        EXPECT_EQ(views[index]->draws, draws + (index == 0 ? 1 : 0)) << index;
        const ui::Color colour = ui::Color::fromHSB(index / 12.0, 0.8, 0.9);
        const QColor corner = pixelAt(frame, {2, 2});
        EXPECT_NEAR(corner.redF(), colour.r, 0.02) << index;
        EXPECT_NEAR(corner.greenF(), colour.g, 0.02) << index;
        EXPECT_NEAR(corner.blueF(), colour.b, 0.02) << index;
        EXPECT_GT(pixelAt(frame, {100, 150}).blue(), 200) << index;  // the disc's square
        views[index]->setHidden(true);
    }
    compositor->setLayerBudget(budget);
}

}  // namespace

// Launching prepares the compositor on a worker: the frames before it is ready are painted with the
// CPU, and no context of the application's group exists for them. The main compositor is made once
// per process, so each case runs in a fresh process of its own.
class CompositorPreparationTest : public uitest::UiTest {
protected:
    // A red card with a shadow and a disc, drawn whether the compositor is there or not.
    static void addCardAndDisc(ui::Window& window) {
        auto card = std::make_shared<ui::View>(Rect(20, 30, 120, 80));
        card->setBackgroundColor(ui::Color::red());
        card->layer().setShadowOpacity(0.5);
        card->layer().setShadowRadius(6);
        window.addSubview(card);
        window.addSubview(std::make_shared<DiscView>(Rect(60, 180, 60, 60)));
    }
};

TEST_F(CompositorPreparationTest, FramesBeforeTheCompositorIsReadyArePaintedWithoutGL) {
    if (!testsupport::inFreshProcess()) return;
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 200, 300));
    window->makeKeyAndVisible();
    addCardAndDisc(*window);

    // The worker is held until the first frame is painted.
    base::Queue worker("test.compositor-preparation");
    base::Semaphore gate;
    worker.async([gate]() mutable { gate.wait(30); });
    bool ready = false;
    ui::Compositor::prepareInBackground(worker, [&ready] { ready = true; });

    ui::Image first = window->render(2);
    EXPECT_TRUE(ui::Compositor::isBeingPrepared());
    EXPECT_EQ(ui::Compositor::forFrame(), nullptr);
    EXPECT_EQ(ui::Compositor::applicationShareGroup()->rootHandle(), EGL_NO_CONTEXT);
    EXPECT_EQ(gl::Context::current(), nullptr);
    ASSERT_FALSE(first.isNull());
    EXPECT_GT(pixelAt(first, {80, 70}).red(), 240);
    EXPECT_GT(pixelAt(first, {90, 210}).blue(), 200);

    gate.signal();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return ready; }, 60));
    if (!ui::Compositor::forFrame()) GTEST_SKIP() << "no OpenGL ES";
    // The worker let the context go: the main thread draws with it, and draws the same picture.
    EXPECT_EQ(ui::Compositor::main()->context()->owner(), std::thread::id());
    ui::Image composited = window->render(2);
    EXPECT_GT(ui::Compositor::main()->statistics().layersPainted, 0);
    for (base::Point point :
         {base::Point{80, 70}, base::Point{90, 210}, base::Point{150, 120}, base::Point{10, 10}}) {
        const QColor a = pixelAt(first, point), b = pixelAt(composited, point);
        EXPECT_LE(
            std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 12)
            << point.x << "," << point.y;
    }
}

// A window shown while the compositor is being made has the pixels of its first frame cleared on a
// worker; that frame is the picture a snapshot of the window paints.
TEST_F(CompositorPreparationTest, TheFirstFrameIntoPixelsClearedOnAWorkerIsTheSnapshotsPicture) {
    if (!testsupport::inFreshProcess()) return;
    base::Queue worker("test.compositor-preparation");
    base::Semaphore gate;
    worker.async([gate]() mutable { gate.wait(30); });
    bool ready = false;
    ui::Compositor::prepareInBackground(worker, [&ready] { ready = true; });

    auto window = std::make_shared<ui::Window>(Rect(0, 0, 200, 300));
    addCardAndDisc(*window);
    window->makeKeyAndVisible();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return window->hasPreparedFirstFrame(); }, 20));

    ui::Image first = window->render();
    EXPECT_FALSE(window->hasPreparedFirstFrame());  // taken by the first frame
    ui::Image snapshot = window->snapshotImage();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.scale(), snapshot.scale());
    EXPECT_EQ(first.qimage().format(), snapshot.qimage().format());
    EXPECT_TRUE(first.qimage() == snapshot.qimage()) << "the first frame differs from the snapshot";
    EXPECT_GT(pixelAt(first, {80, 70}).red(), 240);

    gate.signal();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return ready; }, 60));
}
