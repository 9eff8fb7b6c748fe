// UI images through pixel buffers, image graphs and GL textures: byte order and row order.
#include <gtest/gtest.h>

#include <QImage>

#include "engine/core/CIImageOrientation.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/GLTexture.h"
#include "engine/core/UIImageGLTexture.h"
#include "engine/core/UIImagePixelData.h"
#include "platform/gl/Context.h"

namespace {

// 3 x 2 opaque picture; the top-left pixel is red, the bottom-right blue.
ui::Image smallPicture(ui::ImageOrientation orientation = ui::ImageOrientation::Up) {
    QImage image(3, 2, QImage::Format_RGBA8888);
    // Green everywhere except two opposite corners, so a changed row order shows: flipped top to
    // bottom, red moves from (0, 0) to (0, 1) and blue from (2, 1) to (2, 0).
    image.fill(QColor(0, 255, 0));
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(2, 1, QColor(0, 0, 255));
    // The orientation is handed over beside the pixels, not applied to them: the QImage stays 3 x
    // 2 even for Right.
    return ui::Image(image, 1, orientation);
}

}  // namespace

TEST(UIImageBridge, PixelBuffersAreRGBATopRowFirst) {
    const auto bytes = UIImagePixelData::pixelBGRAData(smallPicture());
    ASSERT_TRUE(bytes);
    // 3 x 2 pixels of 4 bytes make 24, so the rows carry no padding.
    ASSERT_EQ(bytes->size(), 24u);
    // Red comes first in memory, whatever the method's name says; in B, G, R, A order this pixel
    // would read 0, 0, 255, 255.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 4)),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    UIImagePixelData::Bytes red, green, blue;
    ASSERT_TRUE(UIImagePixelData::pixelRedData(smallPicture(), red, green, blue));
    // One byte per pixel, row after row: the pixel at (x, y) sits at y * 3 + x, so red is entry 0
    // and the blue corner (2, 1) is entry 5.
    EXPECT_EQ(red, (UIImagePixelData::Bytes{255, 0, 0, 0, 0, 0}));
    EXPECT_EQ(blue, (UIImagePixelData::Bytes{0, 0, 0, 0, 0, 255}));
    EXPECT_FALSE(UIImagePixelData::pixelRedData(ui::Image(), red, green, blue));
    const ui::Image back = UIImagePixelData::imageWithBGRAData(bytes->data(), 3, 2, 2.0,
                                                               ui::ImageOrientation::Left, std::nullopt);
    // Scale and orientation leave the stored pixels alone: despite Left, red is still at (0, 0).
    EXPECT_EQ(back.scale(), 2.0);
    EXPECT_EQ(back.qimage().pixelColor(0, 0), QColor(255, 0, 0));
}

TEST(UIImageBridge, ImagesFromUIImagesAndBack) {
    const imaging::Image upright = CIImageOrientation::imageWithUIImage(smallPicture());
    EXPECT_EQ(upright.extent(), base::Rect(0, 0, 3, 2));
    const imaging::Image turned =
        CIImageOrientation::imageWithUIImage(smallPicture(ui::ImageOrientation::Right));
    // Right is a quarter turn, so the extent swaps from 3 x 2 to 2 x 3.
    EXPECT_EQ(turned.extent(), base::Rect(0, 0, 2, 3));
    // Made from a bitmap: handed back without a render.
    auto same = CIImageUtil::UIImage(upright);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->qimage().pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(same->qimage().pixelColor(2, 1), QColor(0, 0, 255));
}

TEST(UIImageBridge, TexturesFromUIImagesReadBackUpright) {
    auto context = gl::Context::create();
    // The texture upload, the reads and the final delete below need this context current on the
    // thread.
    ASSERT_TRUE(context && context->makeCurrent());
    auto texture = GLTexture::textureFromUIImageRGBA(smallPicture());
    ASSERT_TRUE(texture);
    auto back = texture->uiImageWithColorSpace(imaging::ColorSpace::None);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->qimage().pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(back->qimage().pixelColor(2, 1), QColor(0, 0, 255));
    // The GL-order read shows texture row 0 (the bottom row) first: upside down.
    const ui::Image raw = UIImageGLTexture::imageWithGLTexture(texture->glName(), 3, 2);
    // With two rows, the picture's top row lands at y = 1, which is where the red corner is
    // expected.
    EXPECT_EQ(raw.qimage().pixelColor(0, 1).red(), 255);
    // The grey read of an RGBA texture reverses the rows: upright again.
    const ui::Image grey = UIImageGLTexture::grayscaleImageWithGLTexture(texture->glName(), 3, 2, GL_RGBA);
    // The red corner must come out as full white; weighted by qGray's own factors, pure red would
    // give 87.
    EXPECT_EQ(qGray(grey.qimage().pixel(0, 0)), 255);
    EXPECT_TRUE(UIImageGLTexture::grayscaleImageWithGLTexture(0, 3, 2, GL_RGBA).isNull());
    const GLuint owned = UIImageGLTexture::glTexture(smallPicture());
    EXPECT_NE(owned, 0u);
    // The returned name is a plain GL texture that the test deletes itself, before clearCurrent,
    // because glDeleteTextures acts on the current context.
    glDeleteTextures(1, &owned);
    gl::Context::clearCurrent();
}
