#include "platform/ui/Compositor.h"

#include <QPainter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/gl/Fence.h"
#include "platform/ui/GLView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"
#include "platform/ui/VisualEffectView.h"

namespace ui {

namespace {

using base::AffineTransform;

// Drawing may stray this far outside the bounds of a view that does not clip (text descenders,
// thumb shadows); it is kept in the view's layer.
constexpr double kOverdrawMargin = 8;
// A layer larger than this many pixels keeps only the part near the visible area.
constexpr double kLargeLayerPixels = 4096.0 * 4096.0 / 2;
constexpr double kVisibleMargin = 256;
// Images drawn as textures stay cached up to this many bytes (the least recently drawn go first).
constexpr std::size_t kImageCacheBytes = 256u << 20;
// An image view draws its image as a texture unless the image is this much larger than shown
// (then its layer keeps a painted, smoothly reduced copy).
constexpr double kMaxTextureReduction = 2;

// Pictures are kept as Qt's premultiplied ARGB (BGRA bytes), the painter's fastest format, and
// textures take the same bytes: no conversion either way.
constexpr QImage::Format kPixelFormat = QImage::Format_ARGB32_Premultiplied;
constexpr GLenum kGLFormat = GL_BGRA_EXT;

bool axisAligned(const AffineTransform& m) {
    return std::fabs(m.b) < 1e-9 && std::fabs(m.c) < 1e-9 && m.a > 0 && m.d > 0;
}

double scaleOf(const AffineTransform& m) {
    return std::max(1e-3, std::sqrt(std::fabs(m.a * m.d - m.b * m.c)));
}

QTransform qtransform(const AffineTransform& m) {
    return QTransform(m.a, m.b, m.c, m.d, m.tx, m.ty);
}

// Where a local rectangle is painted: its pixel grid, and the transform from local points to it.
// When the rectangle lands on the target axis-aligned, the grid follows the target's pixels (the
// fraction of a pixel where the rectangle starts is kept), so that drawing it back is exact.
struct RasterSpace {
    int width = 0, height = 0;
    double sx = 1, sy = 1;
    base::Point phase;
    base::Rect local;  // the local rect the grid covers
    AffineTransform toRaster;

    static RasterSpace of(const AffineTransform& m, const base::Rect& rect) {
        RasterSpace space;
        if (axisAligned(m)) {
            space.sx = m.a;
            space.sy = m.d;
            base::Point origin = m.apply(rect.origin);
            space.phase = {origin.x - std::floor(origin.x), origin.y - std::floor(origin.y)};
        } else {
            space.sx = space.sy = scaleOf(m);
        }
        double w = std::ceil(rect.width() * space.sx + space.phase.x - 1e-6);
        double h = std::ceil(rect.height() * space.sy + space.phase.y - 1e-6);
        if (!(w > 0 && h > 0) || w > 16384 || h > 16384) return space;
        space.width = static_cast<int>(w);
        space.height = static_cast<int>(h);
        space.local = base::Rect(rect.minX() - space.phase.x / space.sx,
                                 rect.minY() - space.phase.y / space.sy, w / space.sx, h / space.sy);
        space.toRaster = AffineTransform::translation(-rect.minX(), -rect.minY())
                             .concatenating(AffineTransform::scale(space.sx, space.sy))
                             .concatenating(AffineTransform::translation(space.phase.x, space.phase.y));
        return space;
    }
    bool empty() const { return width <= 0 || height <= 0; }
};

struct Texture {
    GLuint name = 0;
    int width = 0, height = 0;
};

// A painted picture of a view kept as a texture, with the local rect it covers.
struct Picture {
    Texture texture;
    base::Rect local;
    double sx = 0, sy = 0;
    bool present = false;
};

// The sizes of the textures the compositor draws (its context only, on the main thread).
std::unordered_map<GLuint, std::pair<int, int>>& textureSizes() {
    static std::unordered_map<GLuint, std::pair<int, int>> sizes;
    return sizes;
}

struct LayerBacking;

// Every view's layer the compositor keeps (main thread only), to hold their textures to a budget.
struct LayerLedger {
    std::mutex mutex;  // guards layers (a view's last owner may let it go on another thread)
    std::unordered_set<LayerBacking*> layers;
};

// Layer textures kept by default, in bytes.
constexpr std::size_t kLayerBudgetBytes = 256u << 20;

std::size_t textureBytes(const Texture& texture) {
    return texture.name ? static_cast<std::size_t>(texture.width) * static_cast<std::size_t>(texture.height) * 4
                        : 0;
}

// What the compositor keeps for one view.
struct LayerBacking {
    std::weak_ptr<gl::ShareGroup> group;
    std::weak_ptr<LayerLedger> ledger;
    std::uint64_t lastShown = 0;  // the last frame in which it lay in its target
    Picture content;  // background, shadow and draw(), clipped as the view clips
    Picture border;
    double borderEdge = 0;  // how far the border's ring reaches in from the picture's edges (points)
    base::Size contentSize{-1, -1};
    base::Rect contentExtent;
    bool limited = false;      // only the part near the visible area is kept
    bool solid = false;        // the background alone, drawn as a coloured rectangle
    bool drawsContent = true;  // whether draw() drew anything the last time
    // The bounds origin the pictures were painted at, and whether they hold what stays put in the
    // view's frame as its bounds scroll (the background, the shadow, the border).
    base::Point paintedOrigin;
    bool paintedFixed = false;
    // The background the picture was painted with (a solid backing draws the one of the moment).
    std::optional<Color> paintedBackground;
    Texture mask;
    std::tuple<int, int, double, unsigned, double, double> maskKey{};
    Texture before;
    qint64 beforeKey = 0;

    std::size_t bytes() const {
        return textureBytes(content.texture) + textureBytes(border.texture) + textureBytes(mask) +
               textureBytes(before);
    }
    // Lets its textures go (the compositor's context current): the view is painted again when drawn.
    void evict() {
        for (Texture* texture : {&content.texture, &border.texture, &mask, &before}) {
            if (texture->name) {
                glDeleteTextures(1, &texture->name);
                textureSizes().erase(texture->name);
            }
            *texture = {};
        }
        content.present = border.present = false;
        content.sx = content.sy = 0;
        contentSize = {-1, -1};
        solid = false;
        maskKey = {};
        beforeKey = 0;
    }

    ~LayerBacking() {
        if (auto kept = ledger.lock()) {
            std::lock_guard lock(kept->mutex);
            kept->layers.erase(this);
        }
        auto shared = group.lock();
        if (!shared) return;
        for (GLuint name : {content.texture.name, border.texture.name, mask.name, before.name})
            if (name) shared->releaseObject(gl::ObjectKind::Texture, name);
    }
};

// A picture that holds the background, shadow or border was painted for the bounds it had then: once
// the bounds scroll, those would move with the content instead of staying in the view's frame.
bool scrolledSincePainted(const LayerBacking& backing, const base::Rect& bounds) {
    return backing.paintedFixed && backing.paintedOrigin != bounds.origin;
}

// A picture painted with the background of its moment is stale once the view shows another (a
// background animating into place, through its last frame).
bool backgroundChangedSincePainted(const View& view, const LayerBacking& backing) {
    return !backing.solid && view.presentationBackgroundColor() != backing.paintedBackground;
}

const char* kVertexShader = R"(
attribute vec2 aPosition;
attribute vec2 aTexCoord;
uniform vec2 uTarget;
uniform float uRowsUp;
varying highp vec2 vTexCoord;
void main() {
    vTexCoord = aTexCoord;
    float y = aPosition.y / uTarget.y * 2.0 - 1.0;
    gl_Position = vec4(aPosition.x / uTarget.x * 2.0 - 1.0, uRowsUp > 0.5 ? -y : y, 0.0, 1.0);
}
)";

// One program a kind of rectangle (a branch per pixel costs a software renderer both sides).
enum ProgramKind { Solid, Textured, Masked, BoxPass, Backdrop, ColorBurn, kProgramKinds };

// The widest box pass drawn (in the pixels it is drawn at: wider blurs are drawn at a reduced size).
constexpr int kMaxBoxRadius = 32;

const char* const kFragmentShaders[kProgramKinds] = {
    R"(
precision mediump float;
uniform vec4 uColor;
uniform float uOpacity;
void main() { gl_FragColor = uColor * uOpacity; }
)",
    R"(
precision mediump float;
varying highp vec2 vTexCoord;
uniform sampler2D uTexture;
uniform float uOpacity;
void main() { gl_FragColor = texture2D(uTexture, vTexCoord) * uOpacity; }
)",
    R"(
precision mediump float;
varying highp vec2 vTexCoord;
uniform sampler2D uTexture;
uniform sampler2D uMask;
uniform float uOpacity;
void main() { gl_FragColor = texture2D(uTexture, vTexCoord) * (texture2D(uMask, vTexCoord).a * uOpacity); }
)",
    // One box pass of a blur along uStep (a texel), as blurImage's: what lies beyond the picture counts
    // as transparent.
    R"(
precision mediump float;
varying highp vec2 vTexCoord;
uniform sampler2D uTexture;
uniform highp vec2 uStep;
uniform int uRadius;
uniform float uOpacity;
void main() {
    highp vec4 sum = vec4(0.0);
    for (int i = 0; i <= 64; ++i) {
        if (i > 2 * uRadius) break;
        highp vec2 t = vTexCoord + uStep * float(i - uRadius);
        if (t.x >= 0.0 && t.x <= 1.0 && t.y >= 0.0 && t.y <= 1.0) sum += texture2D(uTexture, t);
    }
    gl_FragColor = sum / float(2 * uRadius + 1) * uOpacity;
}
)",
    // A blurred backdrop with its saturation raised (as saturateImage does).
    R"(
precision mediump float;
varying highp vec2 vTexCoord;
uniform sampler2D uTexture;
uniform float uSaturation;
uniform float uOpacity;
void main() {
    vec4 c = texture2D(uTexture, vTexCoord);
    float l = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
    gl_FragColor = vec4(clamp(vec3(l) + (c.rgb - vec3(l)) * uSaturation, 0.0, c.a), c.a) * uOpacity;
}
)",
    // A picture laid on what lies behind it (uMask) in colour burn, as the painter does it.
    R"(
precision mediump float;
varying highp vec2 vTexCoord;
uniform sampler2D uTexture;
uniform sampler2D uMask;
uniform float uOpacity;
float burn(float s, float d, float sa, float da) {
    float rest = s * (1.0 - da) + d * (1.0 - sa);
    if (s * da + d * sa < sa * da) return rest;
    if (s <= 0.0) return d * sa + rest;
    return sa * (s * da + d * sa - sa * da) / s + rest;
}
void main() {
    vec4 s = texture2D(uTexture, vTexCoord);
    vec4 d = texture2D(uMask, vTexCoord);
    vec4 r = vec4(burn(s.r, d.r, s.a, d.a), burn(s.g, d.g, s.a, d.a), burn(s.b, d.b, s.a, d.a),
                  s.a + d.a - s.a * d.a);
    gl_FragColor = mix(d, clamp(r, 0.0, 1.0), uOpacity);
}
)"};

GLuint compileShader(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        base::logf("Compositor: shader failed: %s", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void uploadImage(Texture& texture, const QImage& image) {
    if (!texture.name) glGenTextures(1, &texture.name);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (texture.width == image.width() && texture.height == image.height()) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width(), image.height(), kGLFormat, GL_UNSIGNED_BYTE,
                        image.constBits());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, kGLFormat, image.width(), image.height(), 0, kGLFormat,
                     GL_UNSIGNED_BYTE, image.constBits());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        texture.width = image.width();
        texture.height = image.height();
        textureSizes()[texture.name] = {texture.width, texture.height};
    }
}

// The smallest rectangle holding every pixel that is not fully transparent (premultiplied: zero).
QRect usedArea(const QImage& image) {
    const int width = image.width(), height = image.height();
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        int first = 0;
        while (first < width && row[first] == 0) ++first;
        if (first == width) continue;
        int last = width - 1;
        while (last > first && row[last] == 0) --last;
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage blankImage(int width, int height) {
    QImage image = clearedPixels(width, height, kPixelFormat);
    setPointResolution(image);  // fonts measure in points, as the painter's layout does
    return image;
}

// How one view was drawn into the frame, to tell which parts of the last frame still hold: the
// frame-pixel area its pictures cover, and everything that decides what it drew there.
struct Shown {
    std::weak_ptr<void> backing;
    QRect area;
    struct Look {
        int order = 0;  // its place in drawing order
        AffineTransform m;
        double opacity = 0;
        base::Rect bounds;
        std::optional<Color> background;
        bool solid = false, clips = false;
        double cornerRadius = 0;
        GLuint content = 0, border = 0;
        base::Rect contentLocal, borderLocal;
        qint64 image = 0;
        int orientation = 0, rendering = 0, contentMode = 0;
        bool operator==(const Look&) const = default;
    } look;
};

// A frame buffer with a colour texture (the frame, or an offscreen group).
struct RenderTarget {
    GLuint framebuffer = 0;
    Texture texture;
};

// Frame pixels covering `local` under `m`, with a pixel more each side for smoothing.
QRect coveredArea(const AffineTransform& m, const base::Rect& local) {
    const base::Rect device = m.apply(local);
    if (device.isNull() || device.isEmpty()) return {};
    QRect area(static_cast<int>(std::floor(device.minX())) - 1,
               static_cast<int>(std::floor(device.minY())) - 1, 0, 0);
    area.setRight(static_cast<int>(std::ceil(device.maxX())));
    area.setBottom(static_cast<int>(std::ceil(device.maxY())));
    return area;
}

// The target pixels a picture of `pixelWidth` x `pixelHeight` fills when `size` points under `m`
// land on them one to one (axis-aligned, unscaled against the picture, on whole pixels).
std::optional<QRect> exactArea(const AffineTransform& m, const base::Size& size, int pixelWidth,
                               int pixelHeight) {
    if (!axisAligned(m) || pixelWidth <= 0 || pixelHeight <= 0) return std::nullopt;
    const base::Point origin = m.apply(base::Point{0, 0});
    if (std::fabs(origin.x - std::round(origin.x)) > 1e-3 ||
        std::fabs(origin.y - std::round(origin.y)) > 1e-3 ||
        std::fabs(size.width * m.a - pixelWidth) > 1e-3 || std::fabs(size.height * m.d - pixelHeight) > 1e-3)
        return std::nullopt;
    return QRect(static_cast<int>(std::lround(origin.x)), static_cast<int>(std::lround(origin.y)), pixelWidth,
                 pixelHeight);
}

}  // namespace

struct Compositor::State {
    std::shared_ptr<gl::Context> context;
    struct Program {
        GLuint id = 0;
        GLint uTarget = -1, uTexture = -1, uMask = -1, uColor = -1, uOpacity = -1, uRowsUp = -1;
        GLint uStep = -1, uRadius = -1, uSaturation = -1;
        int targetWidth = 0, targetHeight = 0;  // what uTarget holds
        int rowsUp = -1;                        // what uRowsUp holds
    };
    Program programs[kProgramKinds];
    int currentProgram = -1;
    // Sampler objects: nearest for pictures that land 1:1 on the target's pixels, else linear.
    GLuint nearestSampler = 0, linearSampler = 0;
    RenderTarget frame;
    // The frame's texture, kept across sizes of the window while the frame fits in it (its first rows
    // and columns): a new size makes no new one (a software renderer clears a new texture's memory on
    // the main thread). `frame.texture`'s size is the frame's.
    int frameTextureWidth = 0, frameTextureHeight = 0;
    std::vector<RenderTarget> pool;  // offscreen targets free for this frame's groups
    std::vector<RenderTarget> inUse;
    Statistics statistics;

    // The target being drawn into.
    int targetWidth = 0, targetHeight = 0;
    GLuint targetFramebuffer = 0;
    bool targetRowsUp = false;    // the bound target is the frame
    std::vector<QRect> scissors;  // in target pixels; empty: none
    double scale = 1;
    View* clearedBackground = nullptr;  // the root whose plain background the frame was cleared to
    bool blending = true;
    // What the last frame showed, view by view (empty when it cannot be drawn again in part), and of
    // which root.
    std::vector<Shown> lastShown;
    std::weak_ptr<void> lastRoot;
    double lastScale = 0;

    bool collectView(View& view, const AffineTransform& parent, double opacity, std::vector<Shown>& shown);
    bool collectSelf(View& view, const AffineTransform& m, double opacity, std::vector<Shown>& shown);
    QRect damageSince(const std::vector<Shown>& shown) const;

    bool setUp();
    void bindTarget(GLuint framebuffer, int width, int height);
    // Reads pixels of the bound framebuffer into an image of their size (rows as GL gives them).
    void readPixels(const QRect& rows, QImage& image, bool fromFrame);
    int bgraReads = -1;  // whether the driver reads BGRA out of an RGBA framebuffer (-1: not tried)
    // The target's row of a device rectangle's top edge: the frame's rows run bottom up (as a GL view's
    // and the window's do, so that both are copied without turning them over); the rows of the
    // targets a group or a transition is drawn into run top down.
    int targetRow(int y, int height) const { return targetRowsUp ? targetHeight - y - height : y; }
    void applyScissor();
    RenderTarget acquire(int width, int height);
    void releaseTargets();

    Program& useProgram(int kind);
    // The program drawQuad draws with in place of its own choice (-1: none), and whether it replaces
    // what is behind instead of blending over it.
    int programOverride = -1;
    bool replacing = false;
    // Leaves the bound target for another one (its scissors put away) and comes back to it.
    struct SavedTarget {
        GLuint framebuffer = 0;
        int width = 0, height = 0;
        std::vector<QRect> scissors;
    };
    SavedTarget enterTarget(const RenderTarget& target);
    void returnTo(SavedTarget& saved);
    GLuint boundTexture() const;
    // The bound target's pixels in `region` (transparent beyond it) as a target of `region`'s size,
    // rows top down.
    RenderTarget copyOfTarget(const QRect& region);
    // The bound target's pixels around `area` blurred on the GPU as blurImage blurs them on the CPU,
    // and the target pixels the blurred target covers.
    std::pair<RenderTarget, QRect> blurredTarget(const QRect& area, double radius);
    void drawQuad(const AffineTransform& m, const base::Rect& local, GLuint texture, bool flipY,
                  double opacity, GLuint mask = 0, const float (*texCoords)[2] = nullptr,
                  const Color* color = nullptr);
    void drawColor(const AffineTransform& m, const base::Rect& local, const Color& color, double opacity);
    bool drawImageView(View& view, const AffineTransform& m, double opacity);
    bool paintSolidBackground(View& view, LayerBacking& backing, const AffineTransform& m, bool probeDraw = true);
    void drawBacking(View& view, LayerBacking& backing, const AffineTransform& m, double opacity);
    void pushClip(const AffineTransform& m, const base::Rect& bounds);
    void popClip();
    void drawBorder(const AffineTransform& m, LayerBacking& backing, double opacity);
    GLuint imageTexture(const Image& image);
    void trimImageCache();

    struct CachedImage {
        Texture texture;
        std::size_t bytes = 0;
        std::uint64_t lastUsed = 0;
    };
    std::shared_ptr<LayerLedger> ledger = std::make_shared<LayerLedger>();
    std::size_t layerBudget = kLayerBudgetBytes;
    std::size_t layerBytes = 0;
    // Marks a view's layer as lying in the bound target this frame.
    void noteShown(LayerBacking& backing, const AffineTransform& m, const base::Rect& bounds);
    void keepLayersToBudget();
    std::unordered_map<qint64, CachedImage> images;
    std::size_t imageBytes = 0;
    std::uint64_t frameNumber = 0;
    void drawView(View& view, const AffineTransform& parent, double opacity);
    void drawSelf(View& view, const AffineTransform& m, double opacity);
    void drawGroup(View& view, const AffineTransform& m, double opacity);
    void drawWithBackdrop(View& view, const AffineTransform& m, double opacity);
    bool drawGLView(View& view, const AffineTransform& m, double opacity);
    bool blitOpaque(GLuint texture, const QRect& area);
    void findOccluder(View& view, const AffineTransform& m, double opacity, const QRect& clip,
                      const QRect& area, std::vector<View*>& path);
    // An opaque GL view whose picture covers all of what the frame draws again: what lies beneath it
    // is neither cleared nor drawn. `occluderPath` holds its ancestors (drawn for their subviews above
    // it, not for themselves); `beneathOccluder` is true until the drawing reaches it.
    View* occluder = nullptr;
    std::vector<View*> occluderPath;
    bool beneathOccluder = false;
    GLuint blitSource = 0;  // a frame buffer of ours around a GL view's texture, to copy from
    std::unordered_set<GLuint> unblittable;
    // This frame draws the GL views' newest drawings, waiting for them on the GPU (a frame read back for
    // whoever asked), not the newest finished ones.
    bool newestGLPictures = false;
    void paintContent(View& view, LayerBacking& backing, const AffineTransform& m, bool withDraw);
    void paintBorder(View& view, LayerBacking& backing, const AffineTransform& m);
    base::Rect visibleLocalRect(const AffineTransform& m) const;
    LayerBacking& backingOf(View& view);
};

// What drawView and drawSelf would draw of `view`, without drawing it. False when the frame must be
// drawn whole: a view is to be painted again, shows a GL texture or a copy of what lies behind it, or
// draws through an offscreen group.
bool Compositor::State::collectView(View& view, const AffineTransform& parent, double opacity,
                                    std::vector<Shown>& shown) {
    if (view.isHidden()) return true;
    const double alpha = view.presentationAlpha();
    if (alpha <= 0) return true;
    const base::Point c = view.presentationCenter();
    const base::Rect b = view.presentationBounds();
    const AffineTransform m =
        AffineTransform::translation(-(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2))
            .concatenating(view.presentationTransform())
            .concatenating(AffineTransform::translation(c.x, c.y))
            .concatenating(parent);
    if (view.drawsWithBackdrop() || view.transition_ || (alpha < 1 && !view.subviews().empty())) return false;
    return collectSelf(view, m, opacity * alpha, shown);
}

bool Compositor::State::collectSelf(View& view, const AffineTransform& m, double opacity,
                                    std::vector<Shown>& shown) {
    if (!view.backing_ || dynamic_cast<GLView*>(&view)) return false;
    const LayerBacking& backing = *static_cast<const LayerBacking*>(view.backing_.get());
    const base::Rect b = view.presentationBounds();
    auto* imageView = dynamic_cast<ImageView*>(&view);
    const double sx = axisAligned(m) ? m.a : scaleOf(m), sy = axisAligned(m) ? m.d : scaleOf(m);
    if (view.contentsDirty_ || (view.laidOutSinceDisplay_ && backing.drawsContent) || backing.limited ||
        backing.contentSize != b.size || std::fabs(backing.content.sx - sx) > 1e-6 ||
        scrolledSincePainted(backing, b) || backgroundChangedSincePainted(view, backing) ||
        (!imageView && std::fabs(backing.content.sy - sy) > 1e-6))
        return false;

    Shown entry;
    entry.backing = view.backing_;
    Shown::Look& look = entry.look;
    look.order = static_cast<int>(shown.size());
    look.m = m;
    look.opacity = opacity;
    look.bounds = b;
    look.background = view.presentationBackgroundColor();
    look.solid = backing.solid;
    look.clips = view.clipsToBounds();
    look.cornerRadius = view.layer().cornerRadius();
    if (backing.solid) entry.area = coveredArea(m, b);
    if (backing.content.present) {
        look.content = backing.content.texture.name;
        look.contentLocal = backing.content.local;
        entry.area |= coveredArea(m, backing.content.local);
    }
    if (backing.border.present) {
        look.border = backing.border.texture.name;
        look.borderLocal = backing.border.local;
        entry.area |= coveredArea(m, backing.border.local);
    }
    if (imageView) {
        const Image& image = imageView->displayedImage();
        look.contentMode = static_cast<int>(view.contentMode());
        if (!image.isNull()) {
            look.image = image.qimage().cacheKey();
            look.orientation = static_cast<int>(image.imageOrientation());
            look.rendering = static_cast<int>(image.renderingMode());
            entry.area |= coveredArea(m, contentRect(view.contentMode(), image.size(), b));
        }
    }
    shown.push_back(std::move(entry));

    const auto children = view.subviews();
    if (children.empty()) return true;
    if (view.clipsToBounds() && !(axisAligned(m) && view.layer().cornerRadius() <= 0)) return false;
    for (auto& child : children)
        if (!collectView(*child, m, opacity, shown)) return false;
    return true;
}

// The frame pixels that differ from the last frame's when `shown` is drawn: where a view was or is
// and what it shows or where changed, and where a view no longer is.
QRect Compositor::State::damageSince(const std::vector<Shown>& shown) const {
    QRect damage;
    std::unordered_map<const void*, const Shown*> before;
    for (const Shown& last : lastShown) {
        auto backing = last.backing.lock();
        if (backing)
            before[backing.get()] = &last;
        else
            damage |= last.area;
    }
    for (const Shown& now : shown) {
        auto backing = now.backing.lock();
        auto found = before.find(backing.get());
        if (found == before.end()) {
            // Not in the last frame (shown again, back from alpha 0, added back): where it is now.
            damage |= now.area;
            continue;
        }
        if (!(found->second->look == now.look)) damage |= now.area | found->second->area;
        before.erase(found);
    }
    for (const auto& [backing, last] : before) damage |= last->area;
    return damage;
}

bool Compositor::State::setUp() {
    GLuint vertex = compileShader(GL_VERTEX_SHADER, kVertexShader);
    if (!vertex) return false;
    for (int kind = 0; kind < kProgramKinds; ++kind) {
        GLuint fragment = compileShader(GL_FRAGMENT_SHADER, kFragmentShaders[kind]);
        if (!fragment) return false;
        Program& program = programs[kind];
        program.id = glCreateProgram();
        glAttachShader(program.id, vertex);
        glAttachShader(program.id, fragment);
        glBindAttribLocation(program.id, 0, "aPosition");
        glBindAttribLocation(program.id, 1, "aTexCoord");
        glLinkProgram(program.id);
        glDeleteShader(fragment);
        GLint ok = 0;
        glGetProgramiv(program.id, GL_LINK_STATUS, &ok);
        if (!ok) {
            base::log("Compositor: program failed to link");
            return false;
        }
        program.uTarget = glGetUniformLocation(program.id, "uTarget");
        program.uRowsUp = glGetUniformLocation(program.id, "uRowsUp");
        program.uTexture = glGetUniformLocation(program.id, "uTexture");
        program.uMask = glGetUniformLocation(program.id, "uMask");
        program.uColor = glGetUniformLocation(program.id, "uColor");
        program.uOpacity = glGetUniformLocation(program.id, "uOpacity");
        program.uStep = glGetUniformLocation(program.id, "uStep");
        program.uRadius = glGetUniformLocation(program.id, "uRadius");
        program.uSaturation = glGetUniformLocation(program.id, "uSaturation");
        glUseProgram(program.id);
        if (program.uTexture >= 0) glUniform1i(program.uTexture, 0);
        if (program.uMask >= 0) glUniform1i(program.uMask, 1);
    }
    glDeleteShader(vertex);
    if (context->apiVersion() >= 3) {
        glGenSamplers(1, &nearestSampler);
        glSamplerParameteri(nearestSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(nearestSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(nearestSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(nearestSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenSamplers(1, &linearSampler);
        glSamplerParameteri(linearSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(linearSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(linearSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(linearSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return true;
}

void Compositor::State::bindTarget(GLuint framebuffer, int width, int height) {
    targetFramebuffer = framebuffer;
    targetRowsUp = framebuffer != 0 && framebuffer == frame.framebuffer;
    targetWidth = width;
    targetHeight = height;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    applyScissor();
}

namespace {
std::atomic<long> readBacks{0};
}  // namespace

long Compositor::readBackCount() {
    return readBacks.load();
}

void Compositor::countReadBack() {
    ++readBacks;
}

void Compositor::State::readPixels(const QRect& rows, QImage& image, bool fromFrame) {
    Compositor::countReadBack();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const bool rgbaFramebuffer = fromFrame && context->apiVersion() >= 3;
    if (!rgbaFramebuffer) {
        glReadPixels(rows.x(), rows.y(), rows.width(), rows.height(), kGLFormat, GL_UNSIGNED_BYTE,
                     image.bits());
        return;
    }
    if (bgraReads != 0) {
        while (glGetError() != GL_NO_ERROR) {
        }
        glReadPixels(rows.x(), rows.y(), rows.width(), rows.height(), kGLFormat, GL_UNSIGNED_BYTE,
                     image.bits());
        if (bgraReads == 1) return;
        bgraReads = glGetError() == GL_NO_ERROR ? 1 : 0;
        if (bgraReads == 1) return;
    }
    // RGBA, always readable, turned into the image's BGRA.
    QImage rgba(image.bits(), image.width(), image.height(), image.bytesPerLine(),
                QImage::Format_RGBA8888_Premultiplied);
    glReadPixels(rows.x(), rows.y(), rows.width(), rows.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    rgba.rgbSwap();
}

void Compositor::State::applyScissor() {
    if (scissors.empty()) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    const QRect& r = scissors.back();
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x(), targetRow(r.y(), std::max(0, r.height())), std::max(0, r.width()),
              std::max(0, r.height()));
}

RenderTarget Compositor::State::acquire(int width, int height) {
    for (auto it = pool.begin(); it != pool.end(); ++it)
        if (it->texture.width == width && it->texture.height == height) {
            RenderTarget target = *it;
            pool.erase(it);
            inUse.push_back(target);
            return target;
        }
    RenderTarget target;
    glGenTextures(1, &target.texture.name);
    glBindTexture(GL_TEXTURE_2D, target.texture.name);
    glTexImage2D(GL_TEXTURE_2D, 0, kGLFormat, width, height, 0, kGLFormat, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    target.texture.width = width;
    target.texture.height = height;
    textureSizes()[target.texture.name] = {width, height};
    glGenFramebuffers(1, &target.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture.name, 0);
    inUse.push_back(target);
    return target;
}

void Compositor::State::releaseTargets() {
    for (auto& target : inUse) pool.push_back(target);
    inUse.clear();
    // Keep a few for the next frame; the rest go.
    while (pool.size() > 6) {
        glDeleteFramebuffers(1, &pool.front().framebuffer);
        glDeleteTextures(1, &pool.front().texture.name);
        pool.erase(pool.begin());
    }
}

void Compositor::State::drawQuad(const AffineTransform& m, const base::Rect& local, GLuint texture,
                                 bool flipY, double opacity, GLuint mask, const float (*texCoords)[2],
                                 const Color* color) {
    const base::Point corners[4] = {{local.minX(), local.minY()},
                                    {local.maxX(), local.minY()},
                                    {local.minX(), local.maxY()},
                                    {local.maxX(), local.maxY()}};
    const float t0 = flipY ? 1.f : 0.f, t1 = flipY ? 0.f : 1.f;
    const float square[4][2] = {{0, t0}, {1, t0}, {0, t1}, {1, t1}};
    const float(*tex)[2] = texCoords ? texCoords : square;
    float vertices[16];
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        base::Point p = m.apply(corners[i]);
        vertices[i * 4 + 0] = static_cast<float>(p.x);
        vertices[i * 4 + 1] = static_cast<float>(p.y);
        vertices[i * 4 + 2] = tex[i][0];
        vertices[i * 4 + 3] = tex[i][1];
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Nothing of a rectangle wholly outside the scissor would be drawn.
    if (!scissors.empty()) {
        const QRect& clip = scissors.back();
        if (clip.isEmpty() || maxX <= clip.x() || minX >= clip.x() + clip.width() || maxY <= clip.y() ||
            minY >= clip.y() + clip.height())
            return;
    }
    const int kind = programOverride >= 0 ? programOverride : color ? Solid : mask ? Masked : Textured;
    Program& program = useProgram(kind);
    if (program.targetWidth != targetWidth || program.targetHeight != targetHeight) {
        glUniform2f(program.uTarget, static_cast<float>(targetWidth), static_cast<float>(targetHeight));
        program.targetWidth = targetWidth;
        program.targetHeight = targetHeight;
    }
    if (program.rowsUp != static_cast<int>(targetRowsUp)) {
        glUniform1f(program.uRowsUp, targetRowsUp ? 1.f : 0.f);
        program.rowsUp = static_cast<int>(targetRowsUp);
    }
    // Client-side vertices: rewriting a buffer the renderer still reads would wait for it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), vertices);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), vertices + 2);
    if (color) {
        glUniform4f(program.uColor, static_cast<float>(color->r * color->a),
                    static_cast<float>(color->g * color->a), static_cast<float>(color->b * color->a),
                    static_cast<float>(color->a));
    } else {
        // A picture whose pixels land 1:1 on the target's is sampled nearest (exact and cheaper).
        const double w = local.width() * std::hypot(m.a, m.b), h = local.height() * std::hypot(m.c, m.d);
        const base::Point origin = m.apply(local.origin);
        bool exact = axisAligned(m) && !texCoords && texture &&
                     std::fabs(origin.x - std::round(origin.x)) < 1e-3 &&
                     std::fabs(origin.y - std::round(origin.y)) < 1e-3;
        if (exact) {
            auto size = textureSizes().find(texture);
            exact = size != textureSizes().end() && std::fabs(w - size->second.first) < 1e-3 &&
                    std::fabs(h - size->second.second) < 1e-3;
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        if (linearSampler) glBindSampler(0, exact ? nearestSampler : linearSampler);
        if (mask) {
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, mask);
            if (linearSampler) glBindSampler(1, exact ? nearestSampler : linearSampler);
            glActiveTexture(GL_TEXTURE0);
        }
    }
    glUniform1f(program.uOpacity, static_cast<float>(opacity));
    // An opaque colour replaces what is behind: no blending (the renderer then does not read it).
    const bool blend = !replacing && !(color && color->a >= 1 && opacity >= 1);
    if (blend != blending) {
        if (blend)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        blending = blend;
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++statistics.quadsDrawn;
}

Compositor::State::Program& Compositor::State::useProgram(int kind) {
    Program& program = programs[kind];
    if (currentProgram != kind) {
        glUseProgram(program.id);
        currentProgram = kind;
    }
    return program;
}

void Compositor::State::drawColor(const AffineTransform& m, const base::Rect& local, const Color& color,
                                  double opacity) {
    drawQuad(m, local, 0, false, opacity, 0, nullptr, &color);
}

GLuint Compositor::State::imageTexture(const Image& image) {
    const QImage& pixels = image.qimage();
    auto found = images.find(pixels.cacheKey());
    if (found != images.end()) {
        found->second.lastUsed = frameNumber;
        return found->second.texture.name;
    }
    CachedImage cached;
    uploadImage(cached.texture,
                pixels.format() == kPixelFormat ? pixels : pixels.convertToFormat(kPixelFormat));
    cached.bytes = static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height()) * 4;
    cached.lastUsed = frameNumber;
    imageBytes += cached.bytes;
    const GLuint name = cached.texture.name;
    images.emplace(pixels.cacheKey(), cached);
    return name;
}

void Compositor::State::trimImageCache() {
    while (imageBytes > kImageCacheBytes) {
        auto oldest = images.end();
        for (auto it = images.begin(); it != images.end(); ++it)
            if (it->second.lastUsed < frameNumber &&
                (oldest == images.end() || it->second.lastUsed < oldest->second.lastUsed))
                oldest = it;
        if (oldest == images.end()) return;
        glDeleteTextures(1, &oldest->second.texture.name);
        imageBytes -= oldest->second.bytes;
        images.erase(oldest);
    }
}

bool Compositor::State::paintSolidBackground(View& view, LayerBacking& backing, const AffineTransform& m,
                                             bool probeDraw) {
    // A view with a plain background that draws nothing more needs no picture; once it is known to
    // draw nothing, its draw() is tried on a pixel to be sure (not for a GL view's layer, which is its
    // background alone: its picture is its texture).
    const Layer& layer = view.layer();
    if (backing.drawsContent || layer.cornerRadius() > 0 || layer.shadowOpacity() > 0) return false;
    const base::Rect b = view.presentationBounds();
    if (probeDraw) {
        QImage probe = blankImage(1, 1);
        QPainter painter(&probe);
        GraphicsContext context(painter, scale);
        context.saveGState();
        view.draw(context, b);
        context.restoreGState();
        if (context.hasDrawn()) {
            backing.drawsContent = true;
            return false;
        }
    }
    backing.solid = true;
    backing.limited = false;
    backing.content.present = false;
    backing.contentSize = b.size;
    backing.paintedFixed = false;
    backing.content.sx = axisAligned(m) ? m.a : scaleOf(m);
    backing.content.sy = axisAligned(m) ? m.d : scaleOf(m);
    return true;
}

void Compositor::State::drawBacking(View& view, LayerBacking& backing, const AffineTransform& m,
                                    double opacity) {
    if (backing.solid) {
        if (&view == clearedBackground) return;
        const auto background = view.presentationBackgroundColor();
        if (background && !background->isClear())
            drawColor(m, view.presentationBounds(), *background, opacity);
    } else if (backing.content.present) {
        drawQuad(m, backing.content.local, backing.content.texture.name, false, opacity);
    }
}

void Compositor::State::pushClip(const AffineTransform& m, const base::Rect& bounds) {
    base::Rect device = m.apply(bounds);
    QRect rect(static_cast<int>(std::lround(device.minX())), static_cast<int>(std::lround(device.minY())), 0,
               0);
    rect.setRight(static_cast<int>(std::lround(device.maxX())) - 1);
    rect.setBottom(static_cast<int>(std::lround(device.maxY())) - 1);
    if (!scissors.empty()) rect = rect.intersected(scissors.back());
    scissors.push_back(rect);
    applyScissor();
}

void Compositor::State::popClip() {
    scissors.pop_back();
    applyScissor();
}

bool Compositor::State::drawImageView(View& view, const AffineTransform& m, double opacity) {
    auto* imageView = dynamic_cast<ImageView*>(&view);
    if (!imageView) return false;
    const Image& image = imageView->displayedImage();
    if (image.isNull() || image.renderingMode() == ImageRenderingMode::AlwaysTemplate) return false;
    const bool clip = view.clipsToBounds();
    if (clip && (view.layer().cornerRadius() > 0 || !axisAligned(m))) return false;
    const base::Rect b = view.presentationBounds();
    const base::Rect target = contentRect(view.contentMode(), image.size(), b);
    // A picture much larger than shown is reduced smoothly once, in the layer, instead.
    const QRectF upright =
        Image::orientationTransform(image.imageOrientation(), image.pixelWidth(), image.pixelHeight())
            .mapRect(QRectF(0, 0, image.pixelWidth(), image.pixelHeight()));
    if (upright.width() > kMaxTextureReduction * std::max(1.0, target.width() * scaleOf(m)) ||
        upright.height() > kMaxTextureReduction * std::max(1.0, target.height() * scaleOf(m)))
        return false;

    LayerBacking& backing = backingOf(view);
    // The background, the shadow and the border are the layer's; the image is drawn as its texture.
    const double sx = axisAligned(m) ? m.a : scaleOf(m);
    if (view.contentsDirty_ || backing.contentSize != b.size || std::fabs(backing.content.sx - sx) > 1e-6 ||
        scrolledSincePainted(backing, b) || backgroundChangedSincePainted(view, backing)) {
        backing.solid = false;
        const Layer& layer = view.layer();
        if (layer.cornerRadius() <= 0 && layer.shadowOpacity() <= 0) {
            backing.solid = true;
            backing.limited = false;
            backing.content.present = false;
            backing.contentSize = b.size;
            backing.content.sx = sx;
            backing.paintedFixed = false;
        } else {
            paintContent(view, backing, m, false);
        }
        paintBorder(view, backing, m);
        view.contentsDirty_ = false;
    }
    view.laidOutSinceDisplay_ = false;
    drawBacking(view, backing, m, opacity);

    // The upright picture's corners in the stored pixels' texture coordinates: the orientation is
    // a drawing transform.
    const QTransform toStored =
        Image::orientationTransform(image.imageOrientation(), image.pixelWidth(), image.pixelHeight())
            .inverted();
    const QPointF corners[4] = {
        {0, 0}, {upright.width(), 0}, {0, upright.height()}, {upright.width(), upright.height()}};
    float tex[4][2];
    for (int i = 0; i < 4; ++i) {
        QPointF stored = toStored.map(corners[i]);
        tex[i][0] = static_cast<float>(stored.x() / image.pixelWidth());
        tex[i][1] = static_cast<float>(stored.y() / image.pixelHeight());
    }
    const GLuint texture = imageTexture(image);
    if (clip) pushClip(m, b);
    if (!clip || !scissors.back().isEmpty()) drawQuad(m, target, texture, false, opacity, 0, tex);
    if (clip) popClip();
    if (backing.border.present) drawBorder(m, backing, opacity);
    // Subviews of an image view are drawn as usual.
    const auto children = view.subviews();
    if (!children.empty()) {
        if (clip) pushClip(m, b);
        for (auto& child : children) drawView(*child, m, opacity);
        if (clip) popClip();
    }
    return true;
}

LayerBacking& Compositor::State::backingOf(View& view) {
    if (!view.backing_) {
        auto backing = std::make_shared<LayerBacking>();
        backing->group = context->shareGroup();
        backing->ledger = ledger;
        std::lock_guard lock(ledger->mutex);
        ledger->layers.insert(backing.get());
        view.backing_ = backing;
    }
    return *static_cast<LayerBacking*>(view.backing_.get());
}

void Compositor::State::noteShown(LayerBacking& backing, const AffineTransform& m, const base::Rect& bounds) {
    const base::Rect device = m.apply(bounds.insetBy(-kOverdrawMargin, -kOverdrawMargin));
    if (device.maxX() > 0 && device.maxY() > 0 && device.minX() < targetWidth && device.minY() < targetHeight)
        backing.lastShown = frameNumber;
}

void Compositor::State::keepLayersToBudget() {
    std::lock_guard lock(ledger->mutex);
    std::vector<LayerBacking*> unseen;
    std::size_t total = 0;
    for (LayerBacking* backing : ledger->layers) {
        const std::size_t bytes = backing->bytes();
        total += bytes;
        if (bytes && backing->lastShown < frameNumber) unseen.push_back(backing);
    }
    if (total > layerBudget) {
        // The layers shown least recently go first; those of this frame stay.
        std::sort(unseen.begin(), unseen.end(),
                  [](const LayerBacking* a, const LayerBacking* b) { return a->lastShown < b->lastShown; });
        for (LayerBacking* backing : unseen) {
            if (total <= layerBudget) break;
            total -= backing->bytes();
            backing->evict();
        }
    }
    layerBytes = total;
}

base::Rect Compositor::State::visibleLocalRect(const AffineTransform& m) const {
    QRect area(0, 0, targetWidth, targetHeight);
    if (!scissors.empty()) area = area.intersected(scissors.back());
    return m.inverted().apply(base::Rect(area.x(), area.y(), area.width(), area.height()));
}

void Compositor::State::paintContent(View& view, LayerBacking& backing, const AffineTransform& m,
                                     bool withDraw) {
    const base::Rect b = view.presentationBounds();
    const Layer& layer = view.layer();
    backing.paintedBackground = view.presentationBackgroundColor();
    const bool clip = view.clipsToBounds();
    base::Rect extent = clip ? b : b.insetBy(-kOverdrawMargin, -kOverdrawMargin);
    if (layer.shadowOpacity() > 0) {
        base::Rect shape = layer.shadowPath() ? layer.shadowPath()->bounds() : b;
        double spread = layer.shadowRadius() * 3 + 2;
        extent = extent.unionWith(shape.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height)
                                      .insetBy(-spread, -spread));
    }
    RasterSpace space = RasterSpace::of(m, extent);
    backing.limited = false;
    if (extent.width() * extent.height() * scaleOf(m) * scaleOf(m) > kLargeLayerPixels) {
        backing.limited = true;
        base::Rect visible = visibleLocalRect(m).insetBy(-kVisibleMargin, -kVisibleMargin);
        extent = extent.intersection(visible);
        space = RasterSpace::of(m, extent);
    }
    backing.solid = false;
    backing.contentSize = b.size;
    backing.contentExtent = extent;
    backing.paintedOrigin = b.origin;
    backing.paintedFixed = false;
    backing.content.sx = space.sx;
    backing.content.sy = space.sy;
    backing.content.present = false;
    if (space.empty()) return;
    ++statistics.layersPainted;

    auto paint = [&](QImage& image, bool& drewBackground, bool& drewContent) {
        QPainter painter(&image);
        painter.setTransform(qtransform(space.toRaster));
        GraphicsContext context(painter, std::max(space.sx, space.sy));
        view.drawBackground(context, b);
        drewBackground = context.hasDrawn();
        context.clearDrawn();
        drewContent = false;
        if (!withDraw) return;
        if (clip) {
            context.saveGState();
            if (layer.cornerRadius() > 0)
                context.clipToPath(BezierPath::roundedRect(b, layer.maskedCorners(), layer.cornerRadius()));
            else
                context.clipToRect(b);
        }
        context.saveGState();
        view.draw(context, b);
        context.restoreGState();
        if (clip) context.restoreGState();
        drewContent = context.hasDrawn();
    };
    bool drewBackground = false, drewContent = false;
    const auto background = view.presentationBackgroundColor();
    const bool hasBackground = (background && !background->isClear()) || layer.shadowOpacity() > 0;
    if (!hasBackground && !backing.drawsContent) {
        // It drew nothing last time: try on a pixel before painting a whole layer.
        QImage probe = blankImage(1, 1);
        paint(probe, drewBackground, drewContent);
        if (!drewBackground && !drewContent) return;
    }
    QImage image = blankImage(space.width, space.height);
    paint(image, drewBackground, drewContent);
    backing.drawsContent = drewContent;
    if (!drewBackground && !drewContent) return;
    // Only the part that holds pixels is kept and drawn (less to fill every frame).
    const QRect used = usedArea(image);
    if (used.isEmpty()) return;
    base::Rect local = space.local;
    if (used.width() * used.height() < image.width() * image.height() * 9 / 10) {
        image = image.copy(used);
        local = base::Rect(local.minX() + used.x() / space.sx, local.minY() + used.y() / space.sy,
                           used.width() / space.sx, used.height() / space.sy);
    }
    uploadImage(backing.content.texture, image);
    backing.content.local = local;
    backing.content.present = true;
    backing.paintedFixed = drewBackground;
}

void Compositor::State::paintBorder(View& view, LayerBacking& backing, const AffineTransform& m) {
    const Layer& layer = view.layer();
    backing.border.present = false;
    if (layer.borderWidth() > 0 && !layer.borderColor().isClear()) {
        backing.paintedOrigin = view.presentationBounds().origin;
        backing.paintedFixed = true;
    }
    if (!(layer.borderWidth() > 0) || layer.borderColor().isClear()) return;
    const base::Rect b = view.presentationBounds();
    RasterSpace space = RasterSpace::of(m, b.insetBy(-1, -1));
    if (space.empty()) return;
    QImage image = blankImage(space.width, space.height);
    {
        QPainter painter(&image);
        painter.setTransform(qtransform(space.toRaster));
        GraphicsContext context(painter, std::max(space.sx, space.sy));
        double w = layer.borderWidth();
        BezierPath border = BezierPath::roundedRect(b.insetBy(w / 2, w / 2), layer.maskedCorners(),
                                                    std::max(0.0, layer.cornerRadius() - w / 2));
        border.lineWidth = w;
        context.setStrokeColor(layer.borderColor());
        context.strokePath(border);
    }
    uploadImage(backing.border.texture, image);
    backing.border.local = space.local;
    // The ring: the border's width, the rounded corners, and a pixel of smoothing and grid fraction.
    backing.borderEdge =
        std::max(layer.borderWidth(), layer.cornerRadius()) + 1 + 2 / std::min(space.sx, space.sy);
    backing.border.sx = space.sx;
    backing.border.sy = space.sy;
    backing.border.present = true;
}

void Compositor::State::drawView(View& view, const AffineTransform& parent, double opacity) {
    if (view.isHidden()) return;
    // Wholly beneath the opaque view that covers the frame: not drawn.
    if (beneathOccluder && &view != occluder &&
        std::find(occluderPath.begin(), occluderPath.end(), &view) == occluderPath.end())
        return;
    const double alpha = view.presentationAlpha();
    if (alpha <= 0) return;
    const base::Point c = view.presentationCenter();
    const base::Rect b = view.presentationBounds();
    const AffineTransform t = view.presentationTransform();
    AffineTransform m =
        AffineTransform::translation(-(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2))
            .concatenating(t)
            .concatenating(AffineTransform::translation(c.x, c.y))
            .concatenating(parent);
    if (view.drawsWithBackdrop()) {
        drawWithBackdrop(view, m, opacity * alpha);
        return;
    }
    if (view.transition_ || (alpha < 1 && !view.subviews().empty())) {
        drawGroup(view, m, opacity * alpha);
        return;
    }
    drawSelf(view, m, opacity * alpha);
}

namespace {

// Where a GL view's picture of `width` x `height` pixels goes in a view of `size`: over the whole view,
// or, for a picture of another shape (made for the view's size before a resize, until the producer
// makes one at the new size: a camera's frame while a recording keeps its queue busy), fitted and
// centred, keeping its shape. A pixel of rounding is no other shape.
base::Rect placedPicture(base::Size size, int width, int height) {
    const base::Rect whole({0, 0}, size);
    if (width <= 0 || height <= 0 || size.width <= 0 || size.height <= 0) return whole;
    const double shapes = (double(width) / height) / (size.width / size.height);
    if (std::fabs(shapes - 1) <= std::max(0.01, 1.5 / std::min(width, height))) return whole;
    const double fit = std::min(size.width / width, size.height / height);
    const double w = width * fit, h = height * fit;
    return {(size.width - w) / 2, (size.height - h) / 2, w, h};
}

}  // namespace

bool Compositor::State::drawGLView(View& view, const AffineTransform& m, double opacity) {
    auto* glView = dynamic_cast<GLView*>(&view);
    if (!glView) return false;
    auto texture = glView->textureForCompositing(context->shareGroup().get(), newestGLPictures);
    if (!texture) return false;
    const base::Rect b = view.presentationBounds();
    // An opaque view whose picture lands 1:1 on the target's pixels is copied in, not blended over
    // its background (which it covers whole).
    std::optional<QRect> exact;
    if (texture->name && view.isOpaque() && opacity >= 1 && context->apiVersion() >= 3 &&
        !unblittable.count(texture->name))
        exact = exactArea(m, b.size, texture->width, texture->height);
    // Otherwise the view hands over a drawing that has finished (nothing here waits for its producer),
    // but for the first at a new size, which the GPU finishes before this frame's drawing of it.
    if ((newestGLPictures || texture->unfinished) && texture->fence)
        glWaitSync(static_cast<GLsync>(texture->fence), 0, GL_TIMEOUT_IGNORED);
    if (!exact || !blitOpaque(texture->name, *exact)) {
        // The background only (the picture is the texture).
        LayerBacking& backing = backingOf(view);
        if (view.contentsDirty_ || backing.contentSize != b.size ||
            std::fabs(backing.content.sx - (axisAligned(m) ? m.a : scaleOf(m))) > 1e-6 ||
            scrolledSincePainted(backing, b) || backgroundChangedSincePainted(view, backing)) {
            // A plain background is a coloured rectangle: no picture of the view's size is painted and
            // uploaded for it at each new size.
            if (!paintSolidBackground(view, backing, m, false)) paintContent(view, backing, m, false);
            view.contentsDirty_ = false;
        }
        drawBacking(view, backing, m, opacity);
        // Nothing finished to show yet: the background alone.
        if (!texture->name) return true;
        textureSizes()[texture->name] = {texture->width, texture->height};
        // The picture is the texture's first columns and rows (rows bottom up).
        const float u = texture->textureWidth > texture->width ? float(texture->width) / texture->textureWidth : 1.f;
        const float v =
            texture->textureHeight > texture->height ? float(texture->height) / texture->textureHeight : 1.f;
        const float part[4][2] = {{0, v}, {u, v}, {0, 0}, {u, 0}};
        drawQuad(m, placedPicture(b.size, texture->width, texture->height), texture->name, true, opacity, 0,
                 u < 1 || v < 1 ? part : nullptr);
    }
    if (texture->drawn) texture->drawn(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    return true;
}

bool Compositor::State::blitOpaque(GLuint texture, const QRect& area) {
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!blitSource) glGenFramebuffers(1, &blitSource);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, blitSource);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFramebuffer);
    // A GL view's rows run bottom up: into the frame (rows up too) it is a plain copy, which a software
    // renderer does as a memory copy; into a target with rows down the copy turns it over. The scissor
    // limits it as it limits a drawing.
    const int row = targetRow(area.y(), area.height());
    if (targetRowsUp)
        glBlitFramebuffer(0, 0, area.width(), area.height(), area.x(), row, area.x() + area.width(),
                          row + area.height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
        glBlitFramebuffer(0, 0, area.width(), area.height(), area.x(), row + area.height(),
                          area.x() + area.width(), row, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    const bool copied = glGetError() == GL_NO_ERROR;
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    if (!copied) {
        // Formats a copy cannot convert: this texture is drawn as a picture from now on.
        unblittable.insert(texture);
        return false;
    }
    ++statistics.quadsDrawn;
    return true;
}

void Compositor::State::findOccluder(View& view, const AffineTransform& m, double opacity, const QRect& clip,
                                     const QRect& area, std::vector<View*>& path) {
    auto* glView = dynamic_cast<GLView*>(&view);
    if (glView && view.isOpaque() && opacity >= 1 && axisAligned(m) && clip.contains(area) &&
        coveredArea(m, view.presentationBounds()).contains(area)) {
        auto texture = glView->textureForCompositing(context->shareGroup().get(), newestGLPictures);
        if (texture && texture->name && !unblittable.count(texture->name)) {
            auto exact = exactArea(m, view.presentationBounds().size, texture->width, texture->height);
            if (exact && exact->contains(area)) {
                occluder = &view;
                occluderPath = path;
            }
        }
    }
    const auto children = view.subviews();
    // A border is drawn above the subviews, from the view's own layer: such a view is not passed over.
    if (children.empty() || view.layer().borderWidth() > 0) return;
    QRect inner = clip;
    if (view.clipsToBounds()) {
        if (!axisAligned(m) || view.layer().cornerRadius() > 0) return;
        const base::Rect device = m.apply(view.presentationBounds());
        QRect rect(static_cast<int>(std::lround(device.minX())), static_cast<int>(std::lround(device.minY())),
                   0, 0);
        rect.setRight(static_cast<int>(std::lround(device.maxX())) - 1);
        rect.setBottom(static_cast<int>(std::lround(device.maxY())) - 1);
        inner = inner.intersected(rect);
    }
    path.push_back(&view);
    for (auto& child : children) {
        if (child->isHidden()) continue;
        const double alpha = child->presentationAlpha();
        if (alpha <= 0) continue;
        if (child->drawsWithBackdrop() || child->transition_ || (alpha < 1 && !child->subviews().empty()))
            continue;
        const base::Point c = child->presentationCenter();
        const base::Rect b = child->presentationBounds();
        const AffineTransform childM =
            AffineTransform::translation(-(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2))
                .concatenating(child->presentationTransform())
                .concatenating(AffineTransform::translation(c.x, c.y))
                .concatenating(m);
        findOccluder(*child, childM, opacity * alpha, inner, area, path);
    }
    path.pop_back();
}

void Compositor::State::drawSelf(View& view, const AffineTransform& m, double opacity) {
    if (&view == occluder) beneathOccluder = false;
    // An ancestor of the covering view: its own picture lies beneath it, its subviews may not.
    const bool covered = beneathOccluder;
    const base::Rect b = view.presentationBounds();
    if (!covered) noteShown(backingOf(view), m, b);
    if (!covered && drawImageView(view, m, opacity)) return;
    LayerBacking& backing = backingOf(view);
    const bool isGL = !covered && drawGLView(view, m, opacity);
    if (!isGL && !covered) {
        const double sx = axisAligned(m) ? m.a : scaleOf(m);
        const double sy = axisAligned(m) ? m.d : scaleOf(m);
        bool stale = view.contentsDirty_ || (view.laidOutSinceDisplay_ && backing.drawsContent) ||
                     backing.contentSize != b.size || std::fabs(backing.content.sx - sx) > 1e-6 ||
                     std::fabs(backing.content.sy - sy) > 1e-6 || scrolledSincePainted(backing, b) ||
                     backgroundChangedSincePainted(view, backing);
        if (!stale && backing.limited) {
            // A large layer keeps only the part near the visible area: paint again once more shows.
            base::Rect visible = visibleLocalRect(m).intersection(b);
            const base::Rect& kept = backing.contentExtent;
            if (!visible.isNull() && !visible.isEmpty() &&
                (visible.minX() < kept.minX() - 0.5 || visible.minY() < kept.minY() - 0.5 ||
                 visible.maxX() > kept.maxX() + 0.5 || visible.maxY() > kept.maxY() + 0.5))
                stale = true;
        }
        if (stale) {
            if (!paintSolidBackground(view, backing, m)) paintContent(view, backing, m, true);
            paintBorder(view, backing, m);
            view.contentsDirty_ = false;
            view.laidOutSinceDisplay_ = false;
        }
        drawBacking(view, backing, m, opacity);
    }
    if (!covered) view.laidOutSinceDisplay_ = false;

    const auto children = view.subviews();
    if (!children.empty()) {
        if (!view.clipsToBounds()) {
            for (auto& child : children) drawView(*child, m, opacity);
        } else if (axisAligned(m) && view.layer().cornerRadius() <= 0) {
            pushClip(m, b);
            if (!scissors.back().isEmpty())
                for (auto& child : children) drawView(*child, m, opacity);
            popClip();
        } else {
            // Rounded or turned clip: the subviews are drawn apart and through the clip's mask.
            RasterSpace space = RasterSpace::of(m, b);
            if (!space.empty()) {
                const Layer& layer = view.layer();
                auto key = std::make_tuple(space.width, space.height, layer.cornerRadius(),
                                           layer.maskedCorners(), space.phase.x, space.phase.y);
                if (!backing.mask.name || backing.maskKey != key) {
                    QImage mask = blankImage(space.width, space.height);
                    {
                        QPainter painter(&mask);
                        painter.setTransform(qtransform(space.toRaster));
                        GraphicsContext context(painter, std::max(space.sx, space.sy));
                        if (layer.cornerRadius() > 0)
                            context.clipToPath(
                                BezierPath::roundedRect(b, layer.maskedCorners(), layer.cornerRadius()));
                        else
                            context.clipToRect(b);
                        context.setFillColor(Color::white());
                        context.fillRect(space.local);
                    }
                    uploadImage(backing.mask, mask);
                    backing.maskKey = key;
                }
                RenderTarget target = acquire(space.width, space.height);
                SavedTarget saved = enterTarget(target);
                for (auto& child : children) drawView(*child, space.toRaster, 1);
                returnTo(saved);
                drawQuad(m, space.local, target.texture.name, false, opacity, backing.mask.name);
                ++statistics.groupsDrawn;
            }
        }
    }
    if (!isGL && !covered && backing.border.present) drawBorder(m, backing, opacity);
}

void Compositor::State::drawBorder(const AffineTransform& m, LayerBacking& backing, double opacity) {
    // A border is a ring: its four sides are drawn, not the empty middle.
    const base::Rect& local = backing.border.local;
    const double edge = backing.borderEdge;
    if (!(edge > 0) || edge * 2 >= std::min(local.width(), local.height())) {
        drawQuad(m, local, backing.border.texture.name, false, opacity);
        return;
    }
    const base::Rect strips[4] = {
        base::Rect(local.minX(), local.minY(), local.width(), edge),
        base::Rect(local.minX(), local.maxY() - edge, local.width(), edge),
        base::Rect(local.minX(), local.minY() + edge, edge, local.height() - 2 * edge),
        base::Rect(local.maxX() - edge, local.minY() + edge, edge, local.height() - 2 * edge)};
    for (const base::Rect& strip : strips) {
        const float u0 = static_cast<float>((strip.minX() - local.minX()) / local.width());
        const float u1 = static_cast<float>((strip.maxX() - local.minX()) / local.width());
        const float v0 = static_cast<float>((strip.minY() - local.minY()) / local.height());
        const float v1 = static_cast<float>((strip.maxY() - local.minY()) / local.height());
        const float tex[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
        drawQuad(m, strip, backing.border.texture.name, false, opacity, 0, tex);
    }
}

void Compositor::State::drawGroup(View& view, const AffineTransform& m, double opacity) {
    const base::Rect b = view.presentationBounds();
    RasterSpace space = RasterSpace::of(m, b);
    if (space.empty()) return;
    RenderTarget target = acquire(space.width, space.height);
    SavedTarget saved = enterTarget(target);
    drawSelf(view, space.toRaster, 1);
    returnTo(saved);
    ++statistics.groupsDrawn;

    if (!view.transition_) {
        drawQuad(m, space.local, target.texture.name, false, opacity);
        return;
    }
    const TransitionAnimation& transition = *view.transition_;
    const double p = std::clamp(transition.timing.progress(Animator::shared().presentationTime()), 0.0, 1.0);
    LayerBacking& backing = backingOf(view);
    const QImage& before = transition.before.qimage();
    if (!before.isNull() && backing.beforeKey != before.cacheKey()) {
        uploadImage(backing.before,
                    before.format() == kPixelFormat ? before : before.convertToFormat(kPixelFormat));
        backing.beforeKey = before.cacheKey();
    }
    const GLuint beforeTexture = before.isNull() ? 0 : backing.before.name;
    switch (transition.kind) {
        case AnimationTransition::FlipFromLeft:
        case AnimationTransition::FlipFromRight:
        case AnimationTransition::FlipFromTop:
        case AnimationTransition::FlipFromBottom: {
            const bool vertical = transition.kind == AnimationTransition::FlipFromTop ||
                                  transition.kind == AnimationTransition::FlipFromBottom;
            const double squash = std::max(std::fabs(std::cos(p * M_PI)), 0.001);
            AffineTransform flip =
                AffineTransform::translation(-b.midX(), -b.midY())
                    .concatenating(AffineTransform::scale(vertical ? 1 : squash, vertical ? squash : 1))
                    .concatenating(AffineTransform::translation(b.midX(), b.midY()))
                    .concatenating(m);
            if (p < 0.5) {
                if (beforeTexture) drawQuad(flip, b, beforeTexture, false, opacity);
            } else {
                drawQuad(flip, space.local, target.texture.name, false, opacity);
            }
            return;
        }
        default:
            drawQuad(m, space.local, target.texture.name, false, opacity * p);
            if (beforeTexture) drawQuad(m, b, beforeTexture, false, opacity * (1 - p));
            return;
    }
}

Compositor::State::SavedTarget Compositor::State::enterTarget(const RenderTarget& target) {
    SavedTarget saved{targetFramebuffer, targetWidth, targetHeight, std::move(scissors)};
    scissors.clear();
    bindTarget(target.framebuffer, target.texture.width, target.texture.height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    return saved;
}

void Compositor::State::returnTo(SavedTarget& saved) {
    scissors = std::move(saved.scissors);
    bindTarget(saved.framebuffer, saved.width, saved.height);
}

GLuint Compositor::State::boundTexture() const {
    if (targetFramebuffer == frame.framebuffer) return frame.texture.name;
    for (const RenderTarget& target : inUse)
        if (target.framebuffer == targetFramebuffer) return target.texture.name;
    return 0;
}

RenderTarget Compositor::State::copyOfTarget(const QRect& region) {
    const GLuint source = boundTexture();
    const bool sourceRowsUp = targetRowsUp;
    const double width = targetWidth, height = targetHeight;
    // The frame's texture may be larger than the frame, which is its first rows and columns.
    const bool fromFrame = source && source == frame.texture.name;
    const double textureWidth = fromFrame ? frameTextureWidth : width;
    const double textureHeight = fromFrame ? frameTextureHeight : height;
    const QRect inside = region.intersected(QRect(0, 0, targetWidth, targetHeight));
    RenderTarget copy = acquire(region.width(), region.height());
    SavedTarget saved = enterTarget(copy);
    if (source && !inside.isEmpty()) {
        const float u0 = static_cast<float>(inside.x() / textureWidth);
        const float u1 = static_cast<float>((inside.x() + inside.width()) / textureWidth);
        float v0 = static_cast<float>(inside.y() / textureHeight);
        float v1 = static_cast<float>((inside.y() + inside.height()) / textureHeight);
        if (sourceRowsUp) {
            v0 = static_cast<float>((height - inside.y()) / textureHeight);
            v1 = static_cast<float>((height - inside.y() - inside.height()) / textureHeight);
        }
        const float tex[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
        replacing = true;
        drawQuad(AffineTransform(),
                 base::Rect(inside.x() - region.x(), inside.y() - region.y(), inside.width(), inside.height()),
                 source, false, 1, 0, tex);
        replacing = false;
    }
    returnTo(saved);
    return copy;
}

std::pair<RenderTarget, QRect> Compositor::State::blurredTarget(const QRect& area, double radius) {
    // A wide blur is drawn at a half, a quarter or an eighth of the size: its box passes stay short.
    const int box = blurBoxRadius(radius);
    int shift = 0;
    while ((box >> shift) > 4 && shift < 3) ++shift;
    const int unit = 1 << shift;
    const int margin = static_cast<int>(std::ceil(radius * 2));
    QRect grab = area.adjusted(-margin, -margin, margin, margin);
    grab.setWidth((grab.width() + unit - 1) / unit * unit);
    grab.setHeight((grab.height() + unit - 1) / unit * unit);
    RenderTarget level = copyOfTarget(grab);
    replacing = true;
    for (int step = 0; step < shift; ++step) {
        RenderTarget half = acquire(level.texture.width / 2, level.texture.height / 2);
        SavedTarget saved = enterTarget(half);
        drawQuad(AffineTransform(), base::Rect(0, 0, half.texture.width, half.texture.height),
                 level.texture.name, false, 1, 0, nullptr);
        returnTo(saved);
        level = half;
    }
    const int reduced = std::clamp(static_cast<int>(std::lround(static_cast<double>(box) / unit)), 1,
                                   kMaxBoxRadius);
    const int width = level.texture.width, height = level.texture.height;
    RenderTarget other = acquire(width, height);
    programOverride = BoxPass;
    for (int pass = 0; pass < 6; ++pass) {
        const bool horizontal = pass % 2 == 0;
        SavedTarget saved = enterTarget(other);
        Program& program = useProgram(BoxPass);
        glUniform2f(program.uStep, horizontal ? 1.f / static_cast<float>(width) : 0.f,
                    horizontal ? 0.f : 1.f / static_cast<float>(height));
        glUniform1i(program.uRadius, reduced);
        drawQuad(AffineTransform(), base::Rect(0, 0, width, height), level.texture.name, false, 1, 0, nullptr);
        returnTo(saved);
        std::swap(level, other);
    }
    programOverride = -1;
    replacing = false;
    return {level, grab};
}

void Compositor::State::drawWithBackdrop(View& view, const AffineTransform& m, double opacity) {
    auto* effectView = dynamic_cast<VisualEffectView*>(&view);
    const auto effect = effectView ? effectView->effect() : std::nullopt;
    if (!effect) {
        drawSelf(view, m, opacity);
        return;
    }
    // What lies behind is what has been drawn so far into the target: it is blurred or blended on the
    // GPU, never read back.
    const base::Rect device = m.apply(view.presentationBounds());
    QRect area(static_cast<int>(std::floor(device.minX())), static_cast<int>(std::floor(device.minY())), 0,
               0);
    area.setRight(static_cast<int>(std::ceil(device.maxX())) - 1);
    area.setBottom(static_cast<int>(std::ceil(device.maxY())) - 1);
    area = area.intersected(QRect(0, 0, targetWidth, targetHeight));
    if (!scissors.empty()) area = area.intersected(scissors.back());
    if (area.isEmpty()) return;
    const AffineTransform identity;
    const base::Rect areaRect(area.x(), area.y(), area.width(), area.height());
    if (effect->kind == VisualEffect::Kind::Blur) {
        auto [blurred, covered] = blurredTarget(area, effect->blurRadius() * scaleOf(m));
        const float u0 = static_cast<float>(area.x() - covered.x()) / static_cast<float>(covered.width());
        const float u1 = static_cast<float>(area.right() + 1 - covered.x()) / static_cast<float>(covered.width());
        const float v0 = static_cast<float>(area.y() - covered.y()) / static_cast<float>(covered.height());
        const float v1 =
            static_cast<float>(area.bottom() + 1 - covered.y()) / static_cast<float>(covered.height());
        const float tex[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
        Program& program = useProgram(Backdrop);
        glUniform1f(program.uSaturation, static_cast<float>(effect->saturation()));
        programOverride = Backdrop;
        drawQuad(identity, areaRect, blurred.texture.name, false, opacity, 0, tex);
        programOverride = -1;
        // The tint, the background and the subviews: the view's layer as any other.
        drawSelf(view, m, opacity);
        ++statistics.groupsDrawn;
        return;
    }
    // Vibrancy: the subviews are drawn apart and blended into what lies behind.
    RenderTarget content = acquire(area.width(), area.height());
    {
        SavedTarget saved = enterTarget(content);
        const AffineTransform inner = m.concatenating(AffineTransform::translation(-area.x(), -area.y()));
        for (auto& child : view.subviews()) drawView(*child, inner, 1);
        returnTo(saved);
    }
    if (effect->isDark()) {
        glBlendFunc(GL_ONE, GL_ONE);
        drawQuad(identity, areaRect, content.texture.name, false, opacity, 0, nullptr);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        RenderTarget behind = copyOfTarget(area);
        programOverride = ColorBurn;
        replacing = true;
        drawQuad(identity, areaRect, content.texture.name, false, opacity, behind.texture.name, nullptr);
        replacing = false;
        programOverride = -1;
    }
    ++statistics.groupsDrawn;
}

namespace {

// The main thread's compositor: made on first use, or on a worker when asked to be prepared early.
struct CompositorMainSlot {
    std::mutex mutex;  // guards everything below
    std::condition_variable made;
    enum class Stage { NotStarted, Preparing, Ready } stage = Stage::NotStarted;
    std::unique_ptr<Compositor> compositor;
};

CompositorMainSlot& compositorMainSlot() {
    static CompositorMainSlot slot;
    return slot;
}

// How long the main thread waits at most for a compositor being made on a worker.
constexpr double kCompositorPreparationTimeout = 30;

}  // namespace

std::unique_ptr<Compositor> Compositor::make() {
    auto context = gl::Context::create(applicationShareGroup());
    if (!context) return nullptr;
    std::unique_ptr<Compositor> made(new Compositor(context));
    // Current only while its programs are made: the thread that made it lets it go.
    gl::ScopedCurrent current(context.get());
    if (gl::Context::current() != context.get() || !made->state_->setUp()) return nullptr;
    return made;
}

Compositor* Compositor::main() {
    auto& slot = compositorMainSlot();
    std::unique_lock lock(slot.mutex);
    if (slot.stage == CompositorMainSlot::Stage::NotStarted) {
        slot.compositor = make();
        slot.stage = CompositorMainSlot::Stage::Ready;
    }
    if (!slot.made.wait_for(lock, std::chrono::duration<double>(kCompositorPreparationTimeout),
                            [&] { return slot.stage == CompositorMainSlot::Stage::Ready; })) {
        base::log("Compositor: the OpenGL ES compositor is still being made");
        return nullptr;
    }
    return slot.compositor.get();
}

Compositor* Compositor::forFrame() {
    {
        auto& slot = compositorMainSlot();
        std::lock_guard lock(slot.mutex);
        if (slot.stage == CompositorMainSlot::Stage::Preparing) return nullptr;
        if (slot.stage == CompositorMainSlot::Stage::Ready) return slot.compositor.get();
    }
    return main();
}

bool Compositor::isBeingPrepared() {
    auto& slot = compositorMainSlot();
    std::lock_guard lock(slot.mutex);
    return slot.stage == CompositorMainSlot::Stage::Preparing;
}

void Compositor::prepareInBackground(const base::Queue& queue, std::function<void()> onReady) {
    auto& slot = compositorMainSlot();
    {
        std::lock_guard lock(slot.mutex);
        if (slot.stage != CompositorMainSlot::Stage::NotStarted) {
            if (onReady && slot.stage == CompositorMainSlot::Stage::Ready)
                base::Queue::main().async(std::move(onReady));
            return;
        }
        slot.stage = CompositorMainSlot::Stage::Preparing;
    }
    queue.async([onReady = std::move(onReady)]() mutable {
        std::unique_ptr<Compositor> made = make();
        auto& slot = compositorMainSlot();
        {
            std::lock_guard lock(slot.mutex);
            slot.compositor = std::move(made);
            slot.stage = CompositorMainSlot::Stage::Ready;
        }
        slot.made.notify_all();
        if (onReady) base::Queue::main().async(std::move(onReady));
    });
}

const std::shared_ptr<gl::ShareGroup>& Compositor::applicationShareGroup() {
    static std::shared_ptr<gl::ShareGroup> group = gl::ShareGroup::create();
    return group;
}

Compositor::Compositor(std::shared_ptr<gl::Context> context) : state_(std::make_unique<State>()) {
    state_->context = std::move(context);
}

Compositor::~Compositor() = default;

const Compositor::Statistics& Compositor::statistics() const {
    return state_->statistics;
}

const std::shared_ptr<gl::Context>& Compositor::context() const {
    return state_->context;
}

void Compositor::setLayerBudget(std::size_t bytes) {
    state_->layerBudget = bytes;
}

std::size_t Compositor::layerBudget() const {
    return state_->layerBudget;
}

std::size_t Compositor::layerBytes() const {
    return state_->layerBytes;
}

bool Compositor::composite(View& root, double scale, bool newestGLPictures) {
    // What the frame draws and what it records as drawn (for the next frame's damage) are taken at
    // one instant.
    Animator::FrameInstant instant;
    State& s = *state_;
    s.newestGLPictures = newestGLPictures;
    s.statistics = {};
    ++s.frameNumber;
    const base::Rect b = root.presentationBounds();
    const int width = static_cast<int>(std::ceil(b.width() * scale - 1e-6));
    const int height = static_cast<int>(std::ceil(b.height() * scale - 1e-6));
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    gl::ScopedCurrent current(s.context.get());
    if (gl::Context::current() != s.context.get()) return false;
    // The root draws in its own bounds coordinates.
    const AffineTransform m = AffineTransform::translation(-b.origin.x, -b.origin.y)
                                  .concatenating(AffineTransform::scale(scale, scale));
    // When the last frame showed the same root and no layer is to be painted again, only where
    // something moved, changed or went is drawn again; the rest of the last frame stays.
    std::vector<Shown> shown;
    std::optional<QRect> damage;
    if (s.frame.texture.width == width && s.frame.texture.height == height && s.lastScale == scale &&
        root.backing_ && s.lastRoot.lock() == root.backing_ && !root.drawsWithBackdrop() &&
        !root.transition_ && s.collectSelf(root, m, 1, shown)) {
        damage = s.damageSince(shown).intersected(QRect(0, 0, width, height));
        s.statistics.pixelsRedrawn = static_cast<long>(damage->width()) * damage->height();
        if (damage->isEmpty()) {
            s.lastShown = std::move(shown);
            return true;
        }
    }
    if (s.frame.framebuffer && width <= s.frameTextureWidth && height <= s.frameTextureHeight) {
        s.frame.texture.width = width;
        s.frame.texture.height = height;
    } else if (s.frame.texture.width != width || s.frame.texture.height != height) {
        // Grown past it: one that holds every size so far, so that turning back makes none either.
        const int textureWidth = std::max(width, s.frameTextureWidth);
        const int textureHeight = std::max(height, s.frameTextureHeight);
        if (s.frame.framebuffer) glDeleteFramebuffers(1, &s.frame.framebuffer);
        if (s.frame.texture.name) glDeleteTextures(1, &s.frame.texture.name);
        s.frame = {};
        s.frameTextureWidth = s.frameTextureHeight = 0;
        glGenTextures(1, &s.frame.texture.name);
        glBindTexture(GL_TEXTURE_2D, s.frame.texture.name);
        // The frame holds RGBA as GL views do, so that an opaque GL view is copied into it without a
        // conversion (a software renderer then copies memory instead of drawing).
        if (s.context->apiVersion() >= 3)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth, textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, kGLFormat, textureWidth, textureHeight, 0, kGLFormat, GL_UNSIGNED_BYTE,
                         nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        s.frame.texture.width = width;
        s.frame.texture.height = height;
        glGenFramebuffers(1, &s.frame.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, s.frame.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.frame.texture.name, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            base::logf("Compositor: frame of %dx%d incomplete", width, height);
            return false;
        }
        s.frameTextureWidth = textureWidth;
        s.frameTextureHeight = textureHeight;
    }
    s.scale = scale;
    s.scissors.clear();
    if (damage)
        s.scissors.push_back(*damage);
    else
        s.statistics.pixelsRedrawn = static_cast<long>(width) * height;
    s.bindTarget(s.frame.framebuffer, width, height);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    s.blending = true;
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // An opaque GL view covering all that is drawn again is copied over it: nothing beneath it is
    // cleared or drawn.
    s.occluder = nullptr;
    s.occluderPath.clear();
    if (!root.drawsWithBackdrop() && !root.transition_ && !root.isHidden()) {
        const QRect whole(0, 0, width, height);
        std::vector<View*> path;
        s.findOccluder(root, m, 1, whole, damage ? *damage : whole, path);
    }
    s.beneathOccluder = s.occluder != nullptr;
    // A plain opaque background of the root is the colour the frame is cleared to.
    s.clearedBackground = nullptr;
    const auto background = root.presentationBackgroundColor();
    if (background && background->a >= 1 && root.presentationAlpha() >= 1 && !root.isHidden() &&
        root.layer().cornerRadius() <= 0 && root.layer().shadowOpacity() <= 0) {
        glClearColor(static_cast<float>(background->r), static_cast<float>(background->g),
                     static_cast<float>(background->b), 1);
        s.clearedBackground = &root;
    } else {
        glClearColor(0, 0, 0, 0);
    }
    if (!s.occluder) glClear(GL_COLOR_BUFFER_BIT);
    if (root.drawsWithBackdrop())
        s.drawWithBackdrop(root, m, 1);
    else if (root.transition_)
        s.drawGroup(root, m, 1);
    else
        s.drawSelf(root, m, 1);
    s.occluder = nullptr;
    s.occluderPath.clear();
    s.beneathOccluder = false;
    s.scissors.clear();
    glDisable(GL_SCISSOR_TEST);
    // What this frame shows, for the next one (drawing may have painted layers again).
    if (!damage || s.statistics.layersPainted > 0) {
        shown.clear();
        if (!root.drawsWithBackdrop() && !root.transition_ && s.collectSelf(root, m, 1, shown)) {
            s.lastRoot = root.backing_;
        } else {
            s.lastRoot.reset();
            shown.clear();
        }
    }
    s.lastShown = std::move(shown);
    s.lastScale = scale;
    s.releaseTargets();
    s.trimImageCache();
    s.keepLayersToBudget();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFlush();
    return true;
}

bool Compositor::readFrameInto(QImage& pixels) {
    State& s = *state_;
    if (!s.frame.framebuffer) return false;
    gl::ScopedCurrent current(s.context.get());
    if (gl::Context::current() != s.context.get()) return false;
    const int width = s.frame.texture.width, height = s.frame.texture.height;
    if (pixels.width() != width || pixels.height() != height || pixels.format() != kPixelFormat)
        pixels = clearedPixels(width, height, kPixelFormat);
    glBindFramebuffer(GL_FRAMEBUFFER, s.frame.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    s.readPixels(QRect(0, 0, width, height), pixels, true);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The frame's rows run bottom up; an image's top down.
    pixels.mirror(false, true);
    return true;
}

bool Compositor::present(gl::WindowSurface& surface) {
    State& s = *state_;
    if (!s.frame.framebuffer || s.context->apiVersion() < 3) return false;
    gl::ScopedCurrent current(s.context.get());
    if (gl::Context::current() != s.context.get()) return false;
    const int width = s.frame.texture.width, height = s.frame.texture.height;
    return surface.present(*s.context, [&](int surfaceWidth, int surfaceHeight) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The frame's rows run bottom up as the window's do: a plain copy of its top-left part.
        const int shownWidth = std::min(width, surfaceWidth), shownHeight = std::min(height, surfaceHeight);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s.frame.framebuffer);
        glBlitFramebuffer(0, height - shownHeight, shownWidth, height, 0, surfaceHeight - shownHeight,
                          shownWidth, surfaceHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    });
}

QSize Compositor::frameSize() const {
    return {state_->frame.texture.width, state_->frame.texture.height};
}

Image Compositor::readFrame() {
    QImage pixels;
    if (!readFrameInto(pixels)) return {};
    return Image(std::move(pixels), state_->scale);
}

void Compositor::finish() {
    gl::ScopedCurrent current(state_->context.get());
    if (gl::Context::current() == state_->context.get()) glFinish();
}

}  // namespace ui
