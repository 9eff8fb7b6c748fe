// The steps of the editor's tools: the bottom-bar panels take the editor's filter manager and slide
// in; the focus and vignette tools work on a temporary pipeline (a display-size picture of the result
// and a small document), geometry on the whole photo without geometry, frame and text; effects, frames
// and stickers on the editor's own pipeline; the gradient mask inside the tune mode.
#include "editor/ui/ZOVEditToolSteps.h"

#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/core/GAManager.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "tools/ui/ZOVWhiteBalanceViewController.h"
#include "tools/ui/decorations/StickersViewController.h"
#include "tools/ui/decorations/ZOVFrameViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"

using Tool = ZOVFullScreenTool;

namespace {

constexpr double kZoomResetWait = 0.400000005;
constexpr double kPanelAnimation = 0.3;
constexpr double kDeferredTurn = 0.01;
// Long enough for a frame to show the progress HUD before a tool's setup holds the main thread.
constexpr double kProgressTurn = 0.05;
// How often the still over the photo after a decoration tool's Apply looks whether the view has drawn the
// document with its stickers and frame.
constexpr double kOverlayCoverLook = 0.03;
constexpr std::int64_t kFullScreenDirection = 1;

void track(const std::string& label) {
    if (!label.empty()) GAManager::trackEvent("UI", "Editor", label);
}

// A tool's Apply renders the result on the main thread, for seconds on a large photo: the progress HUD
// is drawn before it starts and goes when the tool's closing animation has ended.
void showProgressWhileApplying(ZOVEditViewController& editor) {
    auto hud = ui::showProgressHUDNow(editor.view());
    if (!hud) return;
    base::Queue::main().after(2 * kPanelAnimation, [weak = std::weak_ptr<ui::ProgressHUD>(hud)] {
        if (auto shown = weak.lock()) shown->hide(true);
    });
}

// The setup's own HUD gives way to a progress, whose HUD takes the presses and keys while its worker runs.
std::shared_ptr<ui::ProgressWork> beginSetupProgress(ZOVEditViewController& editor) {
    if (const auto root = editor.view())
        if (auto shown = ui::ProgressHUD::HUDForView(root)) shown->hide(false);
    return ui::ProgressWork::begin(editor.view());
}

std::shared_ptr<ZOVEditModalViewController> panelOf(ZOVEditModalViewController& controller) {
    return std::static_pointer_cast<ZOVEditModalViewController>(controller.shared_from_this());
}

// The part of a picture inside `crop` (normalised, origin at the top left).
ui::Image cutToCrop(const ui::Image& picture, const base::Rect& crop) {
    if (picture.isNull() || crop == GeometryToolValues::kWholeImage) return picture;
    const QImage pixels = picture.qimage();
    const QRect part(int(std::lround(crop.origin.x * pixels.width())), int(std::lround(crop.origin.y * pixels.height())),
                     std::max(1, int(std::lround(crop.size.width * pixels.width()))),
                     std::max(1, int(std::lround(crop.size.height * pixels.height()))));
    return ui::Image(pixels.copy(part), picture.scale(), picture.imageOrientation());
}

// The reverse: a picture of the part inside `crop`, at its place in a clear picture of the whole.
ui::Image placedInWhole(const ui::Image& part, const base::Rect& crop) {
    if (part.isNull() || crop == GeometryToolValues::kWholeImage || crop.size.width <= 0 || crop.size.height <= 0)
        return part;
    const QImage pixels = part.qimage();
    const double width = pixels.width() / crop.size.width, height = pixels.height() / crop.size.height;
    QImage whole(int(std::lround(width)), int(std::lround(height)), QImage::Format_RGBA8888_Premultiplied);
    whole.fill(Qt::transparent);
    QPainter painter(&whole);
    painter.drawImage(QRectF(crop.origin.x * width, crop.origin.y * height, pixels.width(), pixels.height()), pixels);
    painter.end();
    return ui::Image(whole, part.scale(), part.imageOrientation());
}

}  // namespace

// Runs `setup` once the image is back at zoom 1: after a turn that lets the screen show the progress
// HUD when it is, else after the zoom animation. A tool's setup renders its pictures, which takes
// seconds on a large photo: the HUD stands from the tap until the tool is up.
void ZOVEditToolSteps::afterZoomReset(ZOVEditViewController& editor,
                                      std::function<void(ZOVEditViewController&)> setup,
                                      std::function<void(ZOVEditViewController&)> plan) {
    std::weak_ptr<ZOVEditViewController> weak =
        std::static_pointer_cast<ZOVEditViewController>(editor.shared_from_this());
    // The HUD takes the presses and the keys until the setup has run: nothing under it acts on the
    // editor the tool is about to change.
    std::weak_ptr<ui::ProgressHUD> hud = ui::showProgressHUDNow(editor.view());
    // The one the pick showed, when it did.
    if (auto picked = std::exchange(editor.toolPickHUD_, {}).lock(); picked && hud.expired()) hud = picked;
    auto finish = [weak, setup, hud, opening = editor.toolOpeningToken()]() mutable {
        if (auto self = weak.lock()) setup(*self);
        if (auto shown = hud.lock()) shown->hide(false);
        opening.reset();
    };
    // A RAW's develop would hold the main thread while the setup builds its picture's chain: it is made on
    // a worker first, the HUD and the opening standing meanwhile.
    auto run = [weak, plan, finish = std::move(finish)]() mutable {
        auto self = weak.lock();
        auto manager = self ? self->filterManager() : nullptr;
        if (!plan || !manager || !manager->isRawMode()) return finish();
        manager->afterRawDevelopsOf([&] { plan(*self); }, std::move(finish));
    };
    const auto& view = editor.glkFilteredImageView();
    if (view && view->zoomScale() != 1) {
        view->animateToZoomScale(1, {0, 0});
        base::Queue::main().after(kZoomResetWait, run);
    } else {
        base::Queue::main().after(kProgressTurn, run);
    }
}

std::shared_ptr<ZOVEditModalViewController> ZOVEditToolSteps::makePanel(const ZOVEditToolRow& row) {
    if (row.tool) return ZOVEditFullScreenTools::makePanel(*row.tool);
    return row.factory ? row.factory() : nullptr;
}

// ---- Bottom-bar panels ----

void ZOVEditToolSteps::openBottomBarPanel(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                          std::int64_t direction) {
    if (auto panel = makePanel(row)) showBottomBarPanel(editor, panel, direction);
}

// The white-balance panel edits absolute temperatures exactly when the photo is RAW.
void ZOVEditToolSteps::openWhiteBalancePanel(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                             std::int64_t direction) {
    auto panel = makePanel(row);
    if (!panel) return;
    if (auto* whiteBalance = dynamic_cast<ZOVWhiteBalanceViewController*>(panel.get()))
        whiteBalance->setAbsoluteMode(editor.inputRawFilter_ != nullptr);
    showBottomBarPanel(editor, panel, direction);
}

void ZOVEditToolSteps::photoKindDidChange(ZOVEditViewController& editor) {
    if (auto* whiteBalance =
            dynamic_cast<ZOVWhiteBalanceViewController*>(editor.currentModeViewController_.get()))
        whiteBalance->setAbsoluteMode(editor.inputRawFilter_ != nullptr);
}

void ZOVEditToolSteps::showBottomBarPanel(ZOVEditViewController& editor,
                                          const std::shared_ptr<ZOVEditModalViewController>& panel,
                                          std::int64_t direction) {
    panel->setFilteredImageView(editor.glkFilteredImageView());
    panel->setFilterManager(editor.filterManager());
    panel->setDelegate(editor.selfPtr());
    editor.setCurrentModeViewController(panel);
    editor.enterModalStateWithViewController(panel, direction);
}

// ---- Full-screen tools: opening ----

// Focus and vignette: the display image carries everything but the tool's own effect; the temporary
// document holds the tool's filter and the overlays.
void ZOVEditToolSteps::openOnTemporaryPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                               std::int64_t) {
    const Tool tool = *row.tool;
    afterZoomReset(editor, [tool](ZOVEditViewController& self) {
        const ZOVEditToolRow& row = *ZOVEditToolTable::rowForTool(tool);
        auto panel = makePanel(row);
        if (!panel || self.currentModeViewController_) return;
        const std::string filter = ZOVEditFullScreenTools::toolFilterName(tool);
        auto& document = *self.config();
        self.savedFilterSettings_ = document.filterSettings();
        self.showImageViewForLayoutAnimation();
        self.glkFilteredImageView_->setHidden(true);
        auto temporary = std::make_shared<FilterConfigurationSet>();
        for (const std::string& name :
             {filter, std::string("Stickers"), std::string("Frame"), std::string("Text")})
            temporary->copyFilterParameterValuesForFilterNamed(name, document);
        // The display image carries no effect of the tool itself: its amount is 0 while it renders.
        auto amount = document.parameterConfigurationNamed(filter + ".Amount");
        const ParameterValue setAside = amount ? amount->value() : ParameterValue();
        if (amount) amount->setValue(ParameterValue(base::Value(0.0f)));
        auto manager = self.filterManager();
        manager->setOverlaysDisabled(true);
        const imaging::Image display = self.toolDisplayGraph(manager->outputImageSize());
        manager->setOverlaysDisabled(false);
        self.useToolPipeline(display, temporary);
        if (amount) amount->setValue(setAside);
        // The display picture is rendered on the view's background queue: the panel is up at once over
        // the picture in hand, and the tool's picture is drawn when it comes.
        self.glkFilteredImageView_->renderInputInBackground();
        panel->setFilteredImageView(self.glkFilteredImageView_);
        panel->setDelegate(self.selfPtr());
        self.showFullScreenPanel(panel, tool);
        makeRoomForPanel(self, nullptr);
    });
}

// The still of the photo moves to the frame that leaves room for the panel; at the end the live view shows
// again and `done` runs.
void ZOVEditToolSteps::makeRoomForPanel(ZOVEditViewController& editor, std::function<void()> done) {
    auto weak = editor.weakSelf();
    ui::View::animate(
        kPanelAnimation,
        [weak] {
            auto editor = weak.lock();
            if (!editor) return;
            if (editor->imageViewForLayoutAnimation_)
                editor->imageViewForLayoutAnimation_->setFrame(editor->imageViewFrameForCurrentState());
            editor->scrollView_->setFrame(editor->scrollViewFrameForCurrentState());
        },
        [weak, done = std::move(done)](bool) {
            auto editor = weak.lock();
            if (!editor) return;
            editor->glkFilteredImageView_->setNeedsDisplay();
            editor->glkFilteredImageView_->setHidden(false);
            editor->hideImageViewForLayoutAnimation();
            if (done) done();
        });
}

// Tools whose panels work on the editor's own pipeline: the settings are kept for Cancel and the panel
// is shown.
void ZOVEditToolSteps::openOnEditorPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                            std::int64_t) {
    const Tool tool = *row.tool;
    afterZoomReset(editor, [tool](ZOVEditViewController& self) {
        auto panel = makePanel(*ZOVEditToolTable::rowForTool(tool));
        if (!panel || self.currentModeViewController_) return;
        self.savedFilterSettings_ = self.config()->filterSettings();
        panel->setFilteredImageView(self.glkFilteredImageView_);
        panel->setFilterManager(self.filterManager());
        panel->setDelegate(self.selfPtr());
        self.showFullScreenPanel(panel, tool);
    });
}

// Geometry: the tool shows the whole photo without geometry, frame and text on a temporary document that
// holds only "Geometry"; the panel gets the document's geometry values. The display picture is rendered on
// the view's background queue: the panel is up at once, a still of the photo as it stood stays where it
// stood meanwhile, and the opening runs when the picture comes.
void ZOVEditToolSteps::openGeometry(ZOVEditViewController& editor, const ZOVEditToolRow&, std::int64_t) {
    afterZoomReset(editor, [](ZOVEditViewController& self) {
        auto manager = self.filterManager();
        const base::Rect extent = manager->inputImage().extent();
        if (extent.isEmpty() || self.currentModeViewController_) return;
        auto panel = makePanel(*ZOVEditToolTable::rowForTool(Tool::Geometry));
        if (!panel) return;
        auto& document = *self.config();
        self.savedFilterSettings_ = document.filterSettings();
        const auto& imageView = self.glkFilteredImageView_;
        // The scale at which the photo stands on screen now, in image pixels per point.
        const double onScreenScale =
            imageView->zoomScale() * imageView->fitToViewScale() / imageView->contentScaleFactor();
        // Where the cropped photo stood, while it still stands there.
        const base::Point pan = imageView->panOffset();
        self.showImageViewForLayoutAnimation();
        auto temporary = std::make_shared<FilterConfigurationSet>();
        temporary->copyFilterParameterValuesForFilterNamed("Geometry", document);
        const base::Size baseSize =
            self.currentPhoto_.extent().isEmpty() ? extent.size : self.currentPhoto_.extent().size;
        if (auto geometry = document.filterConfigurationNamed("Geometry");
            geometry && !geometry->isDefault()) {
            document.transformStickerDefinitionsWithGeometry(nullptr, extent.size.width, extent.size.height);
            geometry->resetToDefaults();
            manager->imageGeometryChanged();
        }
        for (const char* name : {"Frame", "Text"})
            if (auto filter = document.filterConfigurationNamed(name)) filter->resetToDefaults();
        manager->updateOverlayImage();
        self.useToolPipeline(self.toolDisplayGraph(baseSize), temporary);
        if (auto* tool = dynamic_cast<GeometryViewController*>(panel.get())) {
            tool->setOriginalImageSize(baseSize);
            auto value = [&](const char* name) {
                return temporary->parameterConfigurationNamed(std::string("Geometry.") + name);
            };
            GeometryToolValues& values = tool->values();
            if (auto p = value("Straighten")) values.setStraightenAngle(p->value().doubleValue());
            if (auto p = value("Rotate")) values.setRotationAngle90(p->value().doubleValue());
            if (auto p = value("Mirror")) values.setMirror(p->value().boolValue());
            if (auto p = value("CropRectangle"); p && p->value().vectorValue()) {
                const ParameterVector& v = *p->value().vectorValue();
                values.setCropRectangle({v.at(0), v.at(1), v.at(2), v.at(3)});
            }
            if (auto p = value("ConstrainedCropRatio"); p && p->value().vectorValue()) {
                const ParameterVector& v = *p->value().vectorValue();
                values.setConstrainedCropRatio({v.at(0), v.at(1)});
            }
        }
        panel->setFilteredImageView(imageView);
        panel->setFilterManager(manager);
        panel->setDelegate(self.selfPtr());
        self.showFullScreenPanel(panel, Tool::Geometry);
        std::weak_ptr<ZOVEditModalViewController> weakPanel = panel;
        imageView->renderInputInBackground([weak = self.weakSelf(), weakPanel, temporary, baseSize,
                                            onScreenScale, pan](ZOVGLKFilteredImageView&) {
            auto editor = weak.lock();
            auto panel = weakPanel.lock();
            if (editor && panel && editor->currentModeViewController_ == panel)
                openGeometryFromCrop(*editor, *panel, *temporary, baseSize, onScreenScale, pan);
        });
    }, [](ZOVEditViewController& self) {
        // The whole photo without geometry, frame and text: a chain through its tones alone.
        auto manager = self.filterManager();
        const base::Rect extent = manager->inputImage().extent();
        if (extent.isEmpty()) return;
        manager->setConfig(ZOVFilterManager::rawDevelopDocumentOf(*self.config()));
        self.toolDisplayGraph(self.currentPhoto_.extent().isEmpty() ? extent.size : self.currentPhoto_.extent().size);
        manager->setConfig(self.config());
    });
}

// The opening of Geometry once its display picture is the filter manager's input: a still of the whole
// corrected photo stands where the cropped photo stood (its crop centred on the new image frame) and opens
// out into the whole photo.
void ZOVEditToolSteps::openGeometryFromCrop(ZOVEditViewController& self, ZOVEditModalViewController& panel,
                                            FilterConfigurationSet& temporary, base::Size baseSize,
                                            double onScreenScale, base::Point pan) {
    const auto& imageView = self.glkFilteredImageView_;
    const double scale = ZOVEditFullScreenTools::displayScale(imageView->bounds().size,
                                                              imageView->contentScaleFactor(), baseSize);
    base::Rect crop = GeometryToolValues::kWholeImage;
    if (auto* tool = dynamic_cast<GeometryViewController*>(&panel)) crop = tool->values().cropRectangle();
    // A still of the whole corrected photo, rendered on a worker with the crop set aside; until it comes,
    // the cropped photo as it stood stands at its crop's place in it.
    const ui::Image& shown = self.imageViewForLayoutAnimation_ ? self.imageViewForLayoutAnimation_->image()
                                                               : ui::Image();
    const ui::Image whole =
        placedInWhole(shown.isNull() ? self.layoutStillInHand(self.displayColorSpace()) : shown, crop);
    const FilterConfigurationSet* toolDocument = &temporary;
    const base::Size displaySize = self.filterManager()->inputImage().extent().size;
    const double factor = scale > 0 ? onScreenScale / scale : 0;
    const base::Size onScreen{displaySize.width * factor, displaySize.height * factor};
    base::crashLog("Enter Geometry mode imageSize = " + displaySize.description() + " scaled imageSize=" +
                   onScreen.description() + " currentImageViewScale=" + std::to_string(onScreenScale) +
                   " scale=" + std::to_string(scale) +
                   " filteredImageViewRect=" + imageView->bounds().size.description());
    const base::Rect target = self.imageViewFrameForCurrentState();
    const double cropMidX = crop.origin.x + crop.size.width / 2;
    const double cropMidY = crop.origin.y + crop.size.height / 2;
    const base::Point centre{
        target.origin.x + target.size.width / 2 - (onScreen.width * cropMidX - onScreen.width / 2) + pan.x,
        target.origin.y + target.size.height / 2 - (onScreen.height * cropMidY - onScreen.height / 2) +
            pan.y};
    self.hideImageViewForLayoutAnimation();
    auto still = std::make_shared<ui::ImageView>(whole);
    still->setContentMode(ui::ContentMode::ScaleAspectFit);
    still->setFrame({{centre.x - onScreen.width / 2, centre.y - onScreen.height / 2}, onScreen});
    self.view()->insertSubviewAbove(still, self.scrollView_);
    self.imageViewForLayoutAnimation_ = still;
    imageView->setHidden(true);
    self.scrollView_->setFrame(self.scrollViewFrameForCurrentState());
    std::weak_ptr<ui::ImageView> weakStill = still;
    self.renderStillOnWorker(
        ZOVEditViewController::StillRoad::GeometryOpening,
        [weak = self.weakSelf(), toolDocument, scale] {
            auto editor = weak.lock();
            // The tool's document, while the tool is open.
            auto temporary = editor ? editor->filterManager()->sharedConfig() : nullptr;
            if (!temporary || temporary.get() != toolDocument) return imaging::Image();
            auto crop = temporary->parameterConfigurationNamed("Geometry.CropRectangle");
            const ParameterValue setAside = crop ? crop->value() : ParameterValue();
            if (crop) crop->setValue(crop->defaultValue());
            imaging::Image output = editor->stillGraphAtScale(scale);
            if (crop) crop->setValue(setAside);
            return output;
        },
        self.displayColorSpace(),
        [weakStill](const ui::Image& rendered) {
            auto still = weakStill.lock();
            if (still && still->superview() && !rendered.isNull()) still->setImage(rendered);
        });
    auto weak = self.weakSelf();
    ui::View::animate(
        kPanelAnimation, [still, target] { still->setFrame(target); },
        [weak, still](bool) {
            auto editor = weak.lock();
            if (!editor) return;
            editor->glkFilteredImageView_->setNeedsDisplay();
            editor->glkFilteredImageView_->setHidden(false);
            if (editor->imageViewForLayoutAnimation_ == still)
                editor->hideImageViewForLayoutAnimation();
            else
                still->removeFromSuperview();
        });
}

void ZOVEditToolSteps::openGradientMask(ZOVEditViewController& editor, const ZOVEditToolRow&, std::int64_t) {
    track("Adjustments SA Gradient");
    auto picker = editor.modePickerViewController();
    editor.previousPickerMode_ = picker->currentMode();
    picker->setCurrentMode(ModePickerModes::None);
    editor.currentModeDidChangeFromMode(editor.previousPickerMode_, ModePickerModes::None);
    editor.savedFilterSettings_ = editor.config()->filterSettings();
    afterZoomReset(editor, [](ZOVEditViewController& self) {
        auto panel = makePanel(*ZOVEditToolTable::rowForTool(Tool::Gradient));
        if (!panel || self.currentModeViewController_) return;
        panel->setFilteredImageView(self.glkFilteredImageView_);
        panel->setFilterManager(self.filterManager());
        panel->setDelegate(self.selfPtr());
        self.showFullScreenPanel(panel, Tool::Gradient);
    });
}

// Effects: the tool edits a display-size picture of the whole result (stickers, frame and text
// included) through a fresh document; nothing is set aside, since the editor's document stays as it is.
// The picture is rendered on a worker under the progress HUD, the photo as it stands showing meanwhile;
// the panel comes with it.
void ZOVEditToolSteps::openEffects(ZOVEditViewController& editor, const ZOVEditToolRow&, std::int64_t) {
    afterZoomReset(editor, [](ZOVEditViewController& self) {
        if (self.currentModeViewController_ || !makePanel(*ZOVEditToolTable::rowForTool(Tool::Effects))) return;
        auto progress = beginSetupProgress(self);
        self.renderToolDisplayImageOnWorker(
            *progress, self.filterManager()->outputImageSize(),
            [weak = self.weakSelf(), progress](const imaging::Image& display) {
                progress->end();
                if (auto editor = weak.lock()) showEffects(*editor, display);
            });
    });
}

void ZOVEditToolSteps::showEffects(ZOVEditViewController& self, const imaging::Image& display) {
    auto panel = makePanel(*ZOVEditToolTable::rowForTool(Tool::Effects));
    // Nothing to show the tool on: the editor stays as it was.
    if (!panel || self.currentModeViewController_ || !display) return;
    auto weak = self.weakSelf();
    self.glkFilteredImageView_->performFadeAnimationWithDuration(
        kPanelAnimation,
        [weak, display] {
            auto editor = weak.lock();
            if (!editor) return;
            auto temporary = std::make_shared<FilterConfigurationSet>();
            editor->applyAsShotSettingsToFilterConfigurationSet(*temporary);
            editor->useToolPipeline(display, temporary);
            auto manager = editor->filterManager();
            manager->updateOverlayImage();
            manager->clearLightingPreprocessingCaches();
        },
        nullptr);
    panel->setFilteredImageView(self.glkFilteredImageView_);
    panel->setFilterManager(self.filterManager());
    panel->setDelegate(self.selfPtr());
    self.showFullScreenPanel(panel, Tool::Effects);
    base::Queue::main().after(kDeferredTurn, [panel] { panel->activateOverlayViewAnimated(true); });
}

void ZOVEditToolSteps::openFilterSplash(ZOVEditViewController& editor, const ZOVEditToolRow&, std::int64_t) {
    editor.enterFilterSplashMode();
}

// Frames and stickers: the display image holds everything but what the tool edits (frames: the frame;
// stickers: stickers, frame and text), drawn through an empty document; the panel gets the document's frame
// or sticker definitions as its input. The display image is rendered on a worker under the progress HUD,
// the photo as it stands showing meanwhile; the panel comes with it. The editor's document stays as it is
// until the panel shows: whatever ends the editor meanwhile finds the user's frame in it.
void ZOVEditToolSteps::openFramesOrStickers(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                            std::int64_t) {
    const Tool tool = *row.tool;
    afterZoomReset(editor, [tool](ZOVEditViewController& self) {
        if (self.currentModeViewController_ || !makePanel(*ZOVEditToolTable::rowForTool(tool))) return;
        auto& document = *self.config();
        auto manager = self.filterManager();
        const FilterSettings kept = document.filterSettings();
        const bool frames = tool == Tool::Frames;
        const char* input = frames ? "Frame.FrameDefinition" : "Stickers.StickerDefinitions";
        base::Value setAside;
        if (auto parameter = document.parameterConfigurationNamed(input);
            parameter && parameter->value().plain())
            setAside = *parameter->value().plain();
        // The picture's graph is made here, through a copy of the document without the frame (frames) or
        // with the overlays off (stickers); the manager draws the document and its overlay again at once.
        const imaging::Image overlay = manager->overlayImage();
        if (frames) {
            std::shared_ptr<FilterConfigurationSet> unframed(document.copy());
            if (auto frame = unframed->filterConfigurationNamed("Frame")) frame->resetToDefaults();
            manager->setConfig(unframed);
            manager->updateOverlayImage();
        } else {
            manager->setOverlaysDisabled(true);
        }
        auto progress = beginSetupProgress(self);
        self.renderToolDisplayImageOnWorker(
            *progress, manager->outputImageSize(),
            [weak = self.weakSelf(), tool, kept, setAside, progress](const imaging::Image& display) {
                progress->end();
                if (auto editor = weak.lock()) showFramesOrStickers(*editor, tool, kept, setAside, display);
            });
        if (frames) {
            manager->setConfig(self.config());
            manager->setOverlayImage(overlay);
        } else {
            manager->setOverlaysDisabled(false);
        }
    });
}

void ZOVEditToolSteps::showFramesOrStickers(ZOVEditViewController& self, ZOVFullScreenTool tool,
                                            const FilterSettings& kept, const base::Value& setAside,
                                            const imaging::Image& display) {
    auto panel = makePanel(*ZOVEditToolTable::rowForTool(tool));
    auto manager = self.filterManager();
    // Nothing to show the tool on: the editor stays as it was.
    if (!panel || self.currentModeViewController_ || !display) return;
    self.savedFilterSettings_ = kept;
    const bool frames = tool == Tool::Frames;
    // The frame tool takes the frame out of the editor's document while it is open (its Cancel puts back
    // the settings kept here, its Apply writes the panel's frame).
    if (frames)
        if (auto frame = self.config()->filterConfigurationNamed("Frame")) frame->resetToDefaults();
    self.showImageViewForLayoutAnimation();
    self.glkFilteredImageView_->setHidden(true);
    self.useToolPipeline(display, std::make_shared<FilterConfigurationSet>());
    manager->updateOverlayImage();
    panel->setFilteredImageView(self.glkFilteredImageView_);
    panel->setFilterManager(manager);
    panel->setDelegate(self.selfPtr());
    if (auto* frameTool = dynamic_cast<ZOVFrameViewController*>(panel.get()))
        frameTool->setFrameConfiguration(ZOVFrameConfiguration::configurationWithPropertyList(setAside));
    if (auto* stickersTool = dynamic_cast<StickersViewController*>(panel.get()))
        stickersTool->setStickerDefinitions(setAside.arrayValue() ? *setAside.arrayValue() : base::Array());
    self.showFullScreenPanel(panel, tool);
    std::weak_ptr<ZOVEditModalViewController> weakPanel = panel;
    makeRoomForPanel(self, [weakPanel] {
        base::Queue::main().after(kDeferredTurn, [weakPanel] {
            if (auto open = weakPanel.lock()) open->activateOverlayViewAnimated(true);
        });
    });
}

// The text tool is a screen of its own over the editor, opened once the photo is back at zoom 1.
void ZOVEditToolSteps::openText(ZOVEditViewController& editor, const ZOVEditToolRow&, std::int64_t) {
    afterZoomReset(editor, [](ZOVEditViewController& self) { self.presentTextTool(); });
}

// ---- Full-screen tools: Apply and Cancel ----

void ZOVEditToolSteps::closeOnTemporaryPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                                ZOVEditModalViewController& controller, bool applyChanges) {
    const Tool tool = *row.tool;
    if (applyChanges) showProgressWhileApplying(editor);
    editor.exitModalStateFromViewController(panelOf(controller), true, kFullScreenDirection);
    auto manager = editor.filterManager();
    if (tool == Tool::Focus) manager->setFocusCachingEnabled(false);
    track(ZOVEditFullScreenTools::analyticsLabel(tool, applyChanges));
    const std::string filter = ZOVEditFullScreenTools::toolFilterName(tool);
    if (applyChanges) {
        editor.recordToolUndoStep(tool, editor.savedFilterSettings_);
        const FilterConfigurationSet& temporary = manager->config();
        editor.config()->copyFilterParameterValuesForFilterNamed(filter, temporary);
        editor.restoreEditorPipeline(true);
        editor.glkFilteredImageView_->inputImageDidChange();
        auto amount = editor.config()->parameterConfigurationNamed(filter + ".Amount");
        if (amount && amount->value().doubleValue(-1) == 0)
            if (auto whole = editor.config()->filterConfigurationNamed(filter)) whole->resetToDefaults();
        editor.glkFilteredImageView_->filterParametersDidChange();
        editor.modePickerViewController()->updateActiveStates();
        editor.updateButtonStates();
        return;
    }
    auto weak = editor.weakSelf();
    editor.glkFilteredImageView_->performFadeAnimationWithDuration(
        kPanelAnimation,
        [weak, tool] {
            auto self = weak.lock();
            if (!self) return;
            self->restoreEditorPipeline(false);
            if (tool == Tool::Focus) {
                self->filterManager()->clearFocusCache();
                self->filterManager()->clearGeometryCache();
            }
            self->glkFilteredImageView_->inputImageDidChange();
        },
        nullptr);
}

// Apply records the tool's undo step; Cancel puts back exactly the settings kept when the tool opened.
void ZOVEditToolSteps::closeOnEditorPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                             ZOVEditModalViewController& controller, bool applyChanges) {
    const Tool tool = *row.tool;
    auto panel = panelOf(controller);
    track(ZOVEditFullScreenTools::analyticsLabel(tool, applyChanges));
    editor.restoreEditorPipeline(false);
    if (applyChanges) {
        editor.recordToolUndoStep(tool, editor.savedFilterSettings_);
    } else {
        editor.config()->setFilterSettings(editor.savedFilterSettings_);
        editor.filterManager()->updateOverlayImage();
    }
    editor.glkFilteredImageView_->inputImageDidChange();
    editor.glkFilteredImageView_->filterParametersDidChange();
    editor.exitModalStateFromViewController(panel, !applyChanges || tool != Tool::Geometry,
                                            kFullScreenDirection);
    editor.modePickerViewController()->updateActiveStates();
    editor.updateButtonStates();
}

// Geometry: Cancel puts back exactly the settings kept at the opening behind a still of the screen that
// fades out; Apply puts them back and then writes the tool's geometry, moving the stickers with it, as
// one undo step, while a still of the result moves from the crop on screen to the image's new frame.
void ZOVEditToolSteps::closeGeometry(ZOVEditViewController& editor, const ZOVEditToolRow&,
                                     ZOVEditModalViewController& controller, bool applyChanges) {
    auto panel = panelOf(controller);
    track(ZOVEditFullScreenTools::analyticsLabel(Tool::Geometry, applyChanges));
    auto weak = editor.weakSelf();
    if (!applyChanges) {
        std::shared_ptr<ui::View> snapshot;
        if (auto parent = editor.scrollView_->superview()) {
            parent->layoutIfNeeded();  // the still shows the screen with its pending layout done
            snapshot = parent->snapshotView();
            snapshot->setFrame(parent->bounds());
            parent->addSubview(snapshot);
        }
        base::Queue::main().after(kDeferredTurn, [weak, panel, snapshot] {
            auto self = weak.lock();
            if (!self) return;
            panel->deactivateOverlayViewAnimated(false);
            self->hideImageViewForLayoutAnimation();  // the photo as it stood, while the tool's picture came
            restoreGeometryDocument(*self);
            self->exitModalStateFromViewController(panel, false, kFullScreenDirection);
            self->glkFilteredImageView_->setNeedsDisplay();
            self->modePickerViewController()->updateActiveStates();
            self->updateButtonStates();
            if (!snapshot) return;
            ui::View::animate(
                kPanelAnimation, [snapshot] { snapshot->setAlpha(0); },
                [snapshot](bool) { snapshot->removeFromSuperview(); });
        });
        return;
    }
    showProgressWhileApplying(editor);
    // The crop on screen, taken while the view still shows the whole photo.
    base::Rect cropOnScreen;
    auto* tool = dynamic_cast<GeometryViewController*>(panel.get());
    if (tool) {
        const base::Rect shown = editor.glkFilteredImageView_->imageDisplayRect();
        const base::Rect& crop = tool->values().cropRectangle();
        cropOnScreen = {{shown.origin.x + shown.size.width * crop.origin.x,
                         shown.origin.y + shown.size.height * crop.origin.y},
                        {shown.size.width * crop.size.width, shown.size.height * crop.size.height}};
    }
    // The whole photo as the tool showed it, cut to the crop, stands for the result until the result's
    // still, rendered on a worker, comes.
    const ui::Image cropped =
        cutToCrop(editor.layoutStillInHand(editor.displayColorSpace()),
                  tool ? tool->values().cropRectangle() : GeometryToolValues::kWholeImage);
    editor.recordToolUndoStep(Tool::Geometry, editor.savedFilterSettings_);
    restoreGeometryDocument(editor, tool);

    editor.hideImageViewForLayoutAnimation();
    auto still = std::make_shared<ui::ImageView>(cropped);
    std::weak_ptr<ui::ImageView> weakStill = still;
    editor.renderStillOnWorker(
        ZOVEditViewController::StillRoad::GeometryApply,
        [weak] {
            auto self = weak.lock();
            return self ? self->stillGraphAtScale(self->glkFilteredImageView_->fitToViewScale()) : imaging::Image();
        },
        editor.displayColorSpace(),
        [weakStill](const ui::Image& rendered) {
            auto still = weakStill.lock();
            if (still && still->superview() && !rendered.isNull()) still->setImage(rendered);
        });
    still->setContentMode(ui::ContentMode::ScaleAspectFit);
    const base::Point offset = editor.scrollView_->frame().origin;
    still->setFrame({{cropOnScreen.origin.x + offset.x, cropOnScreen.origin.y + offset.y}, cropOnScreen.size});
    still->setBackgroundColor(editor.glkFilteredImageView_->backgroundColor());
    editor.view()->insertSubviewAbove(still, editor.scrollView_);
    editor.imageViewForLayoutAnimation_ = still;
    panel->deactivateOverlayViewAnimated(true);
    editor.modePickerViewController()->updateActiveStates();
    editor.updateButtonStates();
    ui::View::animate(
        kPanelAnimation,
        [weak] {
            if (auto self = weak.lock()) self->scrollView_->setAlpha(0);
        },
        [weak, panel, still](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->scrollView_->setHidden(true);
            self->scrollView_->setAlpha(1);
            self->glkFilteredImageView_->setNeedsDisplay();
            // Where the image stands once the tool's handle margin is gone.
            const double margin = GeometryViewController::handleRadius();
            const base::Rect target = self->imageViewFrameForCurrentState().insetBy(-margin, -margin);
            ui::View::animate(
                kPanelAnimation, [still, target] { still->setFrame(target); },
                [weak, panel, still](bool) {
                    auto self = weak.lock();
                    if (!self) return;
                    if (self->imageViewForLayoutAnimation_ == still) {
                        self->hideImageViewForLayoutAnimation();
                    } else {
                        still->removeFromSuperview();
                        self->scrollView_->setHidden(false);
                    }
                    self->exitModalStateFromViewController(panel, false, kFullScreenDirection);
                    self->modePickerViewController()->updateActiveStates();
                    self->updateButtonStates();
                });
        });
}

// The editor's pipeline and the settings kept at the opening come back; with a tool, its geometry then
// replaces the document's, the stickers moving with it.
void ZOVEditToolSteps::restoreGeometryDocument(ZOVEditViewController& editor, GeometryViewController* tool) {
    editor.restoreEditorPipeline(false);
    auto& config = editor.config();
    config->setFilterSettings(editor.savedFilterSettings_);
    if (tool) {
        FilterConfigurationSet next;
        tool->values().writeToDocument(next);
        const base::Size baseSize = editor.currentPhoto_.extent().size;
        config->transformStickerDefinitionsWithGeometry(next.filterConfigurationNamed("Geometry"),
                                                        baseSize.width, baseSize.height);
        config->setFilterConfiguration(next.filterConfigurationNamed("Geometry"));
    }
    editor.modePickerViewController()->setFilterConfiguration(nullptr);
    editor.modePickerViewController()->setFilterConfiguration(config);
    if (auto geometry = config->filterConfigurationNamed("Geometry"); geometry && !geometry->isDefault())
        editor.filterManager()->imageGeometryChanged();
    editor.filterManager()->updateOverlayImage();
    editor.glkFilteredImageView_->inputImageDidChange();
}

// The effect's settings come from the tool's document before the editor's pipeline returns. Apply is
// one undo step holding the base image: the edits so far are rendered into the base image (when there
// are any), then the effect on top of them; Cancel leaves the editor's document as it was.
void ZOVEditToolSteps::closeEffects(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                    ZOVEditModalViewController& controller, bool applyChanges) {
    auto panel = panelOf(controller);
    auto manager = editor.filterManager();
    const FilterSettings effect = manager->config().filterSettings();
    editor.restoreEditorPipeline(false);
    manager->setMaskingCachingEnabled(false);
    editor.glkFilteredImageView_->inputImageDidChange();
    track(ZOVEditFullScreenTools::analyticsLabel(Tool::Effects, applyChanges));
    if (!applyChanges) {
        manager->startLightingPreprocessingUsingSourceImage(editor.currentPhoto_, nullptr);
        manager->updateOverlayImage();
        editor.glkFilteredImageView_->setNeedsDisplay();
        editor.exitModalStateFromViewController(panel, true, kFullScreenDirection);
        editor.modePickerViewController()->updateActiveStates();
        editor.updateButtonStates();
        return;
    }
    // Rendering the effect into the photo takes seconds on a large one: the renders run on a worker
    // under the progress HUD, which takes the clicks meant for Apply meanwhile (they would land on Save
    // after the panel closed); the panel goes once the base image is replaced.
    applyEffect(editor, ui::ProgressWork::begin(editor.view()), effect, row.undoName ? row.undoName : "",
                panel);
}

// Two stages when the document has edits (they go into the base image first), else one: each graph is
// built on the main queue and rendered on the worker, the base image replaced on the main queue.
void ZOVEditToolSteps::applyEffect(ZOVEditViewController& editor,
                                   const std::shared_ptr<ui::ProgressWork>& progress,
                                   const FilterSettings& effect, const std::string& undoName,
                                   const std::shared_ptr<ZOVEditModalViewController>& panel) {
    auto config = editor.config();
    ZOVEditUndoHistory::forEditor(editor).addUndoStep(base::localized(undoName), config->filterSettings(),
                                                      true);
    auto weak = editor.weakSelf();
    auto finish = [weak, panel, progress](bool applied) {
        auto self = weak.lock();
        if (!self) return;
        if (applied) {
            self->resetAllParametersToDefaults();
            self->filterManager()->updateOverlayImage();
            self->glkFilteredImageView_->setNeedsDisplay();
        } else {
            self->showHUDMessage(base::localized("The adjustments could not be applied."));
        }
        self->exitModalStateFromViewController(panel, true, kFullScreenDirection);
        self->modePickerViewController()->updateActiveStates();
        self->updateButtonStates();
        progress->end();
    };
    auto applyTheEffect = [weak, progress, effect, finish] {
        auto self = weak.lock();
        if (!self) return;
        auto config = self->config();
        config->resetToDefaults();
        config->applySettings(effect);
        self->filterManager()->imageGeometryChanged();
        self->replaceBaseImageOnWorker(
            *progress, self->outputImageAtScale(1), [weak, effect, finish](bool replaced) {
                if (auto self = weak.lock(); self && replaced)
                    self->imageAdjustments_ =
                        self->imageAdjustments_.adjustmentsAfterApplyingFilterSettings(effect);
                finish(replaced);
            });
    };
    if (config->allPararametersAreDefaults()) {
        applyTheEffect();
        return;
    }
    // The edits so far: their graph once the tone maps and a RAW's develop it needs are made on workers.
    const FilterSettings edits = config->filterSettings();
    editor.produceFilteredImageAtFullResolution(
        false, {}, [weak, progress, edits, applyTheEffect, finish](imaging::Image output) {
            auto self = weak.lock();
            if (!self || progress->ended()) return;
            if (!output) {
                finish(false);
                return;
            }
            self->replaceBaseImageOnWorker(
                *progress, output, [weak, edits, applyTheEffect, finish](bool replaced) {
                    auto self = weak.lock();
                    if (!self) return;
                    if (!replaced) {
                        finish(false);
                        return;
                    }
                    self->imageAdjustments_ =
                        self->imageAdjustments_.adjustmentsAfterApplyingFilterSettings(edits);
                    applyTheEffect();
                });
        });
}

void ZOVEditToolSteps::applyGradientMask(ZOVEditViewController& editor,
                                         const std::shared_ptr<ui::ProgressWork>& progress,
                                         const std::string& undoName,
                                         const std::shared_ptr<ZOVEditModalViewController>& panel) {
    auto manager = editor.filterManager();
    manager->setInputImage(editor.currentPhoto_);
    editor.glkFilteredImageView_->inputImageDidChange();
    manager->setMaskingCachingEnabled(false);
    // The tune changes before the mask and the mask itself are two undo steps; the mask's step holds
    // the base image from before it.
    editor.registerSettingsUndo(editor.filterSettingsBeforeTune_, base::localized("Adjustments"));
    editor.undoManager_.endUndoGrouping();
    editor.undoManager_.beginUndoGrouping();
    ZOVEditUndoHistory::forEditor(editor).addUndoStep(base::localized(undoName), editor.savedFilterSettings_, true);

    auto config = editor.config();
    auto setAside = std::make_shared<FilterConfigurationSet>();
    for (const char* kept : {"Stickers", "Frame"}) {
        setAside->copyFilterParameterValuesForFilterNamed(kept, *config);
        if (auto filter = config->filterConfigurationNamed(kept)) filter->resetToDefaults();
    }
    const FilterSettings rendered = config->filterSettings();
    // The graph is built here and rendered on the worker; the rest follows with the new base image.
    editor.replaceBaseImageOnWorker(
        *progress, editor.outputImageAtScale(1),
        [weak = editor.weakSelf(), progress, setAside, rendered, panel](bool replaced) {
            auto self = weak.lock();
            if (!self) return;
            auto& editor = *self;
            auto manager = editor.filterManager();
            auto config = editor.config();
            if (replaced) {
                editor.imageAdjustments_ =
                    editor.imageAdjustments_.adjustmentsAfterApplyingFilterSettings(rendered);
                config->resetToDefaults();
                manager->imageGeometryChanged();
            } else {
                // Nothing was replaced: the mask stays a live parameter, and the user is told.
                editor.showHUDMessage(base::localized("The adjustments could not be applied."));
            }
            for (const char* kept : {"Stickers", "Frame"})
                config->copyFilterParameterValuesForFilterNamed(kept, *setAside);
            // The panel goes first, its bar with it, so that tune mode ends on the editor's own bar.
            editor.exitModalStateFromViewController(panel, true, kFullScreenDirection);
            if (editor.inTuneMode_) {
                editor.filterSettingsBeforeTune_ = config->filterSettings();
                editor.exitTuneModeAndApplySettings(false);
            }
            editor.modePickerViewController()->updateActiveStates();
            editor.updateControlsFromCurrentSettingsAnimated(true);
            manager->updateOverlayImage();
            editor.glkFilteredImageView_->setNeedsDisplay();
            progress->end();
        });
}

void ZOVEditToolSteps::closeGradientMask(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                         ZOVEditModalViewController& controller, bool applyChanges) {
    auto panel = panelOf(controller);
    if (applyChanges) {
        // The mask and the adjustments under it are rendered into the base image on a worker under the
        // progress HUD; stickers and frame stay parameters.
        applyGradientMask(editor, ui::ProgressWork::begin(editor.view()), row.undoName ? row.undoName : "",
                          panel);
        return;
    }
    editor.exitModalStateFromViewController(panel, true, kFullScreenDirection);
    auto weak = editor.weakSelf();
    editor.glkFilteredImageView_->performFadeAnimationWithDuration(
        kPanelAnimation,
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->filterManager()->setInputImage(self->currentPhoto_);
            self->glkFilteredImageView_->inputImageDidChange();
            self->filterManager()->setMaskingCachingEnabled(false);
            self->filterManager()->updateOverlayImage();
        },
        nullptr);
    auto picker = editor.modePickerViewController();
    picker->setCurrentMode(editor.previousPickerMode_);
    editor.currentModeDidChangeFromMode(ModePickerModes::None, editor.previousPickerMode_);
}

// Frames: Apply stores the panel's configuration as the document's frame definition, one undo step, unless
// it changes nothing the photo shows, and draws the overlays on a worker under the progress HUD; Cancel
// puts back the settings kept at the opening.
void ZOVEditToolSteps::closeFrames(ZOVEditViewController& editor, const ZOVEditToolRow&,
                                   ZOVEditModalViewController& controller, bool applyChanges) {
    auto* frameTool = dynamic_cast<ZOVFrameViewController*>(&controller);
    std::function<void()> store;
    if (frameTool && frameTool->changesFrame())
        store = [&] {
            if (auto definition = editor.config()->parameterConfigurationNamed("Frame.FrameDefinition"))
                definition->setValue(ParameterValue(base::Value(frameTool->frameConfiguration().propertyList())));
            redrawOverlaysOnWorker(editor);
        };
    closeDecorationTool(editor, controller, Tool::Frames, applyChanges && frameTool, store);
}

// Stickers: Apply stores the panel's sticker definitions, one undo step, and draws the overlays on a
// worker under the progress HUD (the panel goes meanwhile).
void ZOVEditToolSteps::closeStickers(ZOVEditViewController& editor, const ZOVEditToolRow&,
                                     ZOVEditModalViewController& controller, bool applyChanges) {
    auto* stickersTool = dynamic_cast<StickersViewController*>(&controller);
    closeDecorationTool(editor, controller, Tool::Stickers, applyChanges && stickersTool, [&] {
        if (auto definitions = editor.config()->parameterConfigurationNamed("Stickers.StickerDefinitions"))
            definitions->setValue(ParameterValue(base::Value(stickersTool->stickerDefinitions())));
        redrawOverlaysOnWorker(editor);
    });
}

// The editor's pipeline returns; Apply records the undo step and runs `apply`, Cancel puts back the settings
// kept at the opening; then the panel is taken down.
void ZOVEditToolSteps::closeDecorationTool(ZOVEditViewController& editor,
                                           ZOVEditModalViewController& controller, ZOVFullScreenTool tool,
                                           bool applyChanges, const std::function<void()>& apply) {
    auto panel = panelOf(controller);
    // The tool draws what it adds over the photo itself: what the user saw stays until the editor draws it.
    if (applyChanges && apply) coverUntilOverlaysDrawn(editor);
    editor.restoreEditorPipeline(false);
    editor.glkFilteredImageView_->inputImageDidChange();
    track(ZOVEditFullScreenTools::analyticsLabel(tool, applyChanges));
    if (applyChanges && apply) {
        editor.recordToolUndoStep(tool, editor.savedFilterSettings_);
        apply();
    } else {
        editor.config()->setFilterSettings(editor.savedFilterSettings_);
        redrawOverlays(editor);
    }
    editor.exitModalStateFromViewController(panel, true, kFullScreenDirection);
    editor.layoutStillOverride_ = {};
    editor.modePickerViewController()->updateActiveStates();
    editor.updateButtonStates();
}

void ZOVEditToolSteps::coverUntilOverlaysDrawn(ZOVEditViewController& editor) {
    const auto& view = editor.glkFilteredImageView_;
    if (!view || !view->window()) return;
    // What the user sees now: the tool's picture with what the tool draws over it. It is the still the
    // editor's layout moves back to its place, and stays over the view's own picture after that.
    const ui::Image shown = view->snapshotImage();
    editor.layoutStillOverride_ = shown;
    auto still = std::make_shared<ui::ImageView>(shown);
    still->setContentMode(ui::ContentMode::ScaleAspectFit);
    // Opaque as the view is: where the still does not reach once the photo's area has grown, the view's
    // own picture (the photo without them) never shows through.
    still->setBackgroundColor(view->backgroundColor().value_or(ui::Color::black()));
    still->setFrame(view->bounds());
    still->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    view->addSubview(still);
    // First looked at once Apply has handed the view the document and the drawing is on its way.
    base::Queue::main().after(kOverlayCoverLook, [weak = editor.weakSelf(), still = std::move(still),
                                                  panel = static_cast<const void*>(editor.currentModeViewController_.get())] {
        lookAtOverlayCover(weak, still, panel);
    });
}

// The view draws nothing while the stickers and frame are drawn ahead: a picture of the document as it
// stands, drawn since, has them. The still goes then, or once the editor has moved on (closed, another tool
// open; `panel` is the closing tool's, compared only).
void ZOVEditToolSteps::lookAtOverlayCover(std::weak_ptr<ZOVEditViewController> weak, std::shared_ptr<ui::View> still,
                                          const void* panel) {
    auto self = weak.lock();
    if (!self || !still->superview()) {
        still->removeFromSuperview();
        return;
    }
    const auto& open = self->currentModeViewController_;
    if (documentDrawn(*self) || (open && open.get() != panel)) {
        still->removeFromSuperview();
        return;
    }
    base::Queue::main().after(kOverlayCoverLook, [weak = std::move(weak), still = std::move(still), panel] {
        lookAtOverlayCover(weak, still, panel);
    });
}

bool ZOVEditToolSteps::documentDrawn(ZOVEditViewController& editor) {
    const auto& imageView = editor.glkFilteredImageView_;
    if (!imageView) return true;
    const auto manager = editor.filterManager();
    return (!manager || !manager->overlayImagePending()) && !imageView->lastRenderedImage().isNull() &&
           !imageView->backgroundFilterDue() && imageView->drawnState() == imageView->currentState();
}

void ZOVEditToolSteps::redrawOverlays(ZOVEditViewController& editor) {
    editor.filterManager()->updateOverlayImage();
    editor.glkFilteredImageView_->filterParametersDidChange();
    editor.glkFilteredImageView_->setNeedsDisplay();
}

// The drawing of a full-size frame or of many stickers takes seconds: it is made on a worker, and the
// editor takes it, already made, on the main queue.
void ZOVEditToolSteps::redrawOverlaysOnWorker(ZOVEditViewController& editor) {
    ui::runShowingProgressOnWorker(
        editor.view(), [weak = editor.weakSelf(), drawing = editor.filterManager()->overlayImageDrawing()] {
            if (drawing) drawing();
            return ui::ProgressWork::MainPart([weak] {
                if (auto self = weak.lock()) redrawOverlays(*self);
            });
        });
}
