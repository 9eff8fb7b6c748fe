// ui::ProgressWork: work that would hold the main thread for seconds (a full-size render, photos read)
// run on a worker under a progress HUD. The HUD over the view shows at once and spins while the work
// runs; the work runs among the renders the application waits for before it exits
// (`gl::renderWork`), so that Quit waits for it; what it hands back runs on the main queue, once, and
// nothing runs once the progress has ended or its view has left the window (the screen closed). Until
// the progress ends the HUD takes the touches meant for the view, and the window gives the keys of the
// layer that holds the view to nothing (the application's Quit still quits): no control under the HUD
// acts on a state the work is about to change. A key the user made while the display showed the HUD
// goes nowhere too, however late it is handled (the window judges it by the frame on the display then).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Queue.h"

namespace ui {

class ProgressHUD;
class View;

class ProgressWork : public std::enable_shared_from_this<ProgressWork> {
public:
    // What runs on the main queue with the work's result; none for nothing.
    using MainPart = std::function<void()>;
    using Work = std::function<MainPart()>;
    // Holds a stage of the work before it runs on its worker (tests): `proceed` lets it go, from any
    // thread. Process-wide; none by default. Main thread.
    using Gate = std::function<void(std::function<void()> proceed)>;
    static void setGate(Gate gate);

    // Shows the HUD over `view` (with `label` when given); main thread.
    static std::shared_ptr<ProgressWork> begin(const std::shared_ptr<View>& view,
                                               const std::string& label = {});
    // A progress let go of without its end (a main part that neither ended it nor ran a stage) takes
    // its HUD away.
    ~ProgressWork();

    // Runs `work` on a worker (on `queue` when given: a serial queue whose GL work it joins, which must
    // outlive the stage's start); its main part runs on the main queue unless the progress ended or its
    // view left the window meanwhile. A stage at a time: the main part may run the next stage. The main part
    // is named after the place that ran the stage (the main thread's watchdog names it so). Main thread.
    void run(Work work, base::Queue* queue = nullptr, base::TaskLabel caller = {});
    // The HUD fades; a stage still under way then delivers nothing. Main thread.
    void end();
    bool ended() const { return ended_; }
    // A HUD shown without a work of its own (a step that runs on the main queue, a screen on its way)
    // holds the keys as a progress's does, from now until it is asked to hide; its drawn frames hold the
    // keys made under it however late they are read. Main thread.
    static void holdKeysUnder(const std::shared_ptr<ProgressHUD>& hud);
    // Whether a progress under way, or a HUD that holds the keys, holds `scope` or a view inside it (the
    // window's key routing). Main thread.
    static bool holds(const View& scope);
    // Whether a progress HUD over `scope` or a view inside it shows: one under way, or an ended one whose
    // fading HUD `drawn` (what a frame drew) still finds. Main thread.
    static bool shownOver(const View& scope, const std::function<bool(const View& hud)>& drawn);

private:
    std::weak_ptr<View> view_;
    std::weak_ptr<ProgressHUD> hud_;
    bool ended_ = false;
};

// One stage, then the end: `work` on a worker, what it returns on the main queue, then the HUD fades.
void runShowingProgressOnWorker(const std::shared_ptr<View>& view, ProgressWork::Work work,
                                const std::string& label = {}, base::TaskLabel caller = {});

}  // namespace ui
