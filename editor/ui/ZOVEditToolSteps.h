// ZOVEditToolSteps: the editor's steps behind the rows of ZOVEditToolTable: showing a bottom-bar panel,
// preparing each full-screen tool (on the editor's pipeline or a temporary one) and its Apply and Cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "editmodel/core/FilterSettings.h"
#include "platform/base/Geometry.h"
#include "platform/imaging/Image.h"

struct ZOVEditToolRow;
class FilterConfigurationSet;
class ZOVEditModalViewController;
class ZOVEditViewController;
class GeometryViewController;
namespace ui {
class ProgressWork;
class View;
}
enum class ZOVFullScreenTool;

class ZOVEditToolSteps {
public:
    // Runs `setup` once the image is back at zoom 1, with a progress HUD over the editor until it ran. On a
    // RAW, `plan` (when given) builds the graphs `setup` will build: the develops they lack are made on a
    // worker first, under the HUD, and `setup`'s graphs take them.
    static void afterZoomReset(ZOVEditViewController& editor, std::function<void(ZOVEditViewController&)> setup,
                               std::function<void(ZOVEditViewController&)> plan = nullptr);
    // The row's panel: the one a test or the tool's owner installed, else the row's own.
    static std::shared_ptr<ZOVEditModalViewController> makePanel(const ZOVEditToolRow& row);

    // Opening.
    static void openBottomBarPanel(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                   std::int64_t direction);
    static void openWhiteBalancePanel(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                      std::int64_t direction);
    // The photo became RAW or stopped being RAW (its loading ended, an undo brought another base image
    // back): an open white-balance panel follows it.
    static void photoKindDidChange(ZOVEditViewController& editor);
    static void openOnTemporaryPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                        std::int64_t direction);
    static void openOnEditorPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                     std::int64_t direction);
    static void openGeometry(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                             std::int64_t direction);
    static void openGeometryFromCrop(ZOVEditViewController& editor, ZOVEditModalViewController& panel,
                                     FilterConfigurationSet& temporary, base::Size baseSize,
                                     double onScreenScale, base::Point pan);
    static void openGradientMask(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                 std::int64_t direction);
    static void openEffects(ZOVEditViewController& editor, const ZOVEditToolRow& row, std::int64_t direction);
    static void openFilterSplash(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                 std::int64_t direction);
    static void openFramesOrStickers(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                     std::int64_t direction);
    // The tool's panel on the display image a worker made for it, once the image is in hand.
    static void showEffects(ZOVEditViewController& editor, const imaging::Image& display);
    static void showFramesOrStickers(ZOVEditViewController& editor, ZOVFullScreenTool tool,
                                     const FilterSettings& kept, const base::Value& setAside,
                                     const imaging::Image& display);
    // Whether the photo's view has drawn the document as it stands (its overlays included), no render
    // under way.
    static bool documentDrawn(ZOVEditViewController& editor);
    // A still of what the photo shows now (a tool's picture with what it adds) over the photo, until the
    // view has drawn the document with its stickers and frame.
    static void coverUntilOverlaysDrawn(ZOVEditViewController& editor);
    static void lookAtOverlayCover(std::weak_ptr<ZOVEditViewController> editor, std::shared_ptr<ui::View> still,
                                   const void* panel);
    static void openText(ZOVEditViewController& editor, const ZOVEditToolRow& row, std::int64_t direction);

    // Apply and Cancel.
    static void closeOnTemporaryPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                         ZOVEditModalViewController& panel, bool applyChanges);
    static void closeOnEditorPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                      ZOVEditModalViewController& panel, bool applyChanges);
    static void closeGeometry(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                              ZOVEditModalViewController& panel, bool applyChanges);
    static void closeEffects(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                             ZOVEditModalViewController& panel, bool applyChanges);
    static void closeGradientMask(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                  ZOVEditModalViewController& panel, bool applyChanges);
    static void closeFrames(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                            ZOVEditModalViewController& panel, bool applyChanges);
    static void closeStickers(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                              ZOVEditModalViewController& panel, bool applyChanges);

private:
    // The geometry tool's close: the editor's pipeline and the kept settings return, then the tool's
    // geometry when there is one.
    static void restoreGeometryDocument(ZOVEditViewController& editor, GeometryViewController* tool = nullptr);
    // The gradient mask's Apply: the mask and the adjustments under it go into the base image.
    static void applyGradientMask(ZOVEditViewController& editor,
                                  const std::shared_ptr<ui::ProgressWork>& progress,
                                  const std::string& undoName,
                                  const std::shared_ptr<ZOVEditModalViewController>& panel);
    // The frame and stickers tools' close around their own Apply (none: Apply changes nothing).
    static void closeDecorationTool(ZOVEditViewController& editor, ZOVEditModalViewController& panel,
                                    ZOVFullScreenTool tool, bool applyChanges,
                                    const std::function<void()>& apply);
    static void redrawOverlays(ZOVEditViewController& editor);
    static void redrawOverlaysOnWorker(ZOVEditViewController& editor);
    static void makeRoomForPanel(ZOVEditViewController& editor, std::function<void()> done);
    // The effects tool's Apply: the edits so far, then the effect, rendered into the base image.
    static void applyEffect(ZOVEditViewController& editor, const std::shared_ptr<ui::ProgressWork>& progress,
                            const FilterSettings& effect, const std::string& undoName,
                            const std::shared_ptr<ZOVEditModalViewController>& panel);
    static void showBottomBarPanel(ZOVEditViewController& editor,
                                   const std::shared_ptr<ZOVEditModalViewController>& panel,
                                   std::int64_t direction);
};
