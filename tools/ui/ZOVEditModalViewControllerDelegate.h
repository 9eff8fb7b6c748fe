// ZOVEditModalViewControllerDelegate: what a tool panel asks of the editor that hosts it (take it down
// with or without its changes, lay its overlay over the image, refresh after a change, open the brush
// application, show a message).
#pragma once

#include <memory>
#include <string>

#include "editmodel/core/ParameterConfiguration.h"

class ZOVEditModalViewController;
namespace ui {
class View;
}

class ZOVEditModalViewControllerDelegate {
public:
    virtual ~ZOVEditModalViewControllerDelegate() = default;

    virtual void modeViewControllerInsertFilteredImageOverlayView(
        ZOVEditModalViewController& controller, const std::shared_ptr<ui::View>& overlay) = 0;
    virtual void shouldDismissModeViewController(ZOVEditModalViewController& controller,
                                                 bool applyChanges) = 0;
    virtual void modeViewControllerDidChangeFilterParameter(ZOVEditModalViewController& controller,
                                                            const ParameterConfigurationPtr& parameter) = 0;
    virtual void modeViewControllerDidSelectBrushMode(ZOVEditModalViewController& controller) = 0;
    virtual void modeViewControllerShowHUDMessage(ZOVEditModalViewController& controller,
                                                  const std::string& message) = 0;
};
