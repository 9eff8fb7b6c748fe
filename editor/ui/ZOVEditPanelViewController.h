// ZOVEditPanelViewController: the editor's side panel (edit operations and presets), shown by the
// container's menu from the right edge.
#pragma once

#include "platform/ui/ViewController.h"

class ZOVEditPanelViewController : public ui::ViewController {
public:
    static std::shared_ptr<ZOVEditPanelViewController> create() {
        return std::make_shared<ZOVEditPanelViewController>();
    }
    void loadView() override;
};
