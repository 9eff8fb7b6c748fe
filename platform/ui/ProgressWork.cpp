#include "platform/ui/ProgressWork.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/base/Queue.h"
#include "platform/gl/RenderWork.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// Main thread only.
ProgressWork::Gate& gate() {
    static ProgressWork::Gate held;
    return held;
}

// The progresses begun, with their views and HUDs (an ended one's HUD fades a while), and the HUDs that
// hold the keys without a progress (`bare`), main thread only.
struct Begun {
    std::weak_ptr<ProgressWork> progress;
    std::weak_ptr<View> view;
    std::weak_ptr<ProgressHUD> hud;
    bool bare = false;
};
std::vector<Begun>& begun() {
    static std::vector<Begun> list;
    return list;
}

// Those whose work is over and whose HUD has gone go.
void forgetFinished() {
    std::erase_if(begun(), [](const Begun& entry) {
        auto progress = entry.progress.lock();
        auto hud = entry.hud.lock();
        return (!progress || progress->ended()) && (!hud || !hud->window());
    });
}

template <typename V>
bool inside(const std::weak_ptr<V>& weak, const View& scope) {
    auto view = weak.lock();
    return view && (view.get() == &scope || view->isDescendantOf(&scope));
}

// The entry covers `scope` or a view in it, or its HUD is in it (a layer that takes its keys at the HUD).
bool over(const Begun& entry, const View& scope) {
    return inside(entry.view, scope) || inside(entry.hud, scope);
}

// A bare HUD holds the keys while it stands in a window.
bool standing(const Begun& entry) {
    auto hud = entry.hud.lock();
    return entry.bare && hud && hud->window() && hud->standsUp();
}

}  // namespace

void ProgressWork::setGate(Gate held) {
    gate() = std::move(held);
}

std::shared_ptr<ProgressWork> ProgressWork::begin(const std::shared_ptr<View>& view,
                                                  const std::string& label) {
    auto progress = std::make_shared<ProgressWork>();
    progress->view_ = view;
    // Under way before its HUD's first frame, which the window notes as holding the keys.
    forgetFinished();
    begun().push_back({progress, view, {}});
    if (auto hud = showProgressHUDNow(view)) {
        // Held by the progress, not as a bare HUD.
        std::erase_if(begun(), [&hud](const Begun& entry) { return entry.bare && entry.hud.lock() == hud; });
        if (!label.empty()) {
            hud->setLabelText(label);
            if (Window* window = view->window()) displayNow(*window);
        }
        progress->hud_ = hud;
        for (Begun& entry : begun())
            if (entry.progress.lock() == progress) entry.hud = hud;
    }
    return progress;
}

ProgressWork::~ProgressWork() {
    if (auto hud = hud_.lock(); hud && !ended_) hud->hide(true);
}

void ProgressWork::run(Work work, base::Queue* queue, base::TaskLabel caller) {
    if (ended_) return;
    const base::TaskLabel mainPart(nullptr, caller.origin);
    // The stage holds its progress while it runs: a progress whose owner let it go still ends its HUD.
    auto start = [self = shared_from_this(), work = std::move(work), queue, mainPart]() mutable {
        gl::renderWork().async(queue ? *queue : base::Queue::global(base::Queue::Priority::High),
                               [self = std::move(self), work = std::move(work), mainPart]() mutable {
                                   MainPart main = work ? work() : MainPart();
                                   base::Queue::main().async(
                                       [self = std::move(self), main = std::move(main)] {
                                           if (self->ended_) return;
                                           auto view = self->view_.lock();
                                           if (!view || !view->window()) {
                                               self->end();
                                               return;
                                           }
                                           if (main) main();
                                       },
                                       mainPart);
                               });
    };
    if (const Gate& held = gate())
        held(std::move(start));
    else
        start();
}

void ProgressWork::end() {
    if (std::exchange(ended_, true)) return;
    // A click made while the main part ran is handled after it: the HUD, still whole, takes it; only
    // then does the HUD fade (a fading HUD lets touches through to what lies under it). The keys made
    // while the display showed it go nowhere whenever they are handled (Window::handleKey).
    constexpr double kQueuedInputTurn = 0.2;
    if (auto hud = hud_.lock()) hud->hide(true, kQueuedInputTurn);
}

void ProgressWork::holdKeysUnder(const std::shared_ptr<ProgressHUD>& hud) {
    if (!hud) return;
    forgetFinished();
    for (const Begun& entry : begun())
        if (entry.hud.lock() == hud) return;
    begun().push_back({{}, hud->superview(), hud, true});
}

bool ProgressWork::holds(const View& scope) {
    for (const Begun& entry : begun()) {
        if (!over(entry, scope)) continue;
        auto progress = entry.progress.lock();
        if ((progress && !progress->ended_) || standing(entry)) return true;
    }
    return false;
}

bool ProgressWork::shownOver(const View& scope, const std::function<bool(const View& hud)>& drawn) {
    forgetFinished();
    for (const Begun& entry : begun()) {
        if (!over(entry, scope)) continue;
        auto progress = entry.progress.lock();
        if ((progress && !progress->ended_) || standing(entry)) return true;
        if (auto hud = entry.hud.lock(); hud && drawn(*hud)) return true;
    }
    return false;
}

void runShowingProgressOnWorker(const std::shared_ptr<View>& view, ProgressWork::Work work,
                                const std::string& label, base::TaskLabel caller) {
    auto progress = ProgressWork::begin(view, label);
    progress->run(
        [progress, work = std::move(work)]() -> ProgressWork::MainPart {
            ProgressWork::MainPart main = work ? work() : ProgressWork::MainPart();
            return [progress, main = std::move(main)] {
                if (main) main();
                progress->end();
            };
        },
        nullptr, caller);
}

}  // namespace ui
