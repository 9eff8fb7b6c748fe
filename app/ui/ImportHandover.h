// ImportHandover: what a second start hands to the running instance and how the running instance
// takes an `--import`. Paths are made absolute before they leave the second start (the running
// instance has a working folder of its own). The running instance checks the folders, answers the
// second start, and copies on a worker queue with its progress, and then its summary, in a HUD.
// Quitting stops an import between its batches: what was copied stays in the library, and the
// application ends once the worker has let go (the copy holds a base::ExitWork token).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/SingleInstance.h"
#include "platform/ui/ProgressHUD.h"

namespace ImportHandover {

// `arguments` with every path (the folder of `--import DIR` and `--import=DIR`, and file arguments)
// made absolute against `workingFolder`; options (and the name of `--action NAME`) and URLs (what the running
// instance takes for a URL, OutsideRequests::isURL: "pixquapro://open?assetId=ID",
// "pixquaproeditasset:?assetId=ID") stay as they are, unless a file of that name is in `workingFolder`
// ("img:1.jpg"): then it is that file.
std::vector<std::string> absoluteArguments(const std::vector<std::string>& arguments,
                                           const std::string& workingFolder);

// Imports handed-over folders, one after another, on its own worker queue.
class Importer : public std::enable_shared_from_this<Importer> {
public:
    // Called on the worker: the library to import into, or why it cannot be opened.
    using LibraryProvider = std::function<base::Result<std::shared_ptr<photos::PhotoLibrary>>()>;
    // Called on the main queue: the view that shows the progress (none: no HUD).
    using HostProvider = std::function<std::shared_ptr<ui::View>()>;

    Importer(LibraryProvider library, HostProvider host);

    // On the main queue. Answers the second start from the worker once the folders are checked (the
    // first folder that cannot be imported refuses them all, with its reason), then copies them.
    // Once the application quits (its will-terminate notification) the copy stops after the batch
    // under way, and folders not yet begun are left; a request that comes after the quit is refused.
    void importFolders(std::vector<std::string> folders, services::SingleInstance::Reply reply);

    // Seconds the summary stays on screen once the copy has ended.
    static constexpr double kSummarySeconds = 3;

private:
    // On the worker: checks, answers and copies.
    void run(const std::vector<std::string>& folders, const services::SingleInstance::Reply& reply);
    void showProgress(const std::string& folder, std::size_t done, std::size_t total);
    void showSummary(const std::string& text);

    LibraryProvider library_;
    HostProvider host_;
    // Set, on whichever thread quits, by the application's quit; read by the worker.
    std::shared_ptr<std::atomic<bool>> quitting_ = std::make_shared<std::atomic<bool>>(false);
    base::ScopedObserver quitObserver_;
    base::Queue worker_{"ImportHandover"};
    std::shared_ptr<ui::ProgressHUD> hud_;  // main queue only
};

}  // namespace ImportHandover
