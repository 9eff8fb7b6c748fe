// ZOVFrameTemplate: one frame of a frame pack: its images and numbers, read lazily from its folder, its
// geometry for a photo size, and its drawing around a framed picture.
#pragma once

#include "decorations/core/FrameDrawingMetrics.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZOVFrameTemplate;
using ZOVFrameTemplatePtr = std::shared_ptr<ZOVFrameTemplate>;

class ZOVFrameTemplate {
public:
    // The template in that folder; none when the location is not a folder. Its frame images are read later.
    static ZOVFrameTemplatePtr templateWithURL(const std::string& folder);
    // A new empty frame: name "", shown as "No Frame", already loaded, with no images and no mat.
    static ZOVFrameTemplatePtr templateForEmptyFrame();

    const std::string& url() const { return url_; }
    const std::string& name() const { return name_; }
    const std::string& displayName() const { return displayName_; }
    const ui::Image& thumbnailImage() const { return thumbnailImage_; }
    bool isLoaded() const { return isLoaded_; }

    // One image of the template folder by base name ("side", "corner2"); null when missing.
    ui::Image imageWithName(const std::string& baseName) const;
    // Reads "frame.plist" and the frame images (once; the geometry and drawing call it).
    void load();

    // Frame images after loading: none when the template has none of that kind.
    const std::optional<std::vector<ui::Image>>& cornerImages() const { return cornerImages_; }
    const ui::Image& sideImage() const { return sideImage_; }
    const std::optional<std::vector<ui::Image>>& sideTiles() const { return sideTiles_; }
    double frameThickness() const { return frameThickness_; }

    // Geometry (loads first).
    double matThickness();
    double frameThicknessForPhotoSize(base::Size photoSize);
    double frameMarginForPhotoSize(base::Size photoSize);
    // Draws the frame band into the context, whose origin is the framed picture's outer top-left corner.
    void drawUsingMetrics(const FrameDrawingMetrics& metrics, ui::GraphicsContext& context);

    // Equal names (templates are identified by name).
    bool operator==(const ZOVFrameTemplate& other) const { return name_ == other.name_; }

private:
    ZOVFrameTemplate() = default;
    bool drawsNoFrame() const { return name_.empty() || name_ == "NoFrame"; }
    void drawMitredSides(const FrameDrawingMetrics& metrics, ui::GraphicsContext& context) const;
    void drawStretchedSides(double t, double W, double H, ui::GraphicsContext& context) const;
    void drawTiledSides(double t, double W, double H, const ui::Image& topLeftCorner,
                        ui::GraphicsContext& context) const;
    void drawCorners(double t, double W, double H, ui::GraphicsContext& context) const;

    std::string url_;
    std::string name_;
    std::string displayName_;
    ui::Image thumbnailImage_;
    bool isLoaded_ = false;
    std::optional<std::vector<ui::Image>> cornerImages_;
    ui::Image sideImage_;
    std::optional<std::vector<ui::Image>> sideTiles_;
    double frameThickness_ = 0;
    double matThickness_ = 0;
};
