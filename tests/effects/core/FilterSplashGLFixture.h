// A surfaceless GL context with the program registry on it, and the helpers the mask tests share:
// pictures and masks from pixel tables, and mask values read back from the texture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "effects/core/FilterSplashDocumentModel.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/GLProgramManager.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Parameter.h"

class FilterSplashGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        glContext = gl::Context::create();
        ASSERT_TRUE(glContext);
        ASSERT_TRUE(glContext->makeCurrent());
        GLProgramManager::reset();
        GLProgramManager::setContext(glContext);
        imaging::ContextOptions options;
        options.workingColorSpace = imaging::ColorSpace::SRGB;
        context = imaging::Context::create(options, glContext);
        ASSERT_TRUE(context);
    }
    void TearDown() override {
        context.reset();
        GLProgramManager::reset();
        gl::Context::clearCurrent();
    }

    // A texture-backed sRGB picture whose pixel (x, y) (origin at the bottom left) is colour(x, y).
    imaging::Image picture(int width, int height,
                           const std::function<std::array<float, 4>(int, int)>& colour) {
        auto bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap.setPixel(x, height - 1 - y, colour(x, y));
        return CIImageFromGLTexture::initTextureBackedFromImage(imaging::Image::fromBitmap(bitmap), *context,
                                                                imaging::ColorSpace::SRGB, GL_RGBA);
    }
    imaging::Image uniformPicture(int width, int height, std::array<float, 4> colour) {
        return picture(width, height, [colour](int, int) { return colour; });
    }
    // A grey picture whose value at (x, y) is value(x, y) / 255, for masks.
    imaging::Image greyPicture(int width, int height, const std::function<int(int, int)>& value) {
        return picture(width, height, [&](int x, int y) {
            const float v = float(value(x, y)) / 255;
            return std::array<float, 4>{v, v, v, 1};
        });
    }

    // A document over a base of that size (no fitting: the base's own size, so the mask is that size).
    std::shared_ptr<FilterSplashDocumentModel> documentOfSize(int width, int height) {
        auto document = std::make_shared<FilterSplashDocumentModel>();
        document->setBaseImageCIImage(uniformPicture(width, height, {0.2f, 0.4f, 0.6f, 1}));
        document->setFilteredImageCIImage(uniformPicture(width, height, {0.9f, 0.1f, 0.1f, 1}));
        return document;
    }

    // The mask's values, row 0 at the bottom.
    struct MaskValues {
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint8_t> bytes;
        int at(int x, int y) const {
            return bytes[MaskInfo::rowBytesForWidth(width) * std::size_t(y) + std::size_t(x)];
        }
    };
    static MaskValues maskValues(const FilterSplashDocumentModel& document) {
        MaskValues values;
        if (!document.maskTexture()) return values;
        auto info = FilterSplashDocumentModel::maskInfoForTexture(*document.maskTexture());
        if (!info) return values;
        values.width = info->width();
        values.height = info->height();
        values.bytes = info->pixelData().value_or(MaskInfo::Bytes{});
        return values;
    }

    std::shared_ptr<gl::Context> glContext;
    std::shared_ptr<imaging::Context> context;
};
