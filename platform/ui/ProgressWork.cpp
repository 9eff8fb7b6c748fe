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

// The progresses under way, main thread only.
std::vector<std::weak_ptr<ProgressWork>>& underWay() {
    static std::vector<std::weak_ptr<ProgressWork>> list;
    return list;
}

}  // namespace

void ProgressWork::setGate(Gate held) {
    gate() = std::move(held);
}

std::shared_ptr<ProgressWork> ProgressWork::begin(const std::shared_ptr<View>& view,
                                                  const std::string& label) {
    auto progress = std::make_shared<ProgressWork>();
    progress->view_ = view;
    if (auto hud = showProgressHUDNow(view)) {
        if (!label.empty()) {
            hud->setLabelText(label);
            if (Window* window = view->window()) displayNow(*window);
        }
        progress->hud_ = hud;
    }
    auto& list = underWay();
    std::erase_if(list, [](const std::weak_ptr<ProgressWork>& entry) { return entry.expired(); });
    list.push_back(progress);
    return progress;
}

ProgressWork::~ProgressWork() {
    if (auto hud = hud_.lock(); hud && !ended_) hud->hide(true);
}

void ProgressWork::run(Work work) {
    if (ended_) return;
    std::weak_ptr<ProgressWork> weak = weak_from_this();
    // The stage holds its progress while it runs: a progress whose owner let it go still ends its HUD.
    auto start = [self = shared_from_this(), work = std::move(work)]() mutable {
        gl::renderWork().async(base::Queue::global(base::Queue::Priority::High),
                               [self = std::move(self), work = std::move(work)]() mutable {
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
                                       "progress: the work's main part");
                               });
    };
    if (const Gate& held = gate())
        held(std::move(start));
    else
        start();
}

void ProgressWork::end() {
    if (std::exchange(ended_, true)) return;
    // A click or a key made while the main part ran is handled after it: the HUD, still whole, takes
    // the click and the keys still go nowhere; only then does the HUD fade (a fading HUD lets touches
    // through to what lies under it) and the layer take keys again.
    constexpr double kQueuedInputTurn = 0.2;
    if (auto hud = hud_.lock()) hud->hide(true, kQueuedInputTurn);
    base::Queue::main().after(
        kQueuedInputTurn,
        [self = shared_from_this()] {
            self->keysHeld_ = false;
            std::erase_if(underWay(), [&self](const std::weak_ptr<ProgressWork>& entry) {
                auto progress = entry.lock();
                return !progress || progress == self;
            });
        },
        "progress: the keys given back");
}

bool ProgressWork::holds(const View& scope) {
    for (const auto& entry : underWay()) {
        auto progress = entry.lock();
        if (!progress || !progress->keysHeld_) continue;
        auto view = progress->view_.lock();
        if (view && (view.get() == &scope || view->isDescendantOf(&scope))) return true;
    }
    return false;
}

void runShowingProgressOnWorker(const std::shared_ptr<View>& view, ProgressWork::Work work,
                                const std::string& label) {
    auto progress = ProgressWork::begin(view, label);
    progress->run([progress, work = std::move(work)]() -> ProgressWork::MainPart {
        ProgressWork::MainPart main = work ? work() : ProgressWork::MainPart();
        return [progress, main = std::move(main)] {
            if (main) main();
            progress->end();
        };
    });
}

}  // namespace ui
