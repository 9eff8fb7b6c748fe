// The live frame path: the latest-frame-wins mailbox, the fenced texture ring a worker context
// renders into, the view that shows its newest frame, and the display link's pacing.
#include <thread>

#include "UiTestSupport.h"
#include "platform/gl/Context.h"
#include "platform/gl/TextureRing.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/FrameMailbox.h"
#include "platform/ui/LiveFrameView.h"

using base::Rect;

namespace {

class FramePathTest : public uitest::UiTest {};

TEST_F(FramePathTest, MailboxDeliversOnlyTheLatestFrameWithOneWakeUp) {
    std::vector<int> delivered;
    auto mailbox = ui::FrameMailbox<int>::create([&](int frame) { delivered.push_back(frame); });
    std::vector<int> returned;
    std::thread producer([&] {
        for (int frame = 1; frame <= 5; ++frame)
            if (auto replaced = mailbox->post(frame)) returned.push_back(*replaced);
    });
    producer.join();
    base::RunLoop::drain();
    EXPECT_EQ(delivered, std::vector<int>{5});
    EXPECT_EQ(returned, (std::vector<int>{1, 2, 3, 4}));
    auto counts = mailbox->counts();
    EXPECT_EQ(counts.posted, 5u);
    EXPECT_EQ(counts.delivered, 1u);
    EXPECT_EQ(counts.dropped, 4u);

    // After a delivery the next post wakes the queue again.
    mailbox->post(6);
    base::RunLoop::drain();
    EXPECT_EQ(delivered, (std::vector<int>{5, 6}));

    // A wake-up queued before the mailbox closes delivers nothing, and later posts are refused.
    mailbox->post(7);
    mailbox->close();
    base::RunLoop::drain();
    EXPECT_EQ(mailbox->post(8), std::optional<int>(8));
    base::RunLoop::drain();
    EXPECT_EQ(delivered, (std::vector<int>{5, 6}));
}

TEST_F(FramePathTest, WorkerFramesReachTheScreenThroughTheRingWithoutCopies) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 100, 100));
    window->makeKeyAndVisible();
    auto view = std::make_shared<ui::LiveFrameView>(Rect(0, 0, 100, 100));
    window->addSubview(view);

    auto worker = gl::Context::create(ui::Compositor::applicationShareGroup());
    ASSERT_TRUE(worker);
    auto ring = gl::TextureRing::create(64, 64, 2);
    // The worker renders a frame of one colour and posts it.
    auto produce = [&](float red, float green) {
        bool made = false;
        std::thread thread([&] {
            ASSERT_TRUE(worker->makeCurrent());
            if (auto frame = ring->beginFrame()) {
                glClearColor(red, green, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                ring->endFrame(*frame);
                view->mailbox()->post(frame);
                made = true;
            }
            gl::Context::clearCurrent();
        });
        thread.join();
        return made;
    };

    ASSERT_TRUE(produce(1, 0));
    ASSERT_TRUE(produce(0, 1));  // replaces the red one before the main queue runs
    base::RunLoop::drain();
    EXPECT_EQ(view->framesShown(), 1u);
    ui::Image frame = window->render(1);
    EXPECT_EQ(QColor::fromRgba(frame.qimage().pixel(50, 50)), QColor(0, 255, 0));

    // The dropped frame went back to the ring; the shown one is held, so one slot is free.
    EXPECT_TRUE(produce(0, 0));
    // Both slots are held now (one shown, one waiting): the next frame is skipped.
    EXPECT_FALSE(produce(1, 1));
    EXPECT_EQ(ring->skippedFrames(), 1u);
    base::RunLoop::drain();
    frame = window->render(1);
    EXPECT_EQ(QColor::fromRgba(frame.qimage().pixel(50, 50)), QColor(0, 0, 0));
    EXPECT_TRUE(produce(0, 0));

    std::thread([&] {
        ASSERT_TRUE(worker->makeCurrent());
        ring->releaseFramebuffers();
        gl::Context::clearCurrent();
    }).join();
}

// A frame of another shape than the view (made for its size before a resize, the next not made yet)
// keeps its shape, fitted and centred; one of the view's shape, or a pixel off it, covers it whole.
TEST_F(FramePathTest, AFrameOfAnotherShapeKeepsItsShapeInTheView) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    struct Case {
        int width, height;
        QRect covered;  // in the 100 x 100 view's pixels
    };
    const Case cases[] = {
        {200, 100, QRect(0, 25, 100, 50)},  // a landscape frame in a square view
        {50, 100, QRect(25, 0, 50, 100)},   // a portrait one
        {64, 64, QRect(0, 0, 100, 100)},    // the view's shape, at another resolution
        {101, 100, QRect(0, 0, 100, 100)},  // a pixel of rounding
    };
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 100, 100));
    window->setBackgroundColor(ui::Color::black());
    window->makeKeyAndVisible();
    auto view = std::make_shared<ui::LiveFrameView>(Rect(0, 0, 100, 100));
    window->addSubview(view);
    auto worker = gl::Context::create(ui::Compositor::applicationShareGroup());
    ASSERT_TRUE(worker);
    std::vector<std::shared_ptr<gl::TextureRing>> rings;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height));
        auto ring = rings.emplace_back(gl::TextureRing::create(test.width, test.height, 2));
        std::thread([&] {
            ASSERT_TRUE(worker->makeCurrent());
            if (auto frame = ring->beginFrame()) {
                glClearColor(1, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                ring->endFrame(*frame);
                view->mailbox()->post(frame);
            }
            gl::Context::clearCurrent();
        }).join();
        base::RunLoop::drain();
        const QImage shown = window->render(1).qimage();
        // The red picture's extent, read from the pixels.
        QRect red;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (QColor::fromRgba(shown.pixel(x, y)).red() > 200) red |= QRect(x, y, 1, 1);
        EXPECT_LE(std::abs(red.left() - test.covered.left()), 1) << red.left();
        EXPECT_LE(std::abs(red.top() - test.covered.top()), 1) << red.top();
        EXPECT_LE(std::abs(red.width() - test.covered.width()), 1) << red.width();
        EXPECT_LE(std::abs(red.height() - test.covered.height()), 1) << red.height();
    }
    view->removeFromSuperview();
    view.reset();
    std::thread([&] {
        ASSERT_TRUE(worker->makeCurrent());
        for (const auto& ring : rings) ring->releaseFramebuffers();
        gl::Context::clearCurrent();
    }).join();
}

TEST_F(FramePathTest, DisplayLinkKeepsToThePreferredRateOnTheClockAndOnScreenFrames) {
    struct Case {
        bool screenPaced;
        int framesPerSecond;
        int expected;
    };
    for (Case c : {Case{false, 0, 60}, Case{false, 30, 30}, Case{false, 24, 24}, Case{true, 0, 60},
                   Case{true, 30, 30}, Case{true, 20, 20}}) {
        ui::DisplayLink::setScreenPaced(c.screenPaced);
        int frames = 0;
        ui::DisplayLink link([&](double) { ++frames; });
        link.setPreferredFramesPerSecond(c.framesPerSecond);
        for (int tick = 1; tick <= 60; ++tick) {
            advance(1.0 / 60);
            if (c.screenPaced) ui::DisplayLink::screenFrame(clock.now());
        }
        EXPECT_NEAR(frames, c.expected, 1) << "paced " << c.screenPaced << " at " << c.framesPerSecond;
        link.setPaused(true);
        const int paused = frames;
        advance(0.5);
        if (c.screenPaced) ui::DisplayLink::screenFrame(clock.now());
        EXPECT_EQ(frames, paused);
    }
    ui::DisplayLink::setScreenPaced(false);
}

}  // namespace
