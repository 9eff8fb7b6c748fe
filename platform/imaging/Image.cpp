/*
 * Builds images as graphs of shared nodes: an operation returns a new Image whose node refers to
 * its inputs, and nothing is drawn here. Geometry and compositing become kernel nodes that carry a
 * GLSL kernel, its arguments, an extent and a callback for the region they read, while colour
 * matching has a node kind of its own. Transforms in a row are folded into one, and a colour match
 * followed by its inverse cancels. The exception to this laziness is bitmapMatchedTo, which
 * converts pixels at once on the CPU and remembers its last result. That memo and the list of
 * remembered kernels are process-wide, each behind its own mutex.
 */
#include "platform/imaging/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/imaging/Filter.h"
#include "platform/imaging/Parameter.h"
#include "platform/imaging/detail/Node.h"

namespace imaging {

using base::AffineTransform;
using base::Rect;

namespace detail {

namespace {

// Takes the matrix row by row and writes it out transposed: the entries appear in the order m[0],
// m[3], m[6], m[1], and so on.
std::string matrixText(const std::array<double, 9>& m) {
    // GLSL matrices are column-major: column j holds m[j], m[3 + j], m[6 + j].
    std::string text = "mat3(";
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) {
            // std::to_string writes six decimals, as in 1.000000, so even whole numbers come out
            // as float literals, which a GLSL ES mat3 constructor can take as they are.
            text += std::to_string(m[static_cast<std::size_t>(row * 3 + column)]);
            text += (column == 2 && row == 2) ? ")" : ", ";
        }
    return text;
}

std::shared_ptr<const Kernel> builtIn(const char* source) {
    std::string error;
    auto kernels = Kernel::parse(source, &error);
    // The framework's own kernels are fixed text; an empty parse is a programming error.
    return kernels.at(0);
}

// Guards the list below. Both are allocated once and not freed, so they stay usable while the
// process shuts down.
std::mutex& rememberedMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
std::vector<std::shared_ptr<const Kernel>>& remembered() {
    static auto* kernels = new std::vector<std::shared_ptr<const Kernel>>();
    return *kernels;
}

}  // namespace

// The list holds strong references and is not pruned, so a kernel passed here lives as long as the
// process. Duplicates are not looked for: one passed twice is listed twice.
void rememberKernel(std::shared_ptr<const Kernel> kernel) {
    std::lock_guard lock(rememberedMutex());
    remembered().push_back(std::move(kernel));
}

std::vector<std::shared_ptr<const Kernel>> knownKernels() {
    std::vector<std::shared_ptr<const Kernel>> kernels;
    // The accessors parse their kernels on first use, which happens here before the lock is taken.
    // shared_from_this works because each accessor's static shared_ptr owns its kernel.
    for (const Kernel* own :
         {&transformKernel(), &cropKernel(), &clampKernel(), &tileKernel(), &constantKernel(),
          &sourceOverKernel(), &colorMatchKernel(), &areaAverageKernel()})
        kernels.push_back(own->shared_from_this());
    std::lock_guard lock(rememberedMutex());
    kernels.insert(kernels.end(), remembered().begin(), remembered().end());
    return kernels;
}

// GLSL that the kernels below rely on, so it has to precede their text. The version directive must
// open a shader, which is why the raw string starts with it and not with a line break. destCoord
// turns a fragment into a position in the image: with origin 10, viewport origin 0 and scale 1,
// the first fragment, at 0.5, is position 10.5. The colour curves work on the absolute value and
// put the sign back, so negative components from wide-gamut colours survive.
const std::string& kernelPrelude() {
    // sampleAt tests the bounds before it clamps, with minimum edges inside and maximum edges
    // outside, and reads transparent beyond them. Dividing by a negative rectangle height flips
    // the rows: with rect y 100 and height -100, position 25 becomes texture coordinate 0.75.
    // pq_match unpremultiplies first because the transfer curves are not linear, so converting
    // premultiplied values would shift the colour of translucent pixels.
    static const std::string prelude = std::string(R"(#version 300 es
precision highp float;
precision highp int;
struct Sampler {
    sampler2D tex;
    vec4 rect;       // working-space rectangle the texture maps to (height negative when rows run top down)
    vec4 bounds;     // minX, minY, maxX, maxY of the valid pixels
    mat3 transform;  // from the kernel's positions to the texture's (an affine transform not yet drawn)
    ivec2 match;     // colour spaces from and to, matched as sampleHere reads (a match not yet drawn)
    bool clamped;    // positions are clamped into clampArea (an edge clamp not yet drawn)
    vec4 clampArea;  // minX, minY, maxX, maxY in the texture's space
    // Where the pass reads its images where it writes on texel centres (PQ_HERE_ON_TEXELS), the texel
    // a fragment reads: fragment * texelMap.xy + texelMap.zw, transparent outside texelValid (min,
    // max), clamped into texelClamp (min, max).
    ivec4 texelMap;
    ivec4 texelValid;
    ivec4 texelClamp;
};
uniform vec2 pq_origin;
uniform vec2 pq_viewportOrigin;
uniform vec2 pq_scale;
out vec4 pq_fragColor;
vec2 destCoord() { return pq_origin + (gl_FragCoord.xy - pq_viewportOrigin) * pq_scale; }
vec4 unpremultiply(vec4 c) { return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0); }
vec4 premultiply(vec4 c) { return vec4(c.rgb * c.a, c.a); }
vec3 pq_srgbDecode(vec3 v) {
    vec3 a = abs(v);
    return sign(v) * mix(pow((a + 0.055) / 1.055, vec3(2.4)), a / 12.92, vec3(lessThanEqual(a, vec3(0.04045))));
}
vec3 pq_srgbEncode(vec3 v) {
    vec3 a = abs(v);
    return sign(v) * mix(1.055 * pow(a, vec3(1.0 / 2.4)) - 0.055, a * 12.92, vec3(lessThanEqual(a, vec3(0.0031308))));
}
// Colour spaces: 0 none, 1 sRGB, 2 Display P3, 3 linear sRGB, 4 grey gamma 2.2.
vec3 pq_toLinear(vec3 c, int space) {
    if (space == 1) return pq_srgbDecode(c);
    if (space == 2) return )") + matrixText(linearP3ToLinearSRGB()) +
                                       R"( * pq_srgbDecode(c);
    if (space == 4) return vec3(sign(c.r) * pow(abs(c.r), 2.2));
    return c;
}
vec3 pq_fromLinear(vec3 c, int space) {
    if (space == 1) return pq_srgbEncode(c);
    if (space == 2) return pq_srgbEncode()" +
                                       matrixText(linearSRGBToLinearP3()) +
                                       R"( * c);
    if (space == 4) {
        float y = dot(c, vec3(0.2126, 0.7152, 0.0722));
        return vec3(sign(y) * pow(abs(y), 1.0 / 2.2));
    }
    return c;
}
vec4 pq_match(vec4 premultiplied, ivec2 spaces) {
    vec4 c = unpremultiply(premultiplied);
    return premultiply(vec4(pq_fromLinear(pq_toLinear(c.rgb, spaces.x), spaces.y), c.a));
}
vec4 sampleAt(Sampler s, vec2 p) {
    p = (s.transform * vec3(p, 1.0)).xy;
    if (p.x < s.bounds.x || p.y < s.bounds.y || p.x >= s.bounds.z || p.y >= s.bounds.w) return vec4(0.0);
    if (s.clamped) p = clamp(p, s.clampArea.xy, s.clampArea.zw);
    return texture(s.tex, (p - s.rect.xy) / s.rect.zw);
}
// A pending match applies to one read per pixel, where the kernel writes (only such readers get one).
// (The renderer defines PQ_PENDING_MATCHES where an image of the pass has one: the test would
// otherwise cost every read a match on a software rasteriser, which runs both sides of a branch.)
vec4 sampleHere(Sampler s) {
#ifdef PQ_HERE_ON_TEXELS
    ivec2 i = ivec2(gl_FragCoord.xy) * s.texelMap.xy + s.texelMap.zw;
    vec4 c = all(greaterThanEqual(i, s.texelValid.xy)) && all(lessThanEqual(i, s.texelValid.zw))
                 ? texelFetch(s.tex, clamp(i, s.texelClamp.xy, s.texelClamp.zw), 0)
                 : vec4(0.0);
#else
    vec4 c = sampleAt(s, destCoord());
#endif
#ifdef PQ_PENDING_MATCHES
    if (s.match.x != s.match.y) c = pq_match(c, s.match);
#endif
    return c;
}
vec4 pq_readHere(Sampler s) { return sampleHere(s); }
)";
    return prelude;
}

// Works backwards: each output pixel asks the inverse matrix where it came from, so the output has
// no holes whatever the scale.
const Kernel& transformKernel() {
    static const std::shared_ptr<const Kernel> kernel = builtIn(R"(
kernel vec4 pq_transform(Sampler image, mat3 inverse) {
    return sampleAt(image, (inverse * vec3(destCoord(), 1.0)).xy);
})");
    return *kernel;
}

// The test is half open, so two crops that share an edge neither both keep nor both drop a pixel
// lying on it. The image is read only where the kernel writes, which lets a pending colour match
// be applied in the same read.
const Kernel& cropKernel() {
    static const std::shared_ptr<const Kernel> kernel = builtIn(R"(
kernel vec4 pq_crop(Sampler image, vec4 rect) {
    vec2 p = destCoord();
    bool inside = p.x >= rect.x && p.y >= rect.y && p.x < rect.x + rect.z && p.y < rect.y + rect.w;
    return inside ? sampleHere(image) : vec4(0.0);
})");
    return *kernel;
}

// Positions are held to the centres of the edge pixels. For a rectangle from 0 to 100, x = -3
// reads 0.5 and x = 120 reads 99.5. Clamping to 100 itself would fail the half-open bounds test in
// sampleAt and read transparent.
const Kernel& clampKernel() {
    static const std::shared_ptr<const Kernel> kernel = builtIn(R"(
kernel vec4 pq_clamp(Sampler image, vec4 rect) {
    vec2 p = clamp(destCoord(), rect.xy + 0.5, rect.xy + rect.zw - 0.5);
    return sampleAt(image, p);
})");
    return *kernel;
}

// GLSL's mod takes the sign of the divisor, so positions left of or below the tile wrap properly:
// with a tile from 0 to 100, -3 becomes 97. The rectangle's width and height must not be zero.
const Kernel& tileKernel() {
    static const std::shared_ptr<const Kernel> kernel = builtIn(R"(
kernel vec4 pq_tile(Sampler image, mat3 inverse, vec4 rect) {
    vec2 q = (inverse * vec3(destCoord(), 1.0)).xy;
    q = rect.xy + mod(q - rect.xy, rect.zw);
    return sampleAt(image, q);
})");
    return *kernel;
}

const Kernel& constantKernel() {
    static const std::shared_ptr<const Kernel> kernel =
        builtIn("kernel vec4 pq_constant(vec4 color) { return color; }");
    return *kernel;
}

// Premultiplied source-over. Half-transparent red (0.5, 0, 0, 0.5) over opaque blue (0, 0, 1, 1)
// gives (0.5, 0, 0.5, 1).
const Kernel& sourceOverKernel() {
    static const std::shared_ptr<const Kernel> kernel = builtIn(R"(
kernel vec4 pq_sourceOver(Sampler inputImage, Sampler inputBackgroundImage) {
    vec4 s = sampleHere(inputImage);
    return s + sampleHere(inputBackgroundImage) * (1.0 - s.a);
})");
    return *kernel;
}

// Averages a grid of samples placed at the middle of equal cells: with a footprint of 4 and 4
// samples the offsets along an axis are -1.5, -0.5, 0.5 and 1.5. In the paired path each read is
// weighted by the samples it stands for. Three samples along an axis become one read of weight 2
// and one of weight 1, so both paths divide by the same total.
const Kernel& areaAverageKernel() {
    static const std::shared_ptr<const Kernel> kernel = builtIn(R"(
kernel vec4 pq_areaAverage(Sampler image, vec2 footprint, vec2 samples) {
    vec2 step = footprint / samples;
    vec2 first = destCoord() - 0.5 * footprint + 0.5 * step;
    vec4 sum = vec4(0.0);
#if defined(PQ_TEXEL_GRID_image) && defined(PQ_READS_INSIDE_image)
    // Every sample valid and pixel centres on texel centres: two neighbouring samples along each axis
    // are one filtered read between them, which on texel centres (a whole number of texels a sample)
    // is the mean of the four texels exactly; an odd count's last row and column are read alone. A
    // quarter of the reads, and the positions stepped in the texture's space without a transform each.
    vec2 origin = (image.transform * vec3(first, 1.0)).xy;
    vec2 across = (image.transform * vec3(step.x, 0.0, 0.0)).xy;
    vec2 down = (image.transform * vec3(0.0, step.y, 0.0)).xy;
    for (float y = 0.0; y < samples.y; y += 2.0) {
        float rows = min(samples.y - y, 2.0);
        vec2 row = origin + down * (y + 0.5 * (rows - 1.0));
        for (float x = 0.0; x < samples.x; x += 2.0) {
            float columns = min(samples.x - x, 2.0);
            vec2 p = row + across * (x + 0.5 * (columns - 1.0));
#if defined(PQ_CLAMPED_image)
            // A pair across the clamp's edge reads the edge pixel twice, as its clamped samples do.
            p = clamp(p, image.clampArea.xy, image.clampArea.zw);
#endif
            sum += rows * columns * texture(image.tex, (p - image.rect.xy) / image.rect.zw);
        }
    }
#else
    for (float y = 0.0; y < samples.y; y += 1.0)
        for (float x = 0.0; x < samples.x; x += 1.0) sum += sampleAt(image, first + vec2(x, y) * step);
#endif
    return sum / (samples.x * samples.y);
})");
    return *kernel;
}

// One axis of a separable Gaussian. With sigma 1 the weights at 1 and 2 are 0.607 and 0.135, so
// the paired read sits at 1.182 with weight 0.742, and bilinear filtering splits it back into the
// two taps. With an odd radius the last tap has no partner and is read at its own centre. Dividing
// by the summed weights makes up for the tail cut off at the radius. Taps outside the image still
// count as transparent, so edges fade. Sigma must be above zero because k divides by it.
const Kernel& gaussianPassKernel() {
    static const std::shared_ptr<const Kernel> kernel = builtIn(R"(
kernel vec4 gaussianPass(Sampler image, vec2 direction, float sigma, float radius) {
    vec2 p = destCoord();
    vec4 sum = sampleAt(image, p);
    float weights = 1.0;
    // exp(-i^2 / 2s^2) by its recurrence from the centre outwards: two exponentials per pixel instead
    // of one per tap, and weights that only shrink (no overflow for small deviations).
    float k = 1.0 / (2.0 * sigma * sigma);
    float w = 1.0;
    float ratio = exp(-k);
    float step = ratio * ratio;
    // Where the image is a texture read one texel per unit along the pass, at texel centres, and every
    // tap lies inside its valid pixels (and inside its clamp, which then changes nothing), taps i and
    // i + 1 are one filtered read between them, weighed by their sum: the same sum from half the reads.
    // (A drawn texture spans its rectangle with one texel per unit, its height negative when its rows
    // run top down.)
    vec2 t = (image.transform * vec3(p, 1.0)).xy;
    vec2 along = (image.transform * vec3(direction, 0.0)).xy;
    vec2 reach = abs(along) * radius;
    vec2 texel = (t - image.rect.xy) * sign(image.rect.zw);
    vec4 valid = image.clamped ? vec4(max(image.bounds.xy, image.clampArea.xy), min(image.bounds.zw, image.clampArea.zw))
                               : image.bounds;
    bool pairs = all(lessThan(abs(along - direction), vec2(1e-4))) &&
                 all(lessThan(abs(fract(texel) - 0.5), vec2(1e-3))) &&
                 all(greaterThanEqual(t - reach, valid.xy)) && all(lessThan(t + reach, valid.zw));
    if (pairs) {
        for (float i = 1.0; i <= radius; i += 2.0) {
            w *= ratio;
            ratio *= step;
            float first = w, second = 0.0;
            if (i + 1.0 <= radius) {
                w *= ratio;
                ratio *= step;
                second = w;
            }
            float both = first + second;
            vec2 offset = along * (i + second / both);
            sum += both * (texture(image.tex, (t + offset - image.rect.xy) / image.rect.zw) +
                           texture(image.tex, (t - offset - image.rect.xy) / image.rect.zw));
            weights += 2.0 * both;
        }
        return sum / weights;
    }
    for (float i = 1.0; i <= radius; i += 1.0) {
        w *= ratio;
        ratio *= step;
        sum += w * (sampleAt(image, p + direction * i) + sampleAt(image, p - direction * i));
        weights += 2.0 * w;
    }
    return sum / weights;
})");
    return *kernel;
}

// Where both spaces are defined as macros they are compile-time constants, and the shader compiler
// can drop the branches for the other spaces. Otherwise they are read from the arguments at run
// time.
const Kernel& colorMatchKernel() {
    static const std::shared_ptr<const Kernel> kernel = builtIn(R"(
kernel vec4 pq_colorMatch(Sampler image, int fromSpace, int toSpace) {
#if defined(PQ_VALUE_fromSpace) && defined(PQ_VALUE_toSpace)
    return pq_match(sampleHere(image), ivec2(PQ_VALUE_fromSpace, PQ_VALUE_toSpace));
#else
    return pq_match(sampleHere(image), ivec2(fromSpace, toSpace));
#endif
})");
    return *kernel;
}

// Column by column, the order of a GLSL mat3, so that the matrix times (x, y, 1) gives a*x + c*y +
// tx and b*x + d*y + ty. This is the opposite of the row order that matrixText takes.
Vector matrixOf(const AffineTransform& t) {
    return {t.a, t.b, 0, t.c, t.d, 0, t.tx, t.ty, 1};
}

// Inputs come in argument order, and an image passed twice is listed twice. Bitmaps and textures
// are leaves and give an empty list. A transform node's input is found through its arguments, not
// through transformInput, so it is counted once.
std::vector<Image> inputsOf(const Node& node) {
    std::vector<Image> inputs;
    if (node.kind == Node::Kind::Kernel) {
        const auto& kernelNode = static_cast<const KernelNode&>(node);
        for (const auto& argument : kernelNode.arguments)
            if (auto image = argument.image()) inputs.push_back(*image);
    } else if (node.kind == Node::Kind::ColorMatch) {
        inputs.push_back(static_cast<const ColorMatchNode&>(node).input);
    }
    return inputs;
}

}  // namespace detail

namespace {

// The kernel must be owned by a shared_ptr, or shared_from_this throws. The extent is taken as
// given, so the caller has to make it cover what the kernel can draw. The kernels that get a null
// roi in this code read no pixel other than the one they write.
Image makeKernelImage(const Kernel& kernel, const Rect& extent, Kernel::ROICallback roi,
                      std::vector<Parameter> arguments) {
    auto node = std::make_shared<detail::KernelNode>();
    node->extent = extent;
    node->kernel = kernel.shared_from_this();
    node->arguments = std::move(arguments);
    node->roi = std::move(roi);
    return Image(node);
}

// Null and infinite rectangles are passed through because they are markers, not areas to grow.
// Others gain the amount on every side: 10 by 10 grown by 2 is 14 by 14.
Rect outset(const Rect& rect, double amount) {
    if (rect.isNull() || rect.isInfinite()) return rect;
    return rect.insetBy(-amount, -amount);
}

}  // namespace

Image Image::fromBitmap(Bitmap bitmap) {
    // A null bitmap gives an Image without a node, which the operations below treat as no image at
    // all.
    if (bitmap.isNull()) return {};
    auto node = std::make_shared<detail::BitmapNode>();
    // The size has to be read before the bitmap is moved into the node.
    node->extent = Rect(0, 0, bitmap.width, bitmap.height);
    node->bitmap = std::move(bitmap);
    return Image(node);
}

Image Image::fromTexture(TextureSource source) {
    // Name 0 is no texture object in GL. The remaining checks use only the declared size, so no GL
    // context is needed here.
    if (source.name == 0 || source.width <= 0 || source.height <= 0) return {};
    auto node = std::make_shared<detail::TextureNode>();
    node->extent = Rect(0, 0, source.width, source.height);
    node->source = std::move(source);
    return Image(node);
}

Image Image::constantColor(const Color& color) {
    const double a = color.alpha;
    // The components are premultiplied in the colour's own space, as the match expects: red 1 with
    // alpha 0.5 is stored as (0.5, 0, 0, 0.5). The conversion itself is left to the match node
    // added below, and a colour in space None goes unconverted.
    Image straight = makeKernelImage(detail::constantKernel(), Rect::infinite(), nullptr,
                                     {Vector{color.red * a, color.green * a, color.blue * a, a}});
    return straight.colorMatchedToWorkingSpace(color.colorSpace);
}

// Unlike a default Image this one has a node, so it stands for a valid picture with nothing in it
// and not for a failure.
Image Image::emptyImage() {
    auto node = std::make_shared<detail::KernelNode>();
    node->extent = Rect::null();
    node->kernel = detail::constantKernel().shared_from_this();
    node->arguments = {Vector{0, 0, 0, 0}};
    return Image(node);
}

Rect Image::extent() const {
    return node_ ? node_->extent : Rect::null();
}

// Only an image that is directly a bitmap or a texture has a space to report. Anything derived
// from one, a colour match included, answers None.
ColorSpace Image::colorSpace() const {
    if (auto b = bitmap()) return b->colorSpace;
    if (auto t = textureSource()) return t->colorSpace;
    return ColorSpace::None;
}

// The pointer leads into the node, so it is valid only while some Image still holds that node.
const Bitmap* Image::bitmap() const {
    if (!node_ || node_->kind != detail::Node::Kind::Bitmap) return nullptr;
    return &static_cast<const detail::BitmapNode&>(*node_).bitmap;
}

const TextureSource* Image::textureSource() const {
    if (!node_ || node_->kind != detail::Node::Kind::Texture) return nullptr;
    return &static_cast<const detail::TextureNode&>(*node_).source;
}

// Transforms in a row collapse into one node over the first untransformed input, so pixels are
// resampled once however many calls are chained. Scaling by 2 and then by 0.5 hands back the
// original image.
Image Image::transformed(const AffineTransform& transform) const {
    if (!node_ || transform.isIdentity()) return *this;
    Image input = *this;
    AffineTransform combined = transform;
    if (node_->kind == detail::Node::Kind::Kernel) {
        const auto& kernelNode = static_cast<const detail::KernelNode&>(*node_);
        if (kernelNode.isTransform) {
            input = kernelNode.transformInput;
            // The earlier transform is applied first and the new one after it; swapping them would
            // change the result for a rotation combined with a translation, for instance.
            combined = kernelNode.transform.concatenating(transform);
            if (combined.isIdentity()) return input;
        }
    }
    // A singular transform flattens the image to a line or a point, and the kernel would have no
    // inverse to work with.
    if (!combined.isInvertible()) return emptyImage();
    const AffineTransform inverse = combined.inverted();
    auto node = std::make_shared<detail::KernelNode>();
    // Taken from the untransformed input, not from this image's extent, because boxes of boxes
    // grow. A 100 by 100 square turned by 45 degrees twice would end up 200 wide; from the
    // combined transform it is 100.
    node->extent = combined.apply(input.extent());
    node->kernel = detail::transformKernel().shared_from_this();
    node->arguments = {input, detail::matrixOf(inverse)};
    // Bilinear sampling reads one pixel beyond the mapped area; two keep tiles exact.
    node->roi = [inverse](int, const Rect& destination) { return outset(inverse.apply(destination), 2); };
    // These fields are what the next call to transformed folds into, so they must describe the
    // same input and matrix as the arguments above.
    node->isTransform = true;
    node->transform = combined;
    node->transformInput = input;
    return Image(node);
}

Image Image::cropped(const Rect& rect) const {
    if (!node_) return *this;
    // Standardizing first lets a rectangle with negative width or height crop like its positive
    // equivalent.
    const Rect extent = this->extent().intersection(rect.standardized());
    if (extent.isNull() || extent.isEmpty()) return emptyImage();
    // The kernel computes the far edge by adding size to origin in floats, so an infinite
    // rectangle is replaced by a finite one that spans a billion units each way.
    const Rect r = rect.isInfinite() ? Rect(-1e9, -1e9, 2e9, 2e9) : rect.standardized();
    return makeKernelImage(detail::cropKernel(), extent, nullptr, {*this, Vector::fromRect(r)});
}

// Repeats the edge pixels outwards without limit. An image that is already infinite, or has no
// pixels to repeat, is returned as it is.
Image Image::clampedToExtent() const {
    const Rect e = extent();
    if (!node_ || e.isInfinite() || e.isEmpty()) return *this;
    // A destination wholly outside still needs the nearest edge pixels. With an extent of 100 by
    // 50, a destination at x -30, y 10, 20 wide and 10 high clamps to zero width at x 0; growing
    // it by 1 and intersecting gives x 0 to 1 and y 9 to 21.
    auto roi = [e](int, const Rect& destination) {
        if (destination.isInfinite()) return e;
        auto clampX = [&](double x) { return std::clamp(x, e.minX(), e.maxX()); };
        auto clampY = [&](double y) { return std::clamp(y, e.minY(), e.maxY()); };
        const double x0 = clampX(destination.minX()), x1 = clampX(destination.maxX());
        const double y0 = clampY(destination.minY()), y1 = clampY(destination.maxY());
        return outset(Rect(x0, y0, x1 - x0, y1 - y0), 1).intersection(e);
    };
    return makeKernelImage(detail::clampKernel(), Rect::infinite(), roi, {*this, Vector::fromRect(e)});
}

Image Image::affineTiled(const AffineTransform& transform) const {
    const Rect e = extent();
    if (!node_ || e.isInfinite() || e.isEmpty() || !transform.isInvertible()) return *this;
    // Any destination may wrap round to any part of the tile, so the whole extent is asked for.
    auto roi = [e](int, const Rect&) { return e; };
    return makeKernelImage(detail::tileKernel(), Rect::infinite(), roi,
                           {*this, detail::matrixOf(transform.inverted()), Vector::fromRect(e)});
}

// A missing image on either side leaves the other unchanged. The extent is the union because each
// image reads as transparent beyond its own edges.
Image Image::compositedOver(const Image& background) const {
    if (!node_) return background;
    if (!background) return *this;
    return makeKernelImage(detail::sourceOverKernel(), extent().unionWith(background.extent()), nullptr,
                           {*this, background});
}

Image Image::applyingFilter(const std::string& name, const std::map<std::string, Parameter>& inputs) const {
    auto filter = Filter::create(name);
    if (!filter) return {};
    // The filter already holds its defaults. This image goes in before the caller's inputs, so an
    // inputImage entry in the map replaces it, and a null entry removes the value set so far.
    filter->setValue("inputImage", *this);
    for (const auto& [key, value] : inputs) filter->setValue(key, value);
    return filter->outputImage();
}

namespace {

// The input of a colour match from or into `space` in the given direction, when the image is one: a
// match and its inverse cancel (except into grey, which keeps only the luminance).
const Image* matchedInput(const std::shared_ptr<const detail::Node>& node, ColorSpace space, bool toWorking) {
    if (!node || node->kind != detail::Node::Kind::ColorMatch || space == ColorSpace::GrayGamma22)
        return nullptr;
    const auto& match = static_cast<const detail::ColorMatchNode&>(*node);
    // The pointer leads into the node, so callers copy the image while they still hold that node.
    return match.space == space && match.toWorking == toWorking ? &match.input : nullptr;
}

}  // namespace

Image Image::colorMatchedToWorkingSpace(ColorSpace space) const {
    if (!node_ || space == ColorSpace::None) return *this;
    // Looks for the opposite direction: an image just matched out of the working space into this
    // one gives back what it was before, without a round trip through two conversions. Only
    // directly adjacent matches cancel. The new node names just the outer space; which space is
    // the working one is not fixed here.
    if (const Image* unmatched = matchedInput(node_, space, false)) return *unmatched;
    auto node = std::make_shared<detail::ColorMatchNode>();
    node->extent = extent();
    node->input = *this;
    node->space = space;
    node->toWorking = true;
    return Image(node);
}

Image Image::colorMatchedFromWorkingSpace(ColorSpace space) const {
    if (!node_ || space == ColorSpace::None) return *this;
    // The mirror case: undoes a match that brought the image from this same space into the working
    // space.
    if (const Image* unmatched = matchedInput(node_, space, true)) return *unmatched;
    auto node = std::make_shared<detail::ColorMatchNode>();
    node->extent = extent();
    node->input = *this;
    node->space = space;
    node->toWorking = false;
    return Image(node);
}

namespace {

// The last bitmap converted by bitmapMatchedTo: its pixels and spaces, and the result.
struct BitmapMatchMemo {
    // Guards the fields below, which belong together and must be read and replaced as a set.
    std::mutex mutex;
    ColorSpace from = ColorSpace::None, to = ColorSpace::None;
    Image source;  // a bitmap image: the same image again needs no comparison of its pixels
    // Without a node until the first conversion, which is how a reader knows whether source can be
    // used. The memo keeps both images alive until another conversion replaces them.
    Image result;
};

BitmapMatchMemo& bitmapMatchMemo() {
    static auto* memo = new BitmapMatchMemo();
    return *memo;
}

// Cheap fields are compared first, and equal data sizes keep memcmp within both buffers. Padding
// at the end of rows counts too, so a difference there merely costs a fresh conversion.
bool bitmapMatchSamePixels(const Bitmap& a, const Bitmap& b) {
    return a.width == b.width && a.height == b.height && a.format == b.format && a.rowBytes == b.rowBytes &&
           a.data.size() == b.data.size() && std::memcmp(a.data.data(), b.data.data(), a.data.size()) == 0;
}

// Premultiplied RGBA8 of `from` as premultiplied half floats of `to`, as the GPU's match computes
// them (unpremultiplied, converted, premultiplied again). Pictures repeat colours: each distinct
// pixel value is converted once.
Bitmap bitmapMatchConverted(const Bitmap& source, ColorSpace from, ColorSpace to) {
    // Clearing the storage would be wasted work, since the loops below write every pixel.
    Bitmap result = Bitmap::allocateUninitialized(source.width, source.height, PixelFormat::RGBAh, to);
    std::unordered_map<std::uint32_t, std::array<std::uint16_t, 4>> converted;
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* in = source.row(y);
        auto* out = reinterpret_cast<std::uint16_t*>(result.row(y));
        for (int x = 0; x < source.width; ++x, in += 4, out += 4) {
            std::uint32_t key;
            // Copying the four bytes avoids an unaligned or aliased read. The byte order of the
            // key does not matter, because it serves only to tell pixel values apart.
            std::memcpy(&key, in, sizeof key);
            // One lookup serves both cases: a new colour gets an empty slot that is filled below,
            // and a known one goes straight to the copy.
            auto [found, inserted] = converted.try_emplace(key);
            if (inserted) {
                const double alpha = in[3] / 255.0;
                RGB colour;
                // Guards the division by alpha. For example, red 64 with alpha 128 is 0.251 /
                // 0.502 = 0.5 unpremultiplied; from sRGB to linear sRGB that becomes 0.214, and
                // premultiplied again it is stored as 0.107.
                if (alpha > 0)
                    colour = convert({in[0] / 255.0 / alpha, in[1] / 255.0 / alpha, in[2] / 255.0 / alpha},
                                     from, to);
                // Half floats keep the fine steps that linear values need in the shadows, and also
                // components outside 0 to 1, which arise when a colour lies outside the target's
                // gamut.
                found->second = {floatToHalf(float(colour.r * alpha)), floatToHalf(float(colour.g * alpha)),
                                 floatToHalf(float(colour.b * alpha)), floatToHalf(float(alpha))};
            }
            std::memcpy(out, found->second.data(), sizeof(std::uint16_t) * 4);
        }
    }
    return result;
}

}  // namespace

Image Image::bitmapMatchedTo(ColorSpace space) const {
    const Bitmap* source = bitmap();
    // Only RGBA8 bitmaps with a known space that differs from the target are converted. Anything
    // else comes back unchanged, so callers must not assume that the result is in the space they
    // asked for.
    if (!source || source->format != PixelFormat::RGBA8 || source->colorSpace == space ||
        source->colorSpace == ColorSpace::None || space == ColorSpace::None)
        return *this;
    BitmapMatchMemo& memo = bitmapMatchMemo();
    {
        std::lock_guard lock(memo.mutex);
        // The result is tested first because the memo's source has no bitmap before the first
        // conversion. The identity test then spares the pixel comparison when the same image
        // returns, while equal pixels in another bitmap still count as a hit.
        if (memo.result && memo.from == source->colorSpace && memo.to == space &&
            (memo.source.isSameImage(*this) || bitmapMatchSamePixels(*memo.source.bitmap(), *source)))
            return memo.result;
    }
    // Converted without the lock, so a large picture does not hold up other threads. Two threads
    // may therefore convert at the same time; each returns its own result, and the memo keeps
    // whichever is stored last.
    Image result = fromBitmap(bitmapMatchConverted(*source, source->colorSpace, space));
    std::lock_guard lock(memo.mutex);
    memo.from = source->colorSpace;
    memo.to = space;
    memo.source = *this;
    memo.result = result;
    return result;
}

}  // namespace imaging
