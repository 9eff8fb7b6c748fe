// Page view controller: drags and flicks settle on the neighbouring page or back on the current one
// with the delegate told in order, the ends stay put, only the neighbours are children, and a
// programmatic animated change completes once.
#include "ScrollTestSupport.h"
#include "platform/ui/PageViewController.h"

using base::Point;
using base::Rect;

namespace {

// Drives a horizontal pager with timed drags and with programmatic changes, and checks the page it
// rests on and what its delegate is told. One object is both data source and delegate: it finds
// neighbours in a fixed list of numbered pages and logs transitions by page title. The fixture
// puts the pager in a window on page 0, and its swipe helper advances the clock after a drag so
// that settling is over before anything is checked. The drag steps share one pager, so each starts
// where the last one ended.
class NumberedPages : public ui::PageViewControllerDataSource, public ui::PageViewControllerDelegate {
public:
    explicit NumberedPages(int count) {
        for (int i = 0; i < count; ++i) {
            auto page = std::make_shared<ui::ViewController>();
            page->setTitle(std::to_string(i));
            pages.push_back(page);
        }
    }
    // A page that is not in the list gives the list's length, since find() then returns end(), and
    // not -1.
    int indexOf(const std::shared_ptr<ui::ViewController>& page) const {
        return static_cast<int>(std::find(pages.begin(), pages.end(), page) - pages.begin());
    }
    std::shared_ptr<ui::ViewController> viewControllerBeforeViewController(
        ui::PageViewController&, const std::shared_ptr<ui::ViewController>& page) override {
        int i = indexOf(page);
        return i > 0 ? pages[i - 1] : nullptr;
    }
    std::shared_ptr<ui::ViewController> viewControllerAfterViewController(
        ui::PageViewController&, const std::shared_ptr<ui::ViewController>& page) override {
        int i = indexOf(page);
        // With five pages, index 4 fails the test 5 < 5, and the null result marks the end of the
        // pages.
        return i + 1 < static_cast<int>(pages.size()) ? pages[i + 1] : nullptr;
    }
    void willTransitionToViewControllers(
        ui::PageViewController&, const std::vector<std::shared_ptr<ui::ViewController>>& pending) override {
        log.push_back("willTransitionTo " + pending.front()->title());
    }
    void didFinishAnimating(ui::PageViewController&, bool,
                            const std::vector<std::shared_ptr<ui::ViewController>>& previous,
                            bool completed) override {
        // Logs the page the transition started from, so a drag from page 1 that falls back reads
        // "from 1 cancelled" and one that goes through reads "from 1 completed".
        log.push_back("didFinish from " + previous.front()->title() +
                      (completed ? " completed" : " cancelled"));
    }
    std::vector<std::shared_ptr<ui::ViewController>> pages;
    uitest::Log log;
};

class PageViewControllerTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        pager = std::make_shared<ui::PageViewController>(
            ui::PageViewControllerTransitionStyle::Scroll,
            ui::PageViewControllerNavigationOrientation::Horizontal, 10);
        source = std::make_shared<NumberedPages>(5);
        pager->setDataSource(source);
        pager->setDelegate(source);
        pager->setViewControllers({source->pages[0]}, ui::PageViewControllerNavigationDirection::Forward,
                                  false);
        window->setRootViewController(pager);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    std::string current() { return pager->viewControllers().front()->title(); }
    void swipe(double dx, int steps, double dt) {
        // The drag is centred on the window's middle, x = 195: a dx of -120 runs from 255 to 135,
        // which pulls the next page in, and a positive dx pulls in the previous one.
        uitest::timedDrag(*window, clock, {195 - dx / 2, 400}, {195 + dx / 2, 400}, steps, dt);
        advance(2);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::PageViewController> pager;
    std::shared_ptr<NumberedPages> source;
};

}  // namespace

TEST_F(PageViewControllerTest, DragsSettleOnAPageAndTellTheDelegate) {
    struct Step {
        const char* name;
        double dx;
        int steps;
        double dt;
        std::string page;
        uitest::Log log;
    };
    // Speed or distance decides where a drag settles. 120 points in 3 steps of 0.01 s is about
    // 4000 points a second, a flick, and turns the page although it covers less than half the
    // width. 60 points in 0.6 s is slow and short and falls back; 250 points in 1 s is slow but
    // passes half of 390.
    const Step steps[] = {
        {"flick to the next page", -120, 3, 0.01, "1", {"willTransitionTo 1", "didFinish from 0 completed"}},
        {"short slow drag comes back",
         -60,
         6,
         0.1,
         "1",
         {"willTransitionTo 2", "didFinish from 1 cancelled"}},
        {"long slow drag goes on", -250, 10, 0.1, "2", {"willTransitionTo 2", "didFinish from 1 completed"}},
        {"flick back", 120, 3, 0.01, "1", {"willTransitionTo 1", "didFinish from 2 completed"}},
        {"flick back to the first", 120, 3, 0.01, "0", {"willTransitionTo 0", "didFinish from 1 completed"}},
        {"nothing before the first", 120, 3, 0.01, "0", {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Only the log starts afresh for each step; the page carries over, going 0, 1, 1, 2, 1, 0,
        // 0.
        source->log.clear();
        swipe(step.dx, step.steps, step.dt);
        EXPECT_EQ(current(), step.page);
        EXPECT_EQ(source->log, step.log);
        // The page rests exactly in view.
        auto page = pager->viewControllers().front();
        EXPECT_EQ(page->view()->convertRectToView(page->view()->bounds(), nullptr), Rect(0, 0, 390, 844));
        EXPECT_EQ(page->appearanceState(), ui::ViewController::AppearanceState::Appeared);
        // At most the current page and one neighbour on each side stay as children.
        EXPECT_LE(pager->childViewControllers().size(), 3u);
        advance(1);
    }
    // Page 2 came into view in the third step and was left in the fourth, so it must have been
    // told that it disappeared.
    EXPECT_EQ(source->pages[2]->appearanceState(), ui::ViewController::AppearanceState::Disappeared);
}

TEST_F(PageViewControllerTest, AnimatedChangeScrollsToThePageAndCompletesOnce) {
    int completions = 0;
    pager->setViewControllers({source->pages[3]}, ui::PageViewControllerNavigationDirection::Forward, true,
                              [&](bool finished) { completions += finished ? 1 : 100; });
    // The clock has not moved yet, so the completion must not run inside the call itself.
    EXPECT_EQ(completions, 0);
    advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(current(), "3");
    EXPECT_TRUE(source->log.empty());  // programmatic changes are not the delegate's business
    // Its neighbours come from the data source again.
    swipe(-120, 3, 0.01);
    EXPECT_EQ(current(), "4");
    swipe(-120, 3, 0.01);
    EXPECT_EQ(current(), "4");  // the last page
}
