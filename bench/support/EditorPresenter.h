// The editor's presenter for benchmarks that open a single file in it: no neighbours, a save that
// succeeds at once, an exit that does nothing.
#pragma once

#include <memory>

#include "editor/ui/ZOVEditMasterViewController.h"
#include "library/core/ZOVAsset.h"

namespace benchsupport {

class EditorPresenter : public ZOVEditViewDelegate, public ZOVEditViewDataSource {
public:
    std::uint64_t imageCount() override { return 0; }
    std::shared_ptr<ZOVAsset> assetAtIndex(std::uint64_t) override { return nullptr; }
    std::shared_ptr<ZOVAsset> assetBeforeAsset(const std::shared_ptr<ZOVAsset>&) override { return nullptr; }
    std::shared_ptr<ZOVAsset> assetAfterAsset(const std::shared_ptr<ZOVAsset>&) override { return nullptr; }
    void editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string&, const ui::Image&,
                                             const std::shared_ptr<ZOVAsset>&, const base::Dictionary&,
                                             SaveCompletion completion) override {
        if (completion) completion(std::nullopt, std::nullopt);
    }
    void editViewControllerShouldExit(ZOVEditViewController&) override {}
};

}  // namespace benchsupport
