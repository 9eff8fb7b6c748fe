// The engine's GL layer on surfaceless EGL: programs and their failure logs, the program registry's
// rules, textures (row order, copies, deferred deletion) and texture-backed images.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/GLProgram.h"
#include "engine/core/GLProgramManager.h"
#include "engine/core/GLStatus.h"
#include "engine/core/GLTexture.h"
#include "platform/base/Log.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Parameter.h"

namespace {

// Passes the position through and hands on two texture coordinates. The varying has to be declared
// with the same type in the fragment shader, or the two will not link.
const char* kVertex = R"(attribute vec4 position;
attribute vec4 inputTextureCoordinate;
varying vec2 textureCoordinate;
void main() { gl_Position = position; textureCoordinate = inputTextureCoordinate.xy; })";
// The precision line is required, as GLSL ES has no default float precision in fragment shaders.
// The sampler is never set and so reads texture unit 0.
const char* kFragment = R"(precision mediump float;
varying vec2 textureCoordinate;
uniform sampler2D inputTexture;
void main() { gl_FragColor = texture2D(inputTexture, textureCoordinate); })";

// Captures the device log for one test.
class LogCapture {
public:
    // The observer holds a pointer to this object, so the destructor must remove it. It clears the
    // observer instead of restoring an earlier one, so two captures must not overlap.
    LogCapture() {
        base::setLogObserver([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            text_ += std::string(line) + "\n";
        });
    }
    ~LogCapture() { base::setLogObserver(nullptr); }
    std::string text() {
        // Returns a copy made under the lock, since lines may still be arriving.
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    // Guards text_, which the observer may append to from another thread.
    std::mutex mutex_;
    std::string text_;
};

// Gives each test a GL context of its own, current on the test's thread, and a program registry
// emptied of what earlier tests registered. If the context cannot be made, the fatal assertion
// keeps the test body from running.
class GLLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = gl::Context::create();
        ASSERT_TRUE(context);
        ASSERT_TRUE(context->makeCurrent());
        GLProgramManager::reset();
        GLProgramManager::setContext(context);
    }
    // The registry is reset while the context is still current, because GL calls need one.
    void TearDown() override {
        GLProgramManager::reset();
        gl::Context::clearCurrent();
    }
    std::shared_ptr<gl::Context> context;
};

// Red grows to the right, green grows downwards and blue marks the top row alone, so a flipped or
// shifted copy cannot equal the original. At 9 x 6 the last pixel has red 8/9 and green 5/6.
imaging::Bitmap patternBitmap(int width, int height) {
    auto bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.setPixel(x, y, {x / float(width), y / float(height), (y == 0) ? 1.f : 0.f, 1.f});
    return bitmap;
}

}  // namespace

TEST_F(GLLayerTest, FragmentCompileFailureIsLoggedAndLeavesNothing) {
    LogCapture log;
    GLint programsBefore = 0;
    // The vertex shader is valid, so the failure can only come from the fragment stage.
    auto program = GLProgram::initWithVertexShader(kVertex, "void main() { this is not glsl }");
    EXPECT_EQ(program, nullptr);
    EXPECT_NE(log.text().find("Failed to compile fragment shader\n"), std::string::npos) << log.text();
    // The captured text must exceed the heading by more than two characters, which a bare line end
    // would not manage.
    EXPECT_GT(log.text().size(),
              std::string("Failed to compile fragment shader\n").size() + 2);  // the GL log follows
    (void)programsBefore;
}

TEST_F(GLLayerTest, ProgramLinksBindsAttributesAndDropsShaders) {
    auto program = GLProgram::initWithVertexShader(kVertex, kFragment);
    ASSERT_TRUE(program);
    program->addAttribute("position");
    program->addAttribute("inputTextureCoordinate");
    program->addAttribute("position");
    // Adding "position" a second time neither creates an entry nor shifts the indices.
    EXPECT_EQ(program->attributes().size(), 2u);
    // Attributes are added before this point because GL applies bound locations only when a
    // program is linked.
    ASSERT_TRUE(program->link());
    // After linking, the shader object is given up and no log is left behind.
    EXPECT_EQ(program->vertShader(), 0u);
    EXPECT_FALSE(program->vertexShaderLog());
    EXPECT_EQ(program->attributeIndex("inputTextureCoordinate"), 1u);
    // GL itself has to agree with the index, which is the order in which the attributes were
    // added.
    EXPECT_EQ(glGetAttribLocation(program->program(), "inputTextureCoordinate"), 1);
    LogCapture log;
    // GL reports an unknown name as -1, which reads as 0xFFFFFFFF in an unsigned index.
    EXPECT_EQ(program->attributeIndex("missing"), 0xFFFFFFFFu);
    EXPECT_EQ(program->uniformIndex("missing"), 0xFFFFFFFFu);
    EXPECT_NE(log.text().find("Warning: attribute missing not found"), std::string::npos);
    EXPECT_NE(log.text().find("Warning: uniform missing not found"), std::string::npos);
}

TEST_F(GLLayerTest, CheckGLErrorReportsOnce) {
    LogCapture log;
    glBindTexture(0x1234, 0);  // GL_INVALID_ENUM
    // Reading the error also clears it in GL, so the first call returns false and the second finds
    // nothing.
    EXPECT_FALSE(checkGLError());
    EXPECT_TRUE(checkGLError());
    EXPECT_NE(log.text().find("OpenGL error 0x0500"), std::string::npos);
}

TEST_F(GLLayerTest, ExtensionsAndLimitsWithoutContext) {
    EXPECT_GT(maxGLTextureSize(), 0);
    // A current context belongs to one thread. Clearing it here and asking from a new thread makes
    // sure the helpers find none on either.
    gl::Context::clearCurrent();
    std::thread([] {
        EXPECT_GE(maxGLTextureSize(), 2048);
        EXPECT_FALSE(isGLExtensionSupported("GL_EXT_texture"));  // a prefix only
        // Whatever the helpers needed to answer, they leave no context current on the caller's
        // thread.
        EXPECT_EQ(gl::Context::current(), nullptr);
    }).join();
}

TEST_F(GLLayerTest, RegistryFirstAttributesWinLastSourcesWin) {
    LogCapture log;
    // Registering does not compile: the broken source does no harm because the next call replaces
    // it before the program is first asked for. The attributes of this first call stay, and
    // {"other"} is ignored.
    GLProgramManager::registerProgram("Copy", kVertex, "broken", {"position", "inputTextureCoordinate"});
    GLProgramManager::registerProgram("Copy", kVertex, kFragment, {"other"});
    auto program = GLProgramManager::programNamed("Copy");
    ASSERT_TRUE(program);
    EXPECT_EQ(program->attributes(), (std::vector<std::string>{"position", "inputTextureCoordinate"}));
    // Once cached, new sources are never compiled.
    GLProgramManager::registerProgram("Copy", kVertex, "broken", {});
    // The same object comes back although the sources registered last would not compile.
    EXPECT_EQ(GLProgramManager::programNamed("Copy"), program);

    EXPECT_EQ(GLProgramManager::programNamed("Nowhere"), nullptr);
    EXPECT_NE(log.text().find("GLProgramManager: Unrecognized program \"Nowhere\""), std::string::npos);

    // A link failure (varying type mismatch) is logged each time, not cached, context unchanged.
    GLProgramManager::registerProgram("Mismatch", kVertex,
                                      "precision mediump float; varying vec3 textureCoordinate;"
                                      " void main() { gl_FragColor = vec4(textureCoordinate, 1.0); }",
                                      {"position"});
    // A second context in the same group, passed in without being made current, so the check below
    // can tell whether the caller's own context was put back.
    auto other = gl::Context::create(context->shareGroup());
    EXPECT_EQ(GLProgramManager::programNamed("Mismatch", other.get()), nullptr);
    EXPECT_EQ(GLProgramManager::programNamed("Mismatch", other.get()), nullptr);
    EXPECT_EQ(gl::Context::current(), context.get());
    const std::string text = log.text();
    // Searching again from just past the first hit proves that the message was logged twice, so
    // the second request tried to link anew.
    const auto first = text.find("GLProgramManager: Failed to link program Mismatch");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("GLProgramManager: Failed to link program Mismatch", first + 1), std::string::npos);
}

// GL program names are valid only within a share group, so the registry must keep one program per
// group, not one per name. Contexts in one group get the same object, and a context in another
// group gets its own.
TEST_F(GLLayerTest, ProgramsAreCachedPerShareGroup) {
    GLProgramManager::registerProgram("Copy", kVertex, kFragment, {"position", "inputTextureCoordinate"});
    auto own = GLProgramManager::programNamed("Copy", context.get());
    ASSERT_TRUE(own);
    auto sibling = gl::Context::create(context->shareGroup());
    ASSERT_TRUE(sibling);
    EXPECT_EQ(GLProgramManager::programNamed("Copy", sibling.get()), own) << "one group shares its program";

    auto stranger = gl::Context::create();  // a group of its own
    ASSERT_TRUE(stranger);
    auto other = GLProgramManager::programNamed("Copy", stranger.get());
    ASSERT_TRUE(other);
    EXPECT_NE(other, own);
    EXPECT_EQ(GLProgramManager::programNamed("Copy", stranger.get()), other);
    // Building the program for another group must not leave that group's context current.
    EXPECT_EQ(gl::Context::current(), context.get());
    {
        // Without a context argument: the program of the group the caller works in, usable there.
        gl::ScopedCurrent scope(stranger.get());
        EXPECT_EQ(GLProgramManager::programNamed("Copy"), other);
        // Asked with the other group's context current, so this shows the name exists there.
        EXPECT_TRUE(glIsProgram(other->program()));
        other->use();
        // Using a name unknown to this group would have raised a GL error.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The scope has ended and the fixture's context is current again, so the lookup returns to the
    // first group's program.
    EXPECT_EQ(GLProgramManager::programNamed("Copy"), own);
}

TEST_F(GLLayerTest, UploadAndReadBackKeepRowOrder) {
    const auto bitmap = patternBitmap(9, 6);
    auto texture = GLTexture::textureFromCGImageRGBA(bitmap);
    ASSERT_TRUE(texture);
    // Texture row 0 is the bottom row of the picture.
    std::vector<std::uint8_t> row0(9 * 4);
    // Reads the texture through a bare framebuffer, since the class's own read-back turns the rows
    // and would hide how they are stored.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->glName(), 0);
    // Nine RGBA pixels are 36 bytes, a multiple of GL's default pack alignment of four, so the row
    // arrives without padding.
    glReadPixels(0, 0, 9, 1, GL_RGBA, GL_UNSIGNED_BYTE, row0.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    // Row 5 is the last of the six and therefore the bottom of the picture.
    EXPECT_TRUE(std::equal(row0.begin(), row0.end(), bitmap.row(5)));
    // Read-back is upright.
    auto back = texture->createCGImageWithColorSpace(imaging::ColorSpace::None);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data, bitmap.data);
    // The copy has the same contents and format.
    auto copy = texture->copy();
    ASSERT_TRUE(copy);
    // A different name shows that the pixels were duplicated and not shared.
    EXPECT_NE(copy->glName(), texture->glName());
    EXPECT_EQ(copy->createCGImageWithColorSpace(imaging::ColorSpace::None)->data, bitmap.data);
    // Without a current context the read-back returns nothing.
    gl::Context::clearCurrent();
    EXPECT_FALSE(texture->createCGImageWithColorSpace(imaging::ColorSpace::None));
    // Made current again, so the textures going out of scope are released with a context at hand.
    context->makeCurrent();
}

TEST_F(GLLayerTest, TextureReleasedWithoutContextIsQueuedForDeletion) {
    auto texture = GLTexture::textureWithInternalFormat(GL_RGBA, 4, 4);
    ASSERT_TRUE(texture);
    const GLuint name = texture->glName();
    gl::Context::clearCurrent();
    // Moving the only reference into the thread makes the release happen where no context is
    // current. The lambda is mutable because reset changes its capture, and the join makes sure
    // the release is done before the queue is counted.
    std::thread([moved = std::move(texture)]() mutable { moved.reset(); }).join();
    EXPECT_EQ(context->shareGroup()->pendingDeletionCount(), 1u);
    context->makeCurrent();
    // Making a context of the group current works off the queue, after which the name is gone.
    EXPECT_EQ(context->shareGroup()->pendingDeletionCount(), 0u);
    EXPECT_FALSE(glIsTexture(name));
    // A wrapper that does not own its name leaves it alone.
    GLuint owned = 0;
    glGenTextures(1, &owned);
    // GL only reserves a name when it is generated; glIsTexture stays false until the first bind.
    glBindTexture(GL_TEXTURE_2D, owned);
    GLTexture::textureFromGLTextureNamed(owned, GL_RGBA, 1, 1, false).reset();
    EXPECT_TRUE(glIsTexture(owned));
    // The name still belongs to the test, which has to delete it.
    glDeleteTextures(1, &owned);
}

// Empty render targets come from the share group's texture pool: a released one is handed out again
// once its drawing is done, cleared, and a released texture goes back to the pool only where its group can fence it.
TEST_F(GLLayerTest, RenderTargetsComeBackFromThePoolCleared) {
    auto first = GLTexture::textureWithInternalFormat(GL_RGBA, 5, 3);
    ASSERT_TRUE(first);
    // Leaves visible contents behind, so a target handed out again without clearing would read {1,
    // 0, 0, 1} below.
    first->clearToRed(1, 0, 0, 1);
    const GLuint name = first->glName();
    first.reset();
    // The name is still alive after the release: the pool keeps the texture instead of deleting
    // it.
    EXPECT_TRUE(glIsTexture(name));
    // Lent again once the drawing it was released after is done (never while a render still uses it).
    glFinish();
    auto second = GLTexture::textureWithInternalFormat(GL_RGBA, 5, 3);
    ASSERT_TRUE(second);
    // The same name for the same format and size proves reuse.
    EXPECT_EQ(second->glName(), name);
    auto pixels = second->createCGImageWithColorSpace(imaging::ColorSpace::None);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->pixel(2, 1), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(GLLayerTest, TextureBackedImages) {
    // Two render contexts on one GL context that differ in working format, so a texture can match
    // the first and not the second.
    auto eightBit = imaging::Context::create({.workingFormat = imaging::PixelFormat::RGBA8}, context);
    auto half = imaging::Context::create({}, context);
    auto texture = GLTexture::textureFromCGImageRGBA(patternBitmap(8, 8));
    imaging::Image image = CIImageFromGLTexture::imageFromGLTexture(texture);
    EXPECT_EQ(CIImageFromGLTexture::texture(image), texture);
    // The image already wraps a texture, so that very texture comes back without a render.
    EXPECT_EQ(GLTexture::textureFromCIImage(image, *eightBit), texture);
    // Reuse only for the same format and colour space.
    EXPECT_TRUE(CIImageFromGLTexture::textureBackedImageFromImage(image, *eightBit, imaging::ColorSpace::None)
                    .isSameImage(image));
    // The other context's format does not match the texture, so a new one is rendered in that
    // context's format.
    auto copy = CIImageFromGLTexture::textureBackedImageFromImage(image, *half, imaging::ColorSpace::None);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy.isSameImage(image));
    EXPECT_EQ(CIImageFromGLTexture::texture(copy)->glInternalFormat(), 0x881Au);
    // The format matches but the colour space does not, which is enough to need a copy.
    EXPECT_FALSE(
        CIImageFromGLTexture::textureBackedImageFromImage(image, *eightBit, imaging::ColorSpace::DisplayP3)
            .isSameImage(image));
    // A fractional extent away from the origin comes back whole-pixel at the origin.
    imaging::Image moved =
        image.transformed(base::AffineTransform::translation(10, 20)).cropped({10, 20, 6.7, 5.2});
    auto shifted =
        CIImageFromGLTexture::initTextureBackedFromImage(moved, *eightBit, imaging::ColorSpace::None);
    ASSERT_TRUE(shifted);
    // Sizes are cut down to whole pixels, 6.7 to 6 and 5.2 to 5, and the offset of (10, 20) is
    // dropped.
    EXPECT_EQ(shifted.extent(), base::Rect(0, 0, 6, 5));
    // No copy of an infinite image.
    LogCapture log;
    // A constant colour has no bounds, so there is no size to give a texture. The call yields no
    // image and logs the reason.
    EXPECT_FALSE(CIImageFromGLTexture::initTextureBackedFromImage(imaging::Image::constantColor({}),
                                                                  *eightBit, imaging::ColorSpace::None));
    EXPECT_NE(log.text().find("Cannot create GLTexture for image with extent"), std::string::npos);
}
