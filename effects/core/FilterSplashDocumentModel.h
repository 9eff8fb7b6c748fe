// FilterSplashDocumentModel: the document of a brush-masking task — a base picture, a filtered picture and
// the mask between them, kept as a GL texture that strokes draw into; the whole-mask operations, the
// merged result, and the mask's undo history. Main thread, with a context of the application's share
// group current for every operation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "effects/core/MaskInfo.h"
#include "effects/core/MaskUndoManager.h"
#include "engine/core/GLTexture.h"
#include "platform/base/Geometry.h"
#include "platform/gl/GL.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/ui/Image.h"

class FilterSplashDocumentModel {
public:
    // The longest side a mask may have, and the box the pictures are fitted into.
    static constexpr double kMaximumMaskSide = 2048;
    static constexpr double kMaximumImageSide = 4096;

    FilterSplashDocumentModel();
    FilterSplashDocumentModel(const FilterSplashDocumentModel&) = delete;
    FilterSplashDocumentModel& operator=(const FilterSplashDocumentModel&) = delete;

    MaskUndoManager& undoManager() { return undoManager_; }
    const MaskUndoManager& undoManager() const { return undoManager_; }

    // Fits both pictures into 4096 x 4096 (up or down) and keeps them rendered in textures. The mask is
    // not touched.
    void setBaseImageCIImage(const imaging::Image& baseImage, const imaging::Image& filteredImage,
                             const imaging::Context& context);
    const imaging::Image& baseImageCIImage() const { return baseImage_; }
    void setBaseImageCIImage(const imaging::Image& image) { baseImage_ = image; }
    const imaging::Image& filteredImageCIImage() const { return filteredImage_; }
    void setFilteredImageCIImage(const imaging::Image& image) { filteredImage_ = image; }
    // The texture behind the base picture; null when it is not texture-backed.
    std::shared_ptr<GLTexture> baseImageTexture() const;

    const std::shared_ptr<GLTexture>& maskTexture() const { return maskTexture_; }
    void setMaskTexture(std::shared_ptr<GLTexture> texture) { maskTexture_ = std::move(texture); }

    // GL_MAX_TEXTURE_SIZE of the current context.
    static std::uint32_t maxTextureSize();
    // GL_R8 on OpenGL ES 3, GL_RED_EXT with GL_EXT_texture_rg, else GL_RGBA (value in red, green and blue).
    static GLenum maskInternalTextureFormat();
    // The base texture's size scaled down to fit min(maxTextureSize, 2048) on each side (never up).
    base::Size optimalMaskSizeForBaseImage() const;

    // A new mask of the optimal size filled with v (0 to 1).
    void createMaskWithConstantValue(double value);
    // The mask as it is, stretched to the optimal size for the base picture (after the pictures changed
    // size, so that what was painted on the smaller mask stays where it was); nothing without a mask or
    // when it has that size already.
    void fitMaskToBaseImage();
    // A new mask rendered from the image over its extent.
    void setMaskImageCIImage(const imaging::Image& image, const imaging::Context& context);
    // The mask as an alpha mask (white with alpha m; a four-channel mask as it is); null without a mask.
    imaging::Image maskCIImage() const;
    // The same, the mask's pixels first moved by `placement` (from mask pixels): drawn where it lands, the
    // mask is read there alone, at the resolution it is shown.
    imaging::Image maskCIImage(const base::AffineTransform& placement) const;

    // The whole-mask operations. Invert and feather do nothing without a mask; the gradients make a mask
    // of 0 first and take its size.
    void invertMask();
    void createCircularGradientMask();
    void createHorizontalGradientMask();
    void createVerticalGradientMask();
    // A Gaussian blur of radius amount x sqrt(W x H) mask pixels.
    void featherMaskByAmount(double amount);

    // filtered x m + base x (1 - m) (the roles swapped when invertMaskWhenMerging), the mask stretched over
    // the base; null without both pictures and a mask.
    imaging::Image mergedOutputCIImage() const;
    // The same with the pictures (and the mask stretched over them) first moved by `placement` (from the
    // base picture's pixels, its origin included): a view drawing it reads only the pixels it shows, at
    // its own resolution, however large the document.
    imaging::Image mergedOutputCIImage(const base::AffineTransform& placement) const;
    // `image` moved by `placement`; a texture's colour match is made after the move, at the pixels it
    // lands on (before it, a picture drawn reduced would be matched whole first).
    static imaging::Image placedImage(const imaging::Image& image, const base::AffineTransform& placement);
    std::optional<ui::Image> mergedOutputUIImage() const;
    bool invertMaskWhenMerging() const { return invertMaskWhenMerging_; }
    void setInvertMaskWhenMerging(bool invert) { invertMaskWhenMerging_ = invert; }

    imaging::ColorSpace maskColorSpace() const { return imaging::ColorSpace::SRGB; }

    // Snapshots and history, on the mask texture (the painting view's undo road).
    // A snapshot of a texture's mask values (the red channel); null without a current context.
    static std::shared_ptr<MaskInfo> maskInfoForTexture(const GLTexture& texture);
    // Puts a snapshot's values into the mask. A snapshot of another size than the mask (a mask operation
    // changed the size in between) replaces the mask with a texture of the snapshot's size. False (the
    // mask unchanged) for a null or undecodable snapshot, or without a mask.
    bool setMaskWithMaskInfo(const MaskInfo& maskInfo);
    // A new mask texture holding a snapshot, of the format and colour space of `like`; null (logged) when
    // the snapshot does not decode or the texture cannot be made. Any context of the group current.
    static std::shared_ptr<GLTexture> textureWithMaskInfo(const MaskInfo& maskInfo, const GLTexture& like);
    // Records the current mask for undo (before a mask operation); nothing without a mask.
    void pushCurrentMask();
    // Records a saved copy of the mask (taken when a stroke began) once the stroke has ended.
    void pushMaskForUndo(const GLTexture& savedMask);
    // Exchanges the current mask for the top of the undo (redo) stack; false when there is nothing to
    // undo (redo) or no mask.
    bool undoMask();
    bool redoMask();

private:
    // A rendering context on the current GL context that computes in the mask's colour space.
    std::shared_ptr<imaging::Context> maskRenderingContext() const;
    void replaceMaskWithImage(const imaging::Image& image, const imaging::Context& context);
    void createGradientMask(int gradientType, double radius, std::optional<double> angle);

    MaskUndoManager undoManager_;
    imaging::Image baseImage_;
    imaging::Image filteredImage_;
    std::shared_ptr<GLTexture> maskTexture_;
    bool invertMaskWhenMerging_ = false;
    bool wideColorDisplay_ = false;
};
