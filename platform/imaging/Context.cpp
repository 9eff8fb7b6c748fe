#include "platform/imaging/Context.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/ProgramCache.h"
#include "platform/imaging/SampledTexture.h"
#include "platform/imaging/Texture.h"
#include "platform/imaging/detail/KernelConcatenation.h"
#include "platform/imaging/detail/Node.h"

namespace imaging {

using base::Rect;

// Pieces of the renderer (named, as the renderer class is a friend of Context).
namespace rendering {

const char* kVertexShader = R"(#version 300 es
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";

int spaceCode(ColorSpace space) {
    switch (space) {
        case ColorSpace::None:
            return 0;
        case ColorSpace::SRGB:
            return 1;
        case ColorSpace::DisplayP3:
            return 2;
        case ColorSpace::LinearSRGB:
            return 3;
        case ColorSpace::GrayGamma22:
            return 4;
    }
    return 0;
}

bool needsMatch(ColorSpace from, ColorSpace to) {
    return from != to && from != ColorSpace::None && to != ColorSpace::None;
}

// Whole pixels covering a rectangle; the null rectangle for empty or null input.
Rect pixelRect(const Rect& rect) {
    if (rect.isNull() || rect.isEmpty()) return Rect::null();
    if (rect.isInfinite()) return rect;
    return rect.integral();
}

struct ProgramInfo {
    GLuint program = 0;
    GLint origin = -1, viewportOrigin = -1, scale = -1;
    struct Locations {
        GLint texture = -1, rect = -1, bounds = -1, transform = -1, match = -1, clamped = -1, clampArea = -1,
              texelMap = -1, texelValid = -1, texelClamp = -1, value = -1;
        ArgumentType type = ArgumentType::Float;
    };
    std::vector<Locations> arguments;
};

// A fused blur's compute program and its uniform locations.
struct BlurProgramInfo {
    GLuint program = 0;
    std::vector<ProgramInfo::Locations> producer, consumers;
    GLint size = -1, origin = -1, topDown = -1, inputBounds = -1, weights = -1, clamped = -1, clampArea = -1;
};

void logGLError(const char* where) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) base::logf("imaging: OpenGL error 0x%04X in %s", error, where);
}

struct Binding {
    GLuint texture = 0;
    Rect rect;  // working-space rectangle the texture maps to (negative height: rows top down)
    Rect bounds = Rect::null();  // the valid pixels
    // From the positions of the kernel that samples it to `rect`'s space (column-major mat3): an
    // affine transform that is applied as the binding is sampled instead of in a pass of its own.
    std::array<float, 9> transform = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool isTransformed() const { return transform != std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}; }
    // The transform only scales (by positive factors) and moves: rectangles map to rectangles and
    // the edges of each keep their sides.
    bool isAxisAligned() const {
        return transform[1] == 0 && transform[3] == 0 && transform[2] == 0 && transform[5] == 0 &&
               transform[8] == 1 && transform[0] > 0 && transform[4] > 0;
    }
    // The transform moves by whole pixels only: each position samples one texel as it is, so a colour
    // match gives the same whether applied before or after it.
    bool isWholePixelMove() const {
        return transform[0] == 1 && transform[1] == 0 && transform[2] == 0 && transform[3] == 0 &&
               transform[4] == 1 && transform[5] == 0 && transform[8] == 1 &&
               transform[6] == std::round(transform[6]) && transform[7] == std::round(transform[7]);
    }
    // A rectangle of the sampling kernel's positions in the texture's space (for axis-aligned
    // transforms).
    Rect mapped(const Rect& r) const {
        return Rect(transform[0] * r.minX() + transform[6], transform[4] * r.minY() + transform[7],
                    transform[0] * r.width(), transform[4] * r.height());
    }
    // Colour spaces (codes) from and to: a colour match applied as the binding is sampled instead of in
    // a pass of its own.
    std::array<int, 2> match = {0, 0};
    bool hasMatch() const { return match[0] != match[1]; }
    // An edge clamp applied as the binding is sampled instead of in a pass of its own: positions,
    // once transformed and inside the bounds, are clamped into this area of the texture's space
    // (minX, minY, maxX, maxY; the centres of the outermost pixels).
    std::optional<std::array<float, 4>> clampArea;
    std::shared_ptr<Texture> holder;  // the intermediate texture, back to the pool when released
    std::shared_ptr<void> owner;
    std::array<int, 2> texels = {0, 0};  // the size of a texture without a holder (0: not known)
    // As a pass's sampler: its valid pixels hold every position the pass's kernel reads of it (its
    // region of interest).
    bool coversReads = false;
    // The texture's size in texels (0 where it is not known).
    std::array<int, 2> texelSize() const {
        return holder ? std::array<int, 2>{holder->width(), holder->height()} : texels;
    }
};

// What a kernel may know of a binding when its shader is compiled (see Kernel.h): the names of the
// facts that hold for the image known to the kernel's functions as `name`.
std::vector<std::string> imageFacts(const Binding& binding, const std::string& name) {
    const std::array<int, 2> size = binding.texelSize();
    if (!binding.texture || size[0] <= 0 || size[1] <= 0) return {};
    const Rect& rect = binding.rect;
    const auto whole = [](double v) { return v == std::round(v); };
    const bool onGrid = std::abs(rect.size.width) == size[0] && std::abs(rect.size.height) == size[1] &&
                        whole(rect.origin.x) && whole(rect.origin.y) && binding.isWholePixelMove();
    std::vector<std::string> facts = {(onGrid ? "PQ_TEXEL_GRID_" : "PQ_NOT_TEXEL_GRID_") + name};
    if (binding.clampArea) {
        bool finite = true;
        for (const float edge : *binding.clampArea) finite = finite && std::abs(edge) < 1e7f;
        if (finite) facts.push_back("PQ_CLAMPED_" + name);
    }
    if (binding.coversReads) facts.push_back("PQ_READS_INSIDE_" + name);
    return facts;
}

// Where a pass's fragments meet the destination's positions: destCoord() = origin + (fragment -
// viewportOrigin) * scale.
struct PassGeometry {
    std::array<double, 2> origin, viewportOrigin, scale;
};

// A binding read where the kernel writes, as texel indices: where every fragment of the pass reads
// one texel centre of a texture that spans the binding's rectangle one texel per unit (whatever
// moves, flips and clamps lie between), `sampleHere` can fetch that texel instead of filtering around
// it. Index = fragment * step + offset; reads outside `valid` (the valid pixels) give transparent,
// and indices are clamped into `clamp` (the edge clamp's pixels, at most the texture).
struct TexelRoad {
    std::array<int, 4> map{};  // step x, step y, offset x, offset y
    std::array<int, 4> valid{}, clamp{};
};

std::optional<TexelRoad> texelRoad(const Binding& binding, const PassGeometry& pass) {
    const std::array<int, 2> size = binding.texelSize();
    const std::array<float, 9>& t = binding.transform;
    const Rect& rect = binding.rect;
    if (!binding.texture || size[0] <= 0 || size[1] <= 0 || t[1] != 0 || t[3] != 0 || t[2] != 0 ||
        t[5] != 0 || t[8] != 1 || binding.bounds.isNull())
        return std::nullopt;
    const double extent[2] = {rect.size.width, rect.size.height};
    const double rectOrigin[2] = {rect.origin.x, rect.origin.y};
    const double scale[2] = {t[0], t[4]}, move[2] = {t[6], t[7]};
    const double bounds[2][2] = {{binding.bounds.minX(), binding.bounds.maxX()},
                                 {binding.bounds.minY(), binding.bounds.maxY()}};
    constexpr double kLimit = 1 << 30;
    TexelRoad road;
    for (int axis = 0; axis < 2; ++axis) {
        // One texel per unit along the axis, its direction that of the rectangle's side.
        if (std::abs(extent[axis]) != size[axis]) return std::nullopt;
        const double direction = extent[axis] > 0 ? 1 : -1;
        // The texel coordinate of fragment f: u = step * f + offset.
        const double step = direction * scale[axis] * pass.scale[axis];
        if (step != 1 && step != -1) return std::nullopt;
        const double offset =
            direction * (scale[axis] * (pass.origin[axis] - pass.viewportOrigin[axis] * pass.scale[axis]) +
                         move[axis] - rectOrigin[axis]);
        // Fragment centres (k + 0.5) land on texel centres when the offset is whole.
        if (offset != std::round(offset)) return std::nullopt;
        road.map[axis] = int(step);
        road.map[2 + axis] = int(step > 0 ? offset : offset - 1);
        // The texel whose centre lies at position p of the rectangle's space; valid positions lie in
        // [min, max).
        auto centreIndex = [&](double position) { return (position - rectOrigin[axis]) * direction - 0.5; };
        double low, high;
        if (direction > 0)
            low = std::ceil(centreIndex(bounds[axis][0])), high = std::ceil(centreIndex(bounds[axis][1])) - 1;
        else
            low = std::floor(centreIndex(bounds[axis][1])) + 1, high = std::floor(centreIndex(bounds[axis][0]));
        road.valid[axis] = int(std::clamp(low, -kLimit, kLimit));
        road.valid[2 + axis] = int(std::clamp(high, -kLimit, kLimit));
        // A clamp's edges on texel centres clamp to those texels; an edge at or beyond the outermost
        // texel's centre reads that texel (the texture clamps to its edge); anywhere else a clamped
        // position falls between texels and is filtered.
        double clampLow = 0, clampHigh = size[axis] - 1;
        if (binding.clampArea) {
            const auto& area = *binding.clampArea;
            double a = centreIndex(area[axis]), b = centreIndex(area[2 + axis]);
            if (a > b) std::swap(a, b);
            auto edge = [&](double index, double& out, bool lowEdge) {
                if (lowEdge ? index <= 0 : index >= size[axis] - 1) return true;
                if (index != std::round(index)) return false;
                out = index;
                return true;
            };
            if (!edge(a, clampLow, true) || !edge(b, clampHigh, false) || clampLow > clampHigh)
                return std::nullopt;
        }
        road.clamp[axis] = int(clampLow);
        road.clamp[2 + axis] = int(clampHigh);
    }
    return road;
}

// A kernel's fragment shader compiled with `defines` (lines of #define) after its version line.
std::string variantSource(const Kernel& kernel, const std::string& defines) {
    const std::string& fragment = kernel.fragmentShaderSource();
    const auto firstLine = fragment.find('\n') + 1;
    return fragment.substr(0, firstLine) + defines + fragment.substr(firstLine);
}

// A colour match inside a pass: the output's own match is another kernel, so that the two can
// share a shader. Matches that follow one another in a pass (a value matched twice, as a stage that
// takes its input from an encoding it then decodes again does) each take their own copy of it.
constexpr std::size_t kMatchStageCopies = 3;

const Kernel& matchStageKernel(std::size_t copy = 0) {
    static const std::array<std::shared_ptr<const Kernel>, kMatchStageCopies> kernels = [] {
        std::array<std::shared_ptr<const Kernel>, kMatchStageCopies> made;
        for (std::size_t i = 0; i < kMatchStageCopies; ++i) {
            const std::string name = i ? "pq_matchStage" + std::to_string(i) : "pq_matchStage";
            // Each copy's own argument names, so that a pass that holds several knows each one's
            // spaces when it is compiled.
            const std::string from = "fromSpace" + std::to_string(i), to = "toSpace" + std::to_string(i);
            made[i] = Kernel::parse("kernel vec4 " + name + "(Sampler image, int " + from + ", int " + to +
                                        ") {\n"
                                        "#if defined(PQ_VALUE_" + from + ") && defined(PQ_VALUE_" + to + ")\n"
                                        "    return pq_match(sampleHere(image), ivec2(PQ_VALUE_" + from +
                                        ", PQ_VALUE_" + to + "));\n"
                                        "#else\n"
                                        "    return pq_match(sampleHere(image), ivec2(" + from + ", " + to +
                                        "));\n"
                                        "#endif\n}",
                                    nullptr)
                          .at(0);
        }
        return made;
    }();
    return *kernels.at(copy);
}

bool isMatchStageKernel(const Kernel* kernel) {
    for (std::size_t i = 0; i < kMatchStageCopies; ++i)
        if (kernel == &matchStageKernel(i)) return true;
    return false;
}

}  // namespace rendering

using namespace rendering;

// What a render drawn in parts tells its caller (see Renderer::setOutputParts).
struct OutputParts {
    int rows = 0;
    std::function<bool(GLuint texture, int top, int rows)> drawn;
};

// Evaluates image graphs with GL passes on a context of the share group that is current.
class Renderer {
public:
    explicit Renderer(const Context& context)
        : context_(context), programs_(ProgramCache::of(*context.group_)) {
        context.learnLimits();
    }

    GLenum workingStorage() const {
        return context_.options_.workingFormat == PixelFormat::RGBA8 ? GL_RGBA8 : GL_RGBA16F;
    }
    // The storage of a pass drawn only to be moved by whole pixels: in full floats where the working
    // format is half floats (and the driver draws and filters full floats), so that the moved pixels are
    // those a reader in place would have computed (a region render then equals the crop of the whole
    // render, which draws no such pass).
    GLenum movedStorage() const {
        static const bool fullFloats = [] {
            bool drawn = false, filtered = false;
            GLint count = 0;
            glGetIntegerv(GL_NUM_EXTENSIONS, &count);
            for (GLint i = 0; i < count; ++i) {
                const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
                if (!name) continue;
                const std::string extension(name);
                drawn = drawn || extension == "GL_EXT_color_buffer_float";
                filtered = filtered || extension == "GL_OES_texture_float_linear";
            }
            return drawn && filtered;
        }();
        return workingStorage() == GL_RGBA16F && fullFloats ? GL_RGBA32F : workingStorage();
    }
    GLenum passStorage(bool moved) const { return moved ? movedStorage() : workingStorage(); }
    ColorSpace working() const { return context_.options_.workingColorSpace; }

    // Plans a render of `region` of the image: which nodes more than one consumer reads, and the
    // union of the regions they read of each. Such a node is then evaluated once, over that union,
    // and its result kept until its last consumer has it (a node read twice, as an unsharp mask
    // reads its input, is rendered once).
    void plan(const Image& image, const Rect& region) {
        plan_.clear();
        memo_.clear();
        matchStages_.clear();
        matchStageImages_.clear();
        if (!image) return;
        // Every node once, inputs before the nodes that read them.
        std::vector<const detail::Node*> order;
        std::unordered_map<const detail::Node*, bool> visited;
        std::vector<std::pair<const detail::Node*, bool>> stack = {{image.node().get(), false}};
        while (!stack.empty()) {
            auto [node, expanded] = stack.back();
            stack.pop_back();
            if (expanded) {
                order.push_back(node);
                continue;
            }
            if (visited[node]) continue;
            visited[node] = true;
            stack.push_back({node, true});
            for (const Image& input : detail::inputsOf(*node))
                if (!visited[input.node().get()]) stack.push_back({input.node().get(), false});
        }
        for (const detail::Node* node : order)
            for (const Image& input : detail::inputsOf(*node)) ++plan_[input.node().get()].uses;
        Planned& root = plan_[image.node().get()];
        ++root.uses;
        root.region = pixelRect(region.intersection(image.node()->extent));
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const Rect nodeRegion = plan_[*it].region;
            if (nodeRegion.isNull() || nodeRegion.isInfinite()) continue;
            for (const auto& [input, inputRegion] : inputRegions(**it, nodeRegion)) {
                Planned& planned = plan_[input];
                planned.region = planned.region.unionWith(pixelRect(inputRegion.intersection(input->extent)));
            }
        }
    }

    // The inputs a node reads over `region` and the region it reads of each, as evaluate reads them.
    static std::vector<std::pair<const detail::Node*, Rect>> inputRegions(const detail::Node& node,
                                                                          const Rect& region) {
        std::vector<std::pair<const detail::Node*, Rect>> inputs;
        if (node.kind == detail::Node::Kind::ColorMatch) {
            inputs.emplace_back(static_cast<const detail::ColorMatchNode&>(node).input.node().get(), region);
        } else if (node.kind == detail::Node::Kind::Kernel) {
            const auto& kernelNode = static_cast<const detail::KernelNode&>(node);
            const bool crop = kernelNode.kernel.get() == &detail::cropKernel();
            int samplerIndex = 0;
            for (const auto& argument : kernelNode.arguments) {
                const Image* input = argument.image();
                if (!input) continue;
                inputs.emplace_back(input->node().get(),
                                    kernelNode.roi && !crop ? kernelNode.roi(samplerIndex, region) : region);
                if (crop || kernelNode.isTransform) break;  // these read their first image only
                ++samplerIndex;
            }
        }
        return inputs;
    }

    // The image's pixels over `requested`. With `deferMatch`, a colour match of the result may be
    // left to whoever reads it (the binding's match, applied as it is sampled): callers that read
    // each pixel once, where they write, take it so; all others get the matched pixels.
    Binding evaluate(const Image& image, const Rect& requested, bool deferMatch = false) {
        if (!image) return {};
        const detail::Node& node = *image.node();
        Rect region = pixelRect(requested.intersection(node.extent));
        if (region.isNull() || region.isInfinite()) return {};
        if (!fitsTexture(region)) {
            base::logf("imaging: region %s is larger than the GL texture limit",
                       region.description().c_str());
            return {};
        }
        const auto planned = plan_.find(&node);
        if (planned == plan_.end() || planned->second.uses < 2 || !planned->second.region.contains(region) ||
            !fitsTexture(planned->second.region))
            return evaluateNode(node, region, deferMatch);
        auto memo = memo_.find(&node);
        if (memo == memo_.end())
            memo = memo_
                       .emplace(&node,
                                Memo{evaluateNode(node, planned->second.region, true), planned->second.uses})
                       .first;
        // Matched once for every reader that needs the matched pixels.
        if (!deferMatch) memo->second.binding = resolved(memo->second.binding, planned->second.region);
        Binding binding = memo->second.binding;
        if (--memo->second.remaining <= 0) memo_.erase(memo);
        return binding;
    }

    bool fitsTexture(const Rect& region) const {
        return region.width() <= context_.maxTextureSize_ && region.height() <= context_.maxTextureSize_;
    }

    // The node's pixels over `region` (whole pixels inside its extent).
    Binding evaluateNode(const detail::Node& node, const Rect& region, bool deferMatch) {
        // Taken by this node only: what it reads is drawn as usual.
        const bool moved = std::exchange(drawnToBeMoved_, false);
        switch (node.kind) {
            case detail::Node::Kind::Bitmap: {
                const auto& bitmap = static_cast<const detail::BitmapNode&>(node).bitmap;
                return matched(upload(bitmap, region), region, bitmap.colorSpace, working(), deferMatch);
            }
            case detail::Node::Kind::Texture: {
                const auto& source = static_cast<const detail::TextureNode&>(node).source;
                if (auto* sampled = dynamic_cast<const SampledTexture*>(source.owner.get()))
                    sampled->willSample();
                Binding binding;
                binding.texture = source.name;
                binding.rect = source.flipped ? Rect(0, source.height, source.width, -source.height)
                                              : Rect(0, 0, source.width, source.height);
                binding.bounds = node.extent;
                binding.owner = source.owner;
                binding.texels = {source.width, source.height};
                return matched(binding, region, source.colorSpace, working(), deferMatch);
            }
            case detail::Node::Kind::ColorMatch: {
                const auto& matchNode = static_cast<const detail::ColorMatchNode&>(node);
                const ColorSpace from = matchNode.toWorking ? matchNode.space : working();
                const ColorSpace to = matchNode.toWorking ? working() : matchNode.space;
                if (!needsMatch(from, to)) return evaluate(matchNode.input, region, deferMatch);
                // The match of a kernel's result runs in that kernel's pass, which it needs anyway:
                // whoever reads it, through a transform or another match, reads it as it is.
                if (const detail::KernelNode* stage = asKernel(node))
                    if (auto concatenated = evaluateConcatenated(*stage, region, true, moved))
                        return *concatenated;
                drawnToBeMoved_ = moved && deferMatch;
                Binding input = evaluate(matchNode.input, region, true);
                drawnToBeMoved_ = false;
                return matched(input, region, from, to, deferMatch);
            }
            case detail::Node::Kind::Kernel: {
                const auto& kernelNode = static_cast<const detail::KernelNode&>(node);
                if (kernelNode.kernel.get() == &detail::cropKernel()) {
                    // A crop draws nothing of its own where it can: its input is what is moved.
                    drawnToBeMoved_ = moved;
                    Binding cropped = crop(kernelNode, region, deferMatch);
                    drawnToBeMoved_ = false;
                    return cropped;
                }
                if (kernelNode.isTransform) return transformed(kernelNode, region, deferMatch);
                if (kernelNode.kernel.get() == &detail::clampKernel())
                    return clampedToEdge(kernelNode, region, deferMatch);
                if (auto concatenated = evaluateConcatenated(kernelNode, region, false, moved))
                    return *concatenated;
                return renderPass(singlePass(kernelNode, region), region, passStorage(moved));
            }
        }
        return {};
    }

    // A kernel that reads its images only where it writes, once: a colour match of what it reads can
    // run as it samples.
    static bool readsEachPixelOnce(const detail::KernelNode& node) {
        return !node.roi && node.kernel->readsOnlyHere();
    }

    // One image argument of a kernel that reads others elsewhere (a look-up table, say) read only where
    // the kernel writes: over the region written and by sampleHere alone, so that a colour match of it
    // can run as it is sampled.
    static bool readsArgumentOnlyHere(const detail::KernelNode& node, std::size_t argument, const Rect& roi,
                                      const Rect& region) {
        if (roi != region) return false;
        const std::string& name = node.kernel->arguments().at(argument).name;
        const std::string& source = node.kernel->functionSource();
        const std::regex word("\\b" + name + "\\b");
        const std::regex here("\\bsampleHere\\s*\\(\\s*" + name + "\\s*\\)");
        const auto count = [&](const std::regex& pattern) {
            return std::distance(std::sregex_iterator(source.begin(), source.end(), pattern),
                                 std::sregex_iterator());
        };
        // Named once where it is declared and otherwise only in reads here.
        const auto reads = count(here);
        return reads > 0 && count(word) == reads + 1;
    }

    // `input` with the colour match from `from` to `to` after whatever match it carries: combined
    // into one where the two meet in a space that keeps every colour, else the first drawn. Drawn
    // now over `region` unless `deferMatch`.
    Binding matched(Binding input, const Rect& region, ColorSpace from, ColorSpace to, bool deferMatch) {
        if (!input.texture || !needsMatch(from, to)) return deferMatch ? input : resolved(input, region);
        // A transformed binding's match applies to what its transform samples, as a second one would.
        if (input.hasMatch() && (input.match[1] != spaceCode(from) || from == ColorSpace::GrayGamma22))
            input = resolved(input, region);
        if (!input.hasMatch()) input.match[0] = spaceCode(from);
        input.match[1] = spaceCode(to);
        if (input.match[0] == input.match[1]) input.match = {0, 0};
        return deferMatch ? input : resolved(input, region);
    }

    // The binding with its colour match drawn, over `region`.
    Binding resolved(const Binding& input, const Rect& region) {
        if (!input.hasMatch()) return input;
        Binding unmatched = input;
        unmatched.match = {0, 0};
        return renderKernel(detail::colorMatchKernel(), {Parameter(), input.match[0], input.match[1]},
                            {unmatched}, region, workingStorage());
    }

    // A pass of `kernel` into a new pooled texture covering `region` (origin may be fractional for
    // the final pass; the size is whole pixels).
    // With `topDown`, texture row 0 is the top row of the region (for a read-back straight into rows
    // that run top down).
    Binding renderKernel(const Kernel& kernel, const std::vector<Parameter>& arguments,
                         const std::vector<Binding>& samplers, const Rect& region, GLenum storage,
                         bool topDown = false) {
        const int width = static_cast<int>(region.width()), height = static_cast<int>(region.height());
        const bool inParts = outputPartsArmed_ && topDown && outputParts_.rows > 0 && outputParts_.drawn;
        outputPartsArmed_ = false;
        if (width <= 0 || height <= 0) return {};
        bool stopped = false;
        auto target = drawPass(width, height, storage, [&](GLuint texture) {
            auto drawAll = [&] {
                if (topDown)
                    draw(kernel, arguments, samplers, {region.minX(), region.minY() + height}, {0, 0},
                         {1, -1});
                else
                    draw(kernel, arguments, samplers, {region.origin.x, region.origin.y}, {0, 0}, {1, 1});
            };
            if (!inParts) return drawAll();
            // Fragments keep their positions whatever the viewport: each part draws its rows only.
            for (int top = 0; top < height && !stopped; top += outputParts_.rows) {
                const int rows = std::min(outputParts_.rows, height - top);
                glViewport(0, top, width, rows);
                drawAll();
                stopped = !outputParts_.drawn(texture, top, rows);
            }
        });
        if (stopped) return {};
        return regionBinding(std::move(target), region, topDown);
    }

    // A texture that covers `region` (whole pixels), its row 0 the region's top row when `topDown`.
    static Binding regionBinding(std::shared_ptr<Texture> target, const Rect& region, bool topDown) {
        const double width = std::floor(region.width()), height = std::floor(region.height());
        Binding binding;
        binding.texture = target->name();
        binding.rect = Rect(region.origin, {width, height});
        binding.bounds = binding.rect;
        if (topDown) binding.rect = Rect(region.minX(), region.minY() + height, width, -height);
        binding.holder = std::move(target);
        return binding;
    }

    // A new pooled width x height texture of `storage` with `drawing` drawn into all of it (the
    // caller's framebuffer binding survives the pass).
    std::shared_ptr<Texture> drawPass(int width, int height, GLenum storage,
                                      const std::function<void()>& drawing) {
        return drawPass(width, height, storage, [&](GLuint) { drawing(); });
    }
    std::shared_ptr<Texture> drawPass(int width, int height, GLenum storage,
                                      const std::function<void(GLuint target)>& drawing) {
        auto target = borrow(width, height, storage);
        GLint previousFramebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->name(), 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) base::logf("imaging: framebuffer status 0x%04X", status);
        glViewport(0, 0, width, height);
        glDisable(GL_BLEND);
        drawing(target->name());
        countPass(width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
        glDeleteFramebuffers(1, &framebuffer);
        return target;
    }

    void countPass(double width, double height) const {
        context_.passes_.fetch_add(1, std::memory_order_relaxed);
        context_.pixels_.fetch_add(static_cast<std::uint64_t>(width * height), std::memory_order_relaxed);
    }

    // Draws a kernel into the bound framebuffer and viewport: destCoord() = origin + (fragment -
    // viewportOrigin) * scale.
    void draw(const Kernel& kernel, const std::vector<Parameter>& arguments,
              const std::vector<Binding>& samplers, std::array<double, 2> origin,
              std::array<double, 2> viewportOrigin, std::array<double, 2> scale) {
        // Where every image of the pass has a texel road, reads where the kernel writes fetch texels.
        std::vector<TexelRoad> roads;
        if (kernel.readsHere()) {
            const PassGeometry geometry{origin, viewportOrigin, scale};
            for (const Binding& binding : samplers) {
                const auto road = texelRoad(binding, geometry);
                if (!road) break;
                roads.push_back(*road);
            }
            if (roads.size() != samplers.size()) roads.clear();
        }
        const ProgramInfo* program = programFor(kernel, arguments, samplers, !roads.empty());
        if (!program) return;
        glUseProgram(program->program);
        glUniform2f(program->origin, float(origin[0]), float(origin[1]));
        glUniform2f(program->viewportOrigin, float(viewportOrigin[0]), float(viewportOrigin[1]));
        glUniform2f(program->scale, float(scale[0]), float(scale[1]));
        GLint unit = 0;
        bindArguments(arguments, samplers, program->arguments, unit, roads);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        unbindTextures(unit);
        logGLError("a kernel pass");
    }

    static void unbindTextures(GLint units) {
        for (GLint u = units - 1; u >= 0; --u) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + u));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }

    // Sets a program's argument uniforms: values, and samplers (bound to texture units from `unit` on,
    // which it advances) with their rectangles, bounds, transforms, matches and clamps, and their texel
    // roads where the pass has them (one per sampler).
    static void bindArguments(const std::vector<Parameter>& arguments, const std::vector<Binding>& samplers,
                              const std::vector<ProgramInfo::Locations>& allLocations, GLint& unit,
                              const std::vector<TexelRoad>& roads = {}) {
        std::size_t samplerIndex = 0;
        for (std::size_t i = 0; i < allLocations.size(); ++i) {
            const auto& locations = allLocations[i];
            const ArgumentType type = locations.type;
            if (type == ArgumentType::Sampler) {
                if (samplerIndex < roads.size()) {
                    const TexelRoad& road = roads[samplerIndex];
                    glUniform4iv(locations.texelMap, 1, road.map.data());
                    glUniform4iv(locations.texelValid, 1, road.valid.data());
                    glUniform4iv(locations.texelClamp, 1, road.clamp.data());
                }
                const Binding& binding = samplers.at(samplerIndex++);
                glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
                glBindTexture(GL_TEXTURE_2D, binding.texture);
                glUniform1i(locations.texture, unit++);
                const Rect& r = binding.rect;
                glUniform4f(locations.rect, float(r.origin.x), float(r.origin.y), float(r.size.width),
                            float(r.size.height));
                const Rect& b = binding.bounds;
                if (b.isNull() || binding.texture == 0)
                    glUniform4f(locations.bounds, 0, 0, 0, 0);
                else if (b.isInfinite())
                    glUniform4f(locations.bounds, -1e30f, -1e30f, 1e30f, 1e30f);
                else
                    glUniform4f(locations.bounds, float(b.minX()), float(b.minY()), float(b.maxX()),
                                float(b.maxY()));
                glUniformMatrix3fv(locations.transform, 1, GL_FALSE, binding.transform.data());
                glUniform2i(locations.match, binding.match[0], binding.match[1]);
                glUniform1i(locations.clamped, binding.clampArea ? 1 : 0);
                if (binding.clampArea) glUniform4fv(locations.clampArea, 1, binding.clampArea->data());
                continue;
            }
            const Parameter& value = arguments.at(i);
            const Vector v = value.toVector();
            switch (type) {
                case ArgumentType::Float:
                    glUniform1f(locations.value, float(value.toDouble()));
                    break;
                case ArgumentType::Int:
                case ArgumentType::Bool:
                    glUniform1i(locations.value, int(std::lround(value.toDouble())));
                    break;
                case ArgumentType::Vec2:
                    glUniform2f(locations.value, float(v[0]), float(v[1]));
                    break;
                case ArgumentType::Vec3:
                    glUniform3f(locations.value, float(v[0]), float(v[1]), float(v[2]));
                    break;
                case ArgumentType::Vec4:
                    glUniform4f(locations.value, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
                    break;
                case ArgumentType::Mat3: {
                    float m[9];
                    for (std::size_t k = 0; k < 9; ++k) m[k] = float(v[k]);
                    glUniformMatrix3fv(locations.value, 1, GL_FALSE, m);
                    break;
                }
                case ArgumentType::Sampler:
                    break;
            }
        }
    }

    // The kernel node below a per-pixel kernel, through the first of its samplers that allows it, when
    // the two can run as one pass over `region`: a kernel that covers the region, so that computing it
    // everywhere in the region is what its own pass would have done; and one that nothing else reads,
    // since a kernel read by several is rendered once for all of them. (An unsharp mask fuses with the
    // blur of its second image when its first is read elsewhere too.)
    // A colour match counts as a per-pixel kernel here, so that it runs in the pass of its neighbours.
    const detail::KernelNode* kernelBelow(const detail::KernelNode& node, const Rect& region,
                                          std::size_t& samplerArgument) {
        if (node.roi || !node.kernel->readsOnlyHere()) return nullptr;
        for (std::size_t i = 0; i < node.arguments.size(); ++i) {
            const Image* input = node.arguments[i].image();
            if (!input) continue;
            const detail::Node& below = *input->node();
            const detail::KernelNode* kernelBelow = asKernel(below);
            // A transform costs no pass: it is applied as its result is sampled (with the averaging of
            // large reductions).
            // So does an edge clamp, applied as its input is sampled.
            if (!kernelBelow || kernelBelow->isTransform ||
                kernelBelow->kernel.get() == &detail::clampKernel())
                continue;
            if (!below.extent.isInfinite() && below.extent.intersection(region) != region) continue;
            if (const auto planned = plan_.find(&below); planned != plan_.end() && planned->second.uses > 1)
                continue;
            samplerArgument = i;
            return kernelBelow;
        }
        return nullptr;
    }

    // The node as a kernel: itself, or for a colour match that changes something, the colour-match
    // kernel over its input (made once per render).
    const detail::KernelNode* asKernel(const detail::Node& node) {
        if (node.kind == detail::Node::Kind::Kernel) return static_cast<const detail::KernelNode*>(&node);
        if (node.kind != detail::Node::Kind::ColorMatch) return nullptr;
        if (auto found = matchStages_.find(&node); found != matchStages_.end()) return found->second;
        const auto& matchNode = static_cast<const detail::ColorMatchNode&>(node);
        const ColorSpace from = matchNode.toWorking ? matchNode.space : working();
        const ColorSpace to = matchNode.toWorking ? working() : matchNode.space;
        const detail::KernelNode* stage = nullptr;
        if (needsMatch(from, to)) {
            const Image image =
                matchStageKernel().apply(node.extent, {matchNode.input, spaceCode(from), spaceCode(to)});
            if (image && image.node()->kind == detail::Node::Kind::Kernel) {
                stage = static_cast<const detail::KernelNode*>(image.node().get());
                matchStageImages_.push_back(image);
            }
        }
        matchStages_[&node] = stage;
        return stage;
    }

    // A kernel with its arguments and evaluated samplers, ready to draw.
    struct FusedBlur {
        std::shared_ptr<const Kernel> producer;
        std::vector<Parameter> producerArguments;
        std::vector<Binding> producerSamplers;
        std::vector<detail::BlurConsumerStage> consumers;
        std::vector<Parameter> consumerArguments;
        std::vector<Binding> consumerSamplers;
        int radius = 0;
        std::vector<float> weights;     // from the centre out, summing to 1 over both sides
        Rect inputBounds;               // where the producer is computed
        std::optional<Rect> clampRect;  // positions are clamped into it first
    };
    struct Pass {
        std::shared_ptr<const Kernel> kernel;
        std::vector<Parameter> arguments;
        std::vector<Binding> samplers;
        std::shared_ptr<const FusedBlur> blur;  // instead of the kernel: a fused blur's compute pass
    };

    // A match stage below kernels that are already in a pass as a copy with a kernel of its own; none
    // for any other kernel (a kernel runs once in a pass).
    const detail::KernelNode* matchStageCopy(const detail::KernelNode& stage,
                                             const std::vector<const Kernel*>& taken) {
        if (!isMatchStageKernel(stage.kernel.get())) return nullptr;
        for (std::size_t copy = 0; copy < kMatchStageCopies; ++copy) {
            const Kernel& kernel = matchStageKernel(copy);
            if (std::find(taken.begin(), taken.end(), &kernel) != taken.end()) continue;
            const Image image = kernel.apply(stage.extent, stage.arguments);
            if (!image || image.node()->kind != detail::Node::Kind::Kernel) return nullptr;
            matchStageImages_.push_back(image);
            return static_cast<const detail::KernelNode*>(image.node().get());
        }
        return nullptr;
    }

    std::optional<Binding> evaluateConcatenated(const detail::KernelNode& top, const Rect& region,
                                                bool drawnFirst = false, bool moved = false) {
        auto pass = concatenatedPass(top, region, drawnFirst);
        if (!pass) return std::nullopt;
        return renderPass(*pass, region, passStorage(moved));
    }

    // The output pass of a render (colour matching from the working space) as one pass with the
    // per-pixel kernels before it, when they can share it.
    std::optional<Pass> outputPass(const Image& image, const Rect& region,
                                   const std::vector<Parameter>& match) {
        if (!image || !asKernel(*image.node())) return std::nullopt;
        const Image output = detail::colorMatchKernel().apply(Rect::infinite(), {image, match[1], match[2]});
        if (!output) return std::nullopt;
        return concatenatedPass(static_cast<const detail::KernelNode&>(*output.node()), region);
    }

    // The colour match arguments of an output render from the working space into `output`.
    std::vector<Parameter> outputMatch(ColorSpace output) const {
        const ColorSpace working = context_.workingColorSpace();
        const bool match = needsMatch(working, output);
        return {Parameter(), spaceCode(match ? working : ColorSpace::None),
                spaceCode(match ? output : ColorSpace::None)};
    }

    // Draws one output tile of the image (the final colour match in the pass of the per-pixel
    // kernels before it where they can share it), top row first when `topDown`.
    Binding renderOutputTile(const Image& image, const Rect& tile, const std::vector<Parameter>& match,
                             GLenum storage, bool topDown) {
        plan(image, tile.insetBy(-1, -1));
        auto last = [&](auto&& drawLast) {
            outputPartsArmed_ = true;
            Binding result = drawLast();
            outputPartsArmed_ = false;
            return result;
        };
        if (auto pass = outputPass(image, tile, match))
            return last([&] { return renderPass(*pass, tile, storage, topDown); });
        // The output pass reads it where it writes, as a move by no pixels.
        drawnToBeMoved_ = true;
        Binding input = evaluate(image, tile.insetBy(-1, -1), true);
        drawnToBeMoved_ = false;
        return last(
            [&] { return renderKernel(detail::colorMatchKernel(), match, {input}, tile, storage, topDown); });
    }

    // Where set, the last pass of an output tile drawn top down is drawn `rows` rows at a time from its
    // top, and `drawn` is told after each part which rows of the target texture hold their pixels (a
    // false return draws no further part). The same pixels as one draw: each fragment computes what it
    // would, the parts only follow one another. A last pass of another kind is drawn whole, untold.
    void setOutputParts(OutputParts parts) { outputParts_ = std::move(parts); }

    // Per-pixel kernels that follow one another, from `top` down: the stages (top first), the argument
    // of each that reads the next, and the kernel they start from.
    struct Chain {
        std::vector<const detail::KernelNode*> stages;
        std::vector<std::size_t> fusedArguments;
        const detail::KernelNode* first = nullptr;
    };
    Chain chainFrom(const detail::KernelNode& top, const Rect& region) {
        Chain chain;
        const detail::KernelNode* node = &top;
        std::size_t argument = 0;
        // Each kernel once in a pass (a shader cannot define its function twice).
        std::vector<const Kernel*> kernels = {top.kernel.get()};
        while (chain.stages.size() < 8) {
            const detail::KernelNode* below = kernelBelow(*node, region, argument);
            if (below && std::find(kernels.begin(), kernels.end(), below->kernel.get()) != kernels.end())
                below = matchStageCopy(*below, kernels);
            if (!below) break;
            kernels.push_back(below->kernel.get());
            chain.stages.push_back(node);
            chain.fusedArguments.push_back(argument);
            node = below;
        }
        chain.first = node;
        return chain;
    }

    // Per-pixel kernels that follow one another run as one pass with the kernel they start from:
    // the chain from `top` down, concatenated into one shader. None when there is no such chain or
    // its kernels cannot share a shader (each stage then runs as its own pass).
    // With `drawnFirst`, only a chain that starts from a kernel drawn anyway.
    // A chain that starts from a small Gaussian runs as one compute pass with the blur's input where
    // the driver has compute shaders (see fusedBlurPass).
    std::optional<Pass> concatenatedPass(const detail::KernelNode& top, const Rect& region,
                                         bool drawnFirst = false) {
        const Chain chain = chainFrom(top, region);
        // (An 8-bit working format clips and rounds every intermediate: a combined kernel keeps its
        // stages' values so; the compute road keeps half floats, and is not taken there.)
        if (workingStorage() != GL_RGBA8)
            if (auto fused = fusedBlurPass(chain, region)) return fused;
        if (chain.stages.empty()) return std::nullopt;
        const detail::KernelNode& first = *chain.first;
        // Only worth a pass of its own when it starts from a kernel that is drawn anyway (a crop or a
        // match is free where it is read).
        if (drawnFirst &&
            (first.kernel.get() == &detail::cropKernel() || isMatchStageKernel(first.kernel.get())))
            return std::nullopt;
        const auto kernel = chainKernel(chain);
        if (!kernel) return std::nullopt;
        return chainPass(chain, kernel, region);
    }

    // The one kernel of a chain's stages; null when they cannot share a shader.
    static std::shared_ptr<const Kernel> chainKernel(const Chain& chain) {
        std::vector<detail::FollowingStage> following;
        for (std::size_t i = chain.stages.size(); i-- > 0;)
            following.push_back({chain.stages[i]->kernel, chain.fusedArguments[i],
                                 !isMatchStageKernel(chain.stages[i]->kernel.get())});
        return detail::concatenatedKernel(chain.first->kernel, following,
                                          !isMatchStageKernel(chain.first->kernel.get()));
    }

    // The chain's kernel with its arguments and evaluated samplers over `region`, in the combined
    // kernel's order: the first stage's (its samplers over its own regions of interest), then each
    // following stage's other ones.
    Pass chainPass(const Chain& chain, const std::shared_ptr<const Kernel>& kernel, const Rect& region) {
        Pass pass = singlePass(*chain.first, region);
        pass.kernel = kernel;
        for (std::size_t i = chain.stages.size(); i-- > 0;)
            for (std::size_t a = 0; a < chain.stages[i]->arguments.size(); ++a) {
                if (a == chain.fusedArguments[i]) continue;
                pass.arguments.push_back(chain.stages[i]->arguments[a]);
                if (const Image* input = chain.stages[i]->arguments[a].image()) {
                    pass.samplers.push_back(evaluate(*input, region, true));
                    markCoverage(pass.samplers.back(), region);
                }
            }
        return pass;
    }

    // Notes whether a pass's sampler is valid wherever its kernel reads it (over `roi`, in the
    // kernel's positions).
    static void markCoverage(Binding& binding, const Rect& roi) {
        binding.coversReads = binding.texture && binding.isAxisAligned() && !binding.bounds.isNull() &&
                              !roi.isNull() && !roi.isInfinite() &&
                              binding.bounds.contains(binding.mapped(roi));
    }

    // A kernel node as a pass of its own over `region`: its samplers over their regions of interest.
    Pass singlePass(const detail::KernelNode& node, const Rect& region) {
        Pass pass{node.kernel, node.arguments, {}, nullptr};
        int samplerIndex = 0;
        const bool readsOnce = readsEachPixelOnce(node);
        for (std::size_t a = 0; a < node.arguments.size(); ++a) {
            const Image* input = node.arguments[a].image();
            if (!input) continue;
            const Rect roi = node.roi ? node.roi(samplerIndex, region) : region;
            pass.samplers.push_back(
                evaluate(*input, roi, readsOnce || readsArgumentOnlyHere(node, a, roi, region)));
            markCoverage(pass.samplers.back(), roi);
            ++samplerIndex;
        }
        return pass;
    }

    // A pass drawn (or dispatched) into a new pooled texture over `region`.
    Binding renderPass(const Pass& pass, const Rect& region, GLenum storage, bool topDown = false) {
        if (!pass.blur)
            return renderKernel(*pass.kernel, pass.arguments, pass.samplers, region, storage, topDown);
        const int width = static_cast<int>(region.width()), height = static_cast<int>(region.height());
        if (width <= 0 || height <= 0) return {};
        auto target = borrow(width, height, storage);
        if (!dispatchBlur(*pass.blur, target->name(), storage, region, topDown)) return {};
        countPass(width, height);
        return regionBinding(std::move(target), region, topDown);
    }

    // Whether this context's renders take compute passes where they can (its option and the driver).
    bool computeRoad() const {
        switch (context_.options_.computePasses) {
            case ContextOptions::ComputePasses::Never:
                return false;
            case ContextOptions::ComputePasses::Always:
                return computeLimits().supported;
            case ContextOptions::ComputePasses::Automatic:
                return computeLimits().supported && !computeLimits().softwareRasteriser;
        }
        return false;
    }

    // What the driver allows a fused blur: compute shaders and their shared memory.
    struct ComputeLimits {
        bool supported = false;
        int maxRadius = 0;
        // The driver draws with the processor: there the drawn passes are faster (measured on one,
        // about twice), as its compute shaders pay for the tiles' aprons and barriers.
        bool softwareRasteriser = false;
    };
    static const ComputeLimits& computeLimits() {
        static const ComputeLimits limits = [] {
            ComputeLimits found;
            const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            const std::string name = renderer ? renderer : "";
            found.softwareRasteriser = name.find("llvmpipe") != std::string::npos ||
                                       name.find("softpipe") != std::string::npos ||
                                       name.find("SwiftShader") != std::string::npos;
            GLint major = 0, minor = 0, shared = 0, invocations = 0;
            glGetIntegerv(GL_MAJOR_VERSION, &major);
            glGetIntegerv(GL_MINOR_VERSION, &minor);
            if (major < 3 || (major == 3 && minor < 1)) return found;
            glGetIntegerv(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE, &shared);
            glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &invocations);
            while (glGetError() != GL_NO_ERROR) {
            }
            if (invocations < detail::kBlurStripWidth) return found;
            for (int r = 1; r <= 16 && detail::blurComputeSharedBytes(r) <= shared; ++r) found.maxRadius = r;
            found.supported = found.maxRadius > 0;
            return found;
        }();
        return limits;
    }

    static bool isGaussianPass(const detail::KernelNode* node, double dx, double dy) {
        if (!node || node->kernel.get() != &detail::gaussianPassKernel() || node->arguments.size() != 4)
            return false;
        const Vector direction = node->arguments[1].toVector();
        return direction.count() >= 2 && direction[0] == dx && direction[1] == dy;
    }

    // A small separable Gaussian (its two passes) as one compute pass with the per-pixel kernels that
    // read it (`chain`, which starts from its second pass) and the kernel it blurs: each work group
    // computes the blur's input over its tile and an apron in shared memory and blurs there, so the
    // input and the first pass are never drawn. A stage that reads the blur's input where it writes
    // (an unsharp mask) reads it from the same memory. None where the graph or the driver does not
    // allow it; the passes are then drawn as before.
    std::optional<Pass> fusedBlurPass(const Chain& chain, const Rect& region) {
        if (!computeRoad() || !allowCompute_ || region.isNull() || region.isInfinite()) return std::nullopt;
        const detail::KernelNode* vertical = chain.first;
        if (!isGaussianPass(vertical, 0, 1)) return std::nullopt;
        const Image* blurred = vertical->arguments[0].image();
        const detail::KernelNode* horizontal =
            blurred && blurred->node()->kind == detail::Node::Kind::Kernel
                ? static_cast<const detail::KernelNode*>(blurred->node().get())
                : nullptr;
        if (!isGaussianPass(horizontal, 1, 0)) return std::nullopt;
        const double sigma = vertical->arguments[2].toDouble(), radius = vertical->arguments[3].toDouble();
        if (horizontal->arguments[2].toDouble() != sigma || horizontal->arguments[3].toDouble() != radius)
            return std::nullopt;
        const ComputeLimits& limits = computeLimits();
        const int r = static_cast<int>(radius);
        if (!limits.supported || r != radius || r < 1 || r > limits.maxRadius) return std::nullopt;
        // The first pass read by the second alone (else it is drawn for the others anyway).
        if (const auto planned = plan_.find(horizontal); planned != plan_.end() && planned->second.uses > 1)
            return std::nullopt;
        const Image* input = horizontal->arguments[0].image();
        if (!input) return std::nullopt;
        // An edge clamp of the input (as an unsharp mask blurs) clamps the positions the input is
        // computed at.
        std::optional<Rect> clampRect;
        if (const detail::KernelNode* clamp = asKernel(*input->node());
            clamp && clamp->kernel.get() == &detail::clampKernel() && clamp->arguments.at(0).image()) {
            if (const auto planned = plan_.find(clamp); planned != plan_.end() && planned->second.uses > 1)
                return std::nullopt;
            clampRect = clamp->arguments[1].toVector().rect();
            input = clamp->arguments[0].image();
        }
        const detail::Node* inputNode = input->node().get();
        const Rect reach = region.insetBy(-r, -r);
        const Rect inputRegion =
            pixelRect((clampRect ? reach.intersection(*clampRect) : reach).intersection(inputNode->extent));
        if (inputRegion.isNull() || inputRegion.isInfinite() || inputRegion.isEmpty()) return std::nullopt;

        // The stages after the blur; one that reads the blur's input reads it from shared memory.
        std::vector<detail::BlurConsumerStage> consumers;
        int inputReads = 1;
        for (std::size_t i = chain.stages.size(); i-- > 0;) {
            detail::BlurConsumerStage stage{chain.stages[i]->kernel, chain.fusedArguments[i], {}};
            for (std::size_t a = 0; a < chain.stages[i]->arguments.size(); ++a)
                if (const Image* read = chain.stages[i]->arguments[a].image();
                    a != stage.fusedArgument && read && read->node().get() == inputNode) {
                    stage.centreArguments.push_back(a);
                    ++inputReads;
                }
            consumers.push_back(std::move(stage));
        }
        // The blur's input read by these alone (else it is drawn for the others anyway); read where a
        // stage writes, the clamped input is the input itself only inside the clamp's rectangle.
        if (const auto planned = plan_.find(inputNode);
            planned != plan_.end() && planned->second.uses > inputReads)
            return std::nullopt;
        if (clampRect && inputReads > 1 && !clampRect->contains(region)) return std::nullopt;

        // The input as a kernel: its own chain of per-pixel kernels, one kernel, or its pixels read.
        std::optional<Chain> producerChain;
        std::shared_ptr<const Kernel> producer;
        const detail::KernelNode* inputKernel = asKernel(*inputNode);
        if (inputKernel && !inputKernel->isTransform && inputKernel->kernel.get() != &detail::cropKernel() &&
            inputKernel->kernel.get() != &detail::clampKernel()) {
            producerChain = chainFrom(*inputKernel, inputRegion);
            if (!producerChain->stages.empty()) producer = chainKernel(*producerChain);
            if (!producer) producerChain = Chain{{}, {}, inputKernel};
            if (!producer) producer = inputKernel->kernel;
        } else {
            producer = blurSourceKernel().shared_from_this();
        }
        // Compiled (for either storage of the texture it may write) before anything is evaluated, so
        // that a failure leaves the passes as they were.
        for (bool eightBit : {false, true}) {
            const auto source = blurSource(producer, consumers, r, eightBit);
            if (!source || !blurProgramFor(*source, *producer, consumers)) return std::nullopt;
        }

        auto blur = std::make_shared<FusedBlur>();
        blur->producer = producer;
        blur->consumers = consumers;
        blur->radius = r;
        blur->inputBounds = inputRegion;
        blur->clampRect = clampRect;
        std::vector<double> weights(std::size_t(r) + 1);
        double total = 0;
        for (int k = 0; k <= r; ++k) {
            weights[std::size_t(k)] = std::exp(-double(k * k) / (2 * sigma * sigma));
            total += (k ? 2 : 1) * weights[std::size_t(k)];
        }
        for (double w : weights) blur->weights.push_back(float(w / total));
        if (!producerChain) {
            blur->producerArguments = {*input};
            blur->producerSamplers = {evaluate(*input, inputRegion, true)};
        } else {
            Pass inputPass = producerChain->stages.empty() ? singlePass(*producerChain->first, inputRegion)
                                                           : chainPass(*producerChain, producer, inputRegion);
            blur->producerArguments = std::move(inputPass.arguments);
            blur->producerSamplers = std::move(inputPass.samplers);
        }
        for (std::size_t i = chain.stages.size(); i-- > 0;) {
            const detail::KernelNode& stage = *chain.stages[i];
            const auto& centres = consumers[chain.stages.size() - 1 - i].centreArguments;
            for (std::size_t a = 0; a < stage.arguments.size(); ++a) {
                if (a == chain.fusedArguments[i] ||
                    std::find(centres.begin(), centres.end(), a) != centres.end())
                    continue;
                blur->consumerArguments.push_back(stage.arguments[a]);
                if (const Image* read = stage.arguments[a].image())
                    blur->consumerSamplers.push_back(evaluate(*read, region, true));
            }
        }
        Pass pass;
        pass.blur = std::move(blur);
        return pass;
    }

    // Reads its image where it writes: the input of a fused blur that is not a kernel.
    static const Kernel& blurSourceKernel() {
        static const std::shared_ptr<const Kernel> kernel =
            Kernel::parse("kernel vec4 pq_blurSource(Sampler image) { return sampleHere(image); }", nullptr)
                .at(0);
        return *kernel;
    }

    // The fused blur's compute source for its storage, made once per combination.
    static std::shared_ptr<const std::string> blurSource(
        const std::shared_ptr<const Kernel>& producer,
        const std::vector<detail::BlurConsumerStage>& consumers, int radius, bool eightBit) {
        using Key = std::tuple<const Kernel*,
                               std::vector<std::tuple<const Kernel*, std::size_t, std::vector<std::size_t>>>,
                               int, bool>;
        static std::mutex mutex;
        // The kernels are kept alive beside their key, so their addresses stay theirs.
        static std::map<
            Key, std::pair<std::vector<std::shared_ptr<const Kernel>>, std::shared_ptr<const std::string>>>
            sources;
        Key key{producer.get(), {}, radius, eightBit};
        std::vector<std::shared_ptr<const Kernel>> kept = {producer};
        for (const auto& stage : consumers) {
            std::get<1>(key).emplace_back(stage.kernel.get(), stage.fusedArgument, stage.centreArguments);
            kept.push_back(stage.kernel);
        }
        std::lock_guard lock(mutex);
        if (auto found = sources.find(key); found != sources.end()) return found->second.second;
        if (sources.size() >= 256) sources.clear();
        std::string text = detail::blurComputeSource(*producer, consumers, radius, eightBit);
        auto made = text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text));
        sources[key] = {std::move(kept), made};
        return made;
    }

    // A fused blur's program on the current context with its uniform locations; null when it does
    // not compile (logged once).
    const BlurProgramInfo* blurProgramFor(const std::string& source, const Kernel& producer,
                                          const std::vector<detail::BlurConsumerStage>& consumers) {
        const ProgramCache::Program& linked =
            programs_->program({"fused blur", {}, {}, nullptr, std::string_view(source)});
        if (!linked.name) return nullptr;
        if (!linked.data) {
            auto info = std::make_shared<BlurProgramInfo>();
            const GLuint program = linked.name;
            info->program = program;
            std::vector<ArgumentType> producerTypes, consumerTypes;
            for (const auto& argument : producer.arguments()) producerTypes.push_back(argument.type);
            for (const auto& stage : consumers)
                for (std::size_t a = 0; a < stage.kernel->arguments().size(); ++a)
                    if (a != stage.fusedArgument &&
                        std::find(stage.centreArguments.begin(), stage.centreArguments.end(), a) ==
                            stage.centreArguments.end())
                        consumerTypes.push_back(stage.kernel->arguments()[a].type);
            info->producer = argumentLocations(program, "pq_parg", producerTypes);
            info->consumers = argumentLocations(program, "pq_carg", consumerTypes);
            info->size = glGetUniformLocation(program, "pq_size");
            info->origin = glGetUniformLocation(program, "pq_regionOrigin");
            info->topDown = glGetUniformLocation(program, "pq_topDown");
            info->inputBounds = glGetUniformLocation(program, "pq_producerBounds");
            info->weights = glGetUniformLocation(program, "pq_weights");
            info->clamped = glGetUniformLocation(program, "pq_clamped");
            info->clampArea = glGetUniformLocation(program, "pq_clampArea");
            linked.data = std::move(info);
        }
        return static_cast<const BlurProgramInfo*>(linked.data.get());
    }

    // Runs a fused blur over `region` into `texture` (of `storage`, at least the region's size; texel
    // row 0 the top row when `topDown`). False when its program is not there.
    bool dispatchBlur(const FusedBlur& blur, GLuint texture, GLenum storage, const Rect& region,
                      bool topDown) {
        const int width = static_cast<int>(region.width()), height = static_cast<int>(region.height());
        const auto source = blurSource(blur.producer, blur.consumers, blur.radius, storage == GL_RGBA8);
        const BlurProgramInfo* program =
            source ? blurProgramFor(*source, *blur.producer, blur.consumers) : nullptr;
        if (!program) return false;
        glUseProgram(program->program);
        GLint unit = 0;
        bindArguments(blur.producerArguments, blur.producerSamplers, program->producer, unit);
        bindArguments(blur.consumerArguments, blur.consumerSamplers, program->consumers, unit);
        glUniform2i(program->size, width, height);
        glUniform2f(program->origin, float(region.minX()), float(region.minY()));
        glUniform1i(program->topDown, topDown ? 1 : 0);
        const Rect& b = blur.inputBounds;
        glUniform4f(program->inputBounds, float(b.minX()), float(b.minY()), float(b.maxX()), float(b.maxY()));
        glUniform1fv(program->weights, GLsizei(blur.weights.size()), blur.weights.data());
        glUniform1i(program->clamped, blur.clampRect ? 1 : 0);
        if (const auto& c = blur.clampRect)
            glUniform4f(program->clampArea, float(c->minX() + 0.5), float(c->minY() + 0.5),
                        float(c->maxX() - 0.5), float(c->maxY() - 0.5));
        glBindImageTexture(0, texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, storage);
        glDispatchCompute(GLuint((width + detail::kBlurStripWidth - 1) / detail::kBlurStripWidth),
                          GLuint((height + detail::kBlurSegmentRows - 1) / detail::kBlurSegmentRows), 1);
        // What reads the texture next (sampling, drawing over it, reading it back) sees the stores.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, storage);
        unbindTextures(unit);
        logGLError("a fused blur");
        return true;
    }

    // An affine transform needs no pass: its input over the region of interest, sampled through the
    // transform by whatever reads it (bilinear, as the transform kernel samples).
    // A move by whole pixels keeps a colour match of its input pending (each texel is read as it is).
    Binding transformed(const detail::KernelNode& node, const Rect& region, bool deferMatch) {
        const Image* input = node.arguments.at(0).image();
        if (!input) return {};
        const Rect inputRegion =
            pixelRect((node.roi ? node.roi(0, region) : region).intersection(input->extent()));
        const Vector inverse = node.arguments.at(1).toVector();  // column-major
        const bool wholePixelMove = inverse[0] == 1 && inverse[1] == 0 && inverse[3] == 0 &&
                                    inverse[4] == 1 && inverse[6] == std::round(inverse[6]) &&
                                    inverse[7] == std::round(inverse[7]);
        drawnToBeMoved_ = wholePixelMove;
        Binding binding = evaluate(*input, inputRegion, wholePixelMove);
        drawnToBeMoved_ = false;
        if (!binding.texture) return binding;
        // Input pixels per output pixel along the input's axes: a reduction by more than 2 is averaged
        // over each output pixel's footprint first, where the context asks for it, as one bilinear
        // sample per output pixel would alias.
        const double footprintX = std::hypot(inverse[0], inverse[3]),
                     footprintY = std::hypot(inverse[1], inverse[4]);
        if (context_.options_.highQualityDownsampling && (footprintX > 2 || footprintY > 2)) {
            // A scale and a move onto whole output pixels, reducing along both axes: the reduced
            // texture takes the output's own pixel grid, each texel the mean over one output pixel's
            // footprint, which the output then reads at its centre (another grid would blur each
            // output pixel with its neighbours' means).
            const auto whole = [](double v) { return v == std::round(v); };
            if (inverse[1] == 0 && inverse[3] == 0 && footprintX >= 1 && footprintY >= 1 &&
                !region.isNull() && !region.isInfinite() && !region.isEmpty() && whole(region.minX()) &&
                whole(region.minY()) && whole(region.maxX()) && whole(region.maxY())) {
                const double x0 = inverse[0] * region.minX() + inverse[6],
                             x1 = inverse[0] * region.maxX() + inverse[6];
                const double y0 = inverse[4] * region.minY() + inverse[7],
                             y1 = inverse[4] * region.maxY() + inverse[7];
                const Rect footprints(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0),
                                      std::abs(y1 - y0));
                binding = reduced(binding, footprints, footprintX, footprintY,
                                  std::array<int, 2>{int(region.width()), int(region.height())});
            } else {
                binding = reduced(binding, inputRegion, footprintX > 2 ? footprintX : 1,
                                  footprintY > 2 ? footprintY : 1);
            }
        }
        std::array<float, 9> combined{};
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row) {
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += binding.transform[k * 3 + row] * inverse[std::size_t(column * 3 + k)];
                combined[std::size_t(column * 3 + row)] = float(sum);
            }
        binding.transform = combined;
        if (binding.hasMatch() && (!deferMatch || !binding.isWholePixelMove()))
            return resolved(binding, region);
        return binding;
    }

    // `input` over `region` averaged down by the given factors (input pixels per texel) into a smaller
    // texture that maps to the same region: each texel the mean of the input pixels it covers. With a
    // `size`, the last step's texture has that many texels.
    Binding reduced(Binding input, const Rect& region, double factorX, double factorY,
                    std::optional<std::array<int, 2>> size = std::nullopt) {
        if (region.isNull() || region.isInfinite() || region.isEmpty()) return input;
        double texelsX = region.width(), texelsY = region.height();
        // At most 16 x 16 samples a texel; larger reductions run in steps.
        while (factorX > 1.001 || factorY > 1.001) {
            const double stepX = std::min(factorX, 16.0), stepY = std::min(factorY, 16.0);
            factorX /= stepX, factorY /= stepY;
            const bool last = factorX <= 1.001 && factorY <= 1.001;
            const int width = last && size ? (*size)[0] : std::max(1, int(std::ceil(texelsX / stepX - 1e-6)));
            const int height =
                last && size ? (*size)[1] : std::max(1, int(std::ceil(texelsY / stepY - 1e-6)));
            // Input texels per new texel, sampled evenly over its footprint.
            const double samplesX = std::clamp(std::ceil(texelsX / width - 1e-6), 1.0, 16.0);
            const double samplesY = std::clamp(std::ceil(texelsY / height - 1e-6), 1.0, 16.0);
            texelsX = width, texelsY = height;
            const double scaleX = region.width() / width, scaleY = region.height() / height;
            markCoverage(input, region);
            auto target = drawPass(width, height, workingStorage(), [&] {
                draw(detail::areaAverageKernel(),
                     {Parameter(), Vector{scaleX, scaleY}, Vector{samplesX, samplesY}}, {input},
                     {region.minX(), region.minY()}, {0, 0}, {scaleX, scaleY});
            });
            Binding binding;
            binding.texture = target->name();
            binding.rect = region;
            binding.bounds = input.bounds.isNull() ? Rect::null() : region.intersection(input.bounds);
            binding.holder = std::move(target);
            input = std::move(binding);
        }
        return input;
    }

    // A crop needs no pass: its input over the region, with the valid pixels narrowed to the crop
    // rectangle (sampling outside them gives transparent, as the crop kernel does).
    Binding crop(const detail::KernelNode& node, const Rect& region, bool deferMatch) {
        const Image* input = node.arguments.at(0).image();
        if (!input) return {};
        Binding binding = evaluate(*input, region, deferMatch);
        if (!binding.texture) return binding;
        const Vector r = node.arguments.at(1).toVector();
        Rect cropRect(r[0], r[1], r[2], r[3]);
        // Bounds are in the binding's own space: the rectangle is taken there through a transform that
        // keeps it a rectangle, else the kernel crops.
        if (binding.isTransformed()) {
            if (!binding.isAxisAligned())
                return renderKernel(detail::cropKernel(), node.arguments, {binding}, region,
                                    workingStorage());
            cropRect = binding.mapped(cropRect);
        }
        // Null bounds (nothing valid) render transparent.
        if (!binding.bounds.isNull()) binding.bounds = binding.bounds.intersection(cropRect);
        return binding;
    }

    // An edge clamp needs no pass where its input's binding is sampled straight (or through an
    // axis-aligned transform) and holds every pixel the clamp reads: the clamp then happens as the
    // binding is sampled. Else the clamp kernel draws it.
    Binding clampedToEdge(const detail::KernelNode& node, const Rect& region, bool deferMatch) {
        const Image* input = node.arguments.at(0).image();
        if (!input) return {};
        const Rect inputRegion = node.roi ? node.roi(0, region) : region;
        Binding binding = evaluate(*input, inputRegion, true);
        const Vector r = node.arguments.at(1).toVector();
        const Rect extent(r[0], r[1], r[2], r[3]);
        const bool drawnFree = binding.texture && !binding.clampArea && !extent.isNull() &&
                               !extent.isInfinite() && !extent.isEmpty() &&
                               (!binding.isTransformed() || binding.isAxisAligned()) &&
                               !binding.bounds.isNull() && !binding.bounds.isInfinite() &&
                               // The clamped positions read (the region clamped into the extent,
                               // which the input was evaluated for) lie where the binding has pixels:
                               // its bounds, then, say nothing of a position once clamped. (A tile
                               // inside the picture needs only its own part of the input.)
                               binding.bounds.contains(binding.mapped(inputRegion.intersection(extent)));
        if (!drawnFree) {
            binding = resolved(binding, pixelRect(inputRegion.intersection(input->extent())));
            return renderKernel(detail::clampKernel(), node.arguments, {binding}, region, workingStorage());
        }
        const Rect centres = binding.mapped(extent.insetBy(0.5, 0.5));
        binding.clampArea = std::array<float, 4>{float(centres.minX()), float(centres.minY()),
                                                 float(centres.maxX()), float(centres.maxY())};
        binding.bounds = Rect::infinite();
        return deferMatch ? binding : resolved(binding, region);
    }

    // Uploads the part of a bitmap under `region` (whole pixels inside its extent).
    Binding upload(const Bitmap& bitmap, const Rect& region) {
        const int x = static_cast<int>(region.minX()), y = static_cast<int>(region.minY());
        const int width = static_cast<int>(region.width()), height = static_cast<int>(region.height());
        // Working-space y counts from the bottom; bitmap rows from the top.
        const int firstRow = bitmap.height - (y + height);
        GLenum storage = GL_RGBA8, format = GL_RGBA, type = GL_UNSIGNED_BYTE;
        std::vector<std::uint16_t> halves;
        switch (bitmap.format) {
            case PixelFormat::RGBA8:
                break;
            case PixelFormat::L8:
                storage = GL_R8, format = GL_RED;
                break;
            case PixelFormat::RGBAh:
                storage = GL_RGBA16F, type = GL_HALF_FLOAT;
                break;
            case PixelFormat::RGBAf:
                storage = GL_RGBA16F, type = GL_FLOAT;
                break;
        }
        auto target = borrow(width, height, storage);
        glBindTexture(GL_TEXTURE_2D, target->name());
        const std::size_t pixelBytes = bytesPerPixel(bitmap.format);
        const bool tight = bitmap.rowBytes % pixelBytes == 0;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (tight) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bitmap.rowBytes / pixelBytes));
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, x);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, firstRow);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, bitmap.data.data());
        } else {
            for (int row = 0; row < height; ++row)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width, 1, format, type,
                                bitmap.row(firstRow + row) + pixelBytes * static_cast<std::size_t>(x));
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (bitmap.format == PixelFormat::L8) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_RED);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        logGLError("a bitmap upload");
        Binding binding;
        binding.texture = target->name();
        // Texture row 0 is the top row of the region.
        binding.rect = Rect(x, y + height, width, -height);
        binding.bounds = Rect(x, y, width, height);
        binding.holder = std::move(target);
        return binding;
    }

    // An intermediate texture of the group's pool (this context's group is current during renders).
    static std::shared_ptr<Texture> borrow(int width, int height, GLenum storage) {
        return Texture::borrow(width, height, storage);
    }

    // The uniform locations of arguments named <prefix>0, <prefix>1, ... of the given types.
    static std::vector<ProgramInfo::Locations> argumentLocations(GLuint program, const std::string& prefix,
                                                                 const std::vector<ArgumentType>& types) {
        std::vector<ProgramInfo::Locations> all;
        for (std::size_t i = 0; i < types.size(); ++i) {
            const std::string name = prefix + std::to_string(i);
            ProgramInfo::Locations locations;
            locations.type = types[i];
            if (types[i] == ArgumentType::Sampler) {
                locations.texture = glGetUniformLocation(program, (name + ".tex").c_str());
                locations.rect = glGetUniformLocation(program, (name + ".rect").c_str());
                locations.bounds = glGetUniformLocation(program, (name + ".bounds").c_str());
                locations.transform = glGetUniformLocation(program, (name + ".transform").c_str());
                locations.match = glGetUniformLocation(program, (name + ".match").c_str());
                locations.clamped = glGetUniformLocation(program, (name + ".clamped").c_str());
                locations.clampArea = glGetUniformLocation(program, (name + ".clampArea").c_str());
                locations.texelMap = glGetUniformLocation(program, (name + ".texelMap").c_str());
                locations.texelValid = glGetUniformLocation(program, (name + ".texelValid").c_str());
                locations.texelClamp = glGetUniformLocation(program, (name + ".texelClamp").c_str());
            } else {
                locations.value = glGetUniformLocation(program, name.c_str());
            }
            all.push_back(locations);
        }
        return all;
    }

    // The kernel's program on the current context, with its uniform locations: the one compiled for
    // what is known of this pass (Kernel.h): whether any of its images has a colour match pending,
    // whether its reads where it writes fetch texels (`hereOnTexels`) and, for a kernel that asks,
    // what is known of its images and the values of its int arguments.
    const ProgramInfo* programFor(const Kernel& kernel, const std::vector<Parameter>& arguments,
                                  const std::vector<Binding>& samplers, bool hereOnTexels) {
        std::string variant;
        const bool pendingMatches =
            std::any_of(samplers.begin(), samplers.end(), [](const Binding& b) { return b.hasMatch(); });
        const bool eightBitStages = workingStorage() == GL_RGBA8 &&
                                    kernel.functionSource().find("PQ_EIGHT_BIT_STAGES") != std::string::npos;
        const bool halfFloatStages = workingStorage() == GL_RGBA16F &&
                                     kernel.functionSource().find("PQ_HALF_FLOAT_STAGES") != std::string::npos;
        if (kernel.choosesByFacts() || pendingMatches || hereOnTexels || eightBitStages || halfFloatStages) {
            // Macro and value of each fact, by the name the kernel's functions know the argument by;
            // a name that two arguments share (stages of a combined kernel) is told only what holds
            // for both.
            std::map<std::string, std::vector<std::pair<std::string, std::string>>> facts;
            std::size_t samplerIndex = 0;
            for (std::size_t i = 0; i < kernel.arguments().size() && kernel.choosesByFacts(); ++i) {
                const std::string& name = kernel.sourceName(i);
                std::vector<std::pair<std::string, std::string>> known;
                if (kernel.arguments()[i].type == ArgumentType::Sampler) {
                    if (samplerIndex >= samplers.size()) break;
                    for (std::string& fact : imageFacts(samplers[samplerIndex++], name))
                        known.emplace_back(std::move(fact), "");
                } else if (kernel.arguments()[i].type == ArgumentType::Int && i < arguments.size()) {
                    known.emplace_back("PQ_VALUE_" + name, std::to_string(std::lround(arguments[i].toDouble())));
                }
                const auto [at, added] = facts.emplace(name, known);
                if (!added && at->second != known) at->second.clear();
            }
            std::string defines;
            if (pendingMatches) defines += "#define PQ_PENDING_MATCHES\n";
            if (hereOnTexels) defines += "#define PQ_HERE_ON_TEXELS\n";
            if (eightBitStages) defines += "#define PQ_EIGHT_BIT_STAGES\n";
            if (halfFloatStages) defines += "#define PQ_HALF_FLOAT_STAGES\n";
            // Only the facts the source asks about, so that no other difference makes a program apart.
            for (const auto& [name, known] : facts)
                for (const auto& [macro, value] : known)
                    if (kernel.functionSource().find(macro) != std::string::npos)
                        defines += "#define " + macro + (value.empty() ? "" : " " + value) + "\n";
            variant = variantSource(kernel, defines);
        }
        const ProgramCache::Program& linked = programs_->program(
            {kernel.name(), kVertexShader, variant.empty() ? kernel.fragmentShaderSource() : variant, nullptr});
        if (!linked.name) return nullptr;
        if (!linked.data) {
            auto info = std::make_shared<ProgramInfo>();
            const GLuint program = linked.name;
            info->program = program;
            info->origin = glGetUniformLocation(program, "pq_origin");
            info->viewportOrigin = glGetUniformLocation(program, "pq_viewportOrigin");
            info->scale = glGetUniformLocation(program, "pq_scale");
            std::vector<ArgumentType> types;
            for (const auto& argument : kernel.arguments()) types.push_back(argument.type);
            info->arguments = argumentLocations(program, "pq_arg", types);
            // Only the thread that owns the current context reaches its programs: set once, read after.
            linked.data = std::move(info);
        }
        return static_cast<const ProgramInfo*>(linked.data.get());
    }

    // Reads `height` rows from GL row `firstRow` of a texture of RGBA8 or RGBA16F storage back in the
    // given GL type straight into caller memory whose rows are `rowPixels` pixels apart (GL row
    // `firstRow` first). False when the driver cannot
    // read that storage in that type (bytes and floats it always can).
    static bool readTextureInto(GLuint texture, int width, int height, GLenum type, std::size_t rowPixels,
                                void* out, int firstRow = 0) {
        GLint previousFramebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        bool readable = type == GL_UNSIGNED_BYTE || type == GL_FLOAT;
        if (!readable) {
            GLint format = 0, readType = 0;
            glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
            glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
            readable = format == GL_RGBA && GLenum(readType) == type;
        }
        if (readable) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(rowPixels));
            glReadPixels(0, firstRow, width, height, GL_RGBA, type, out);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
        glDeleteFramebuffers(1, &framebuffer);
        logGLError("a read-back");
        return readable;
    }

    // Reads a texture back: RGBA bytes or RGBA floats, rows bottom first.
    static void readTexture(GLuint texture, int width, int height, bool floats, void* out) {
        readTextureInto(texture, width, height, floats ? GL_FLOAT : GL_UNSIGNED_BYTE, std::size_t(width),
                        out);
    }

    // The storage of a texture that a compute pass can write as an image (immutable, RGBA8 or
    // RGBA16F); GL_NONE for any other.
    static GLenum imageStorage(GLuint texture) {
        GLint previous = 0, immutable = 0, internalFormat = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        const auto storage = static_cast<GLenum>(internalFormat);
        return immutable && (storage == GL_RGBA8 || storage == GL_RGBA16F) ? storage : GL_NONE;
    }

    // Off while rendering into a texture that compute passes cannot write.
    bool allowCompute_ = true;

private:
    const Context& context_;
    std::shared_ptr<ProgramCache> programs_;
    // The plan of the render under way: per node, how many consumers read it and the union of the
    // regions they read.
    struct Planned {
        int uses = 0;
        Rect region = Rect::null();
    };
    std::unordered_map<const detail::Node*, Planned> plan_;
    // Colour matches of this render as kernel stages (the images keep the stages alive).
    std::unordered_map<const detail::Node*, const detail::KernelNode*> matchStages_;
    std::vector<Image> matchStageImages_;
    // Results of nodes read more than once, until their last consumer has taken them.
    struct Memo {
        Binding binding;
        int remaining = 0;
    };
    std::unordered_map<const detail::Node*, Memo> memo_;
    // The next node evaluated is read only through a move by whole pixels (its pass: movedStorage()).
    bool drawnToBeMoved_ = false;
    OutputParts outputParts_;
    bool outputPartsArmed_ = false;  // the next kernel drawn is the output's last pass
};

namespace {

// Makes a context of the share group current for one render, and puts the previous one back.
class RenderScope {
public:
    RenderScope(const std::shared_ptr<gl::ShareGroup>& group, std::shared_ptr<gl::Context>& own,
                std::mutex& mutex)
        : previous_(gl::Context::current()) {
        if (previous_ && previous_->shareGroup() == group) {
            ok_ = true;
            return;
        }
        lock_ = std::unique_lock(mutex);
        if (!own) own = group->createContext();
        ok_ = own && own->makeCurrent();
    }
    ~RenderScope() {
        if (lock_.owns_lock()) gl::Context::setCurrent(previous_);
    }
    bool ok() const { return ok_; }
    // Whether the render runs on the context's own GL context rather than the caller's.
    bool onOwnContext() const { return lock_.owns_lock(); }

private:
    gl::Context* previous_;
    std::unique_lock<std::mutex> lock_;
    bool ok_ = false;
};

// The whole pixels of a finite, non-empty output rectangle (width and height truncated); none else.
std::optional<std::pair<int, int>> contextOutputPixels(const Rect& area) {
    const int width = static_cast<int>(area.width()), height = static_cast<int>(area.height());
    if (width <= 0 || height <= 0) return std::nullopt;
    return std::pair{width, height};
}

}  // namespace

std::shared_ptr<Context> Context::create(ContextOptions options, std::shared_ptr<gl::Context> glContext) {
    auto context = std::shared_ptr<Context>(new Context());
    context->options_ = options;
    if (glContext) {
        context->group_ = glContext->shareGroup();
    } else if (auto current = gl::Context::current()) {
        context->group_ = current->shareGroup();
    } else {
        context->ownContext_ = gl::Context::create();
        if (!context->ownContext_) return nullptr;
        context->group_ = context->ownContext_->shareGroup();
    }
    // Given a GL context of its group while none is current here (a screen's, made elsewhere), the
    // context needs no GL until its first render, which runs in one of the group: its limits are
    // learnt there, rather than in a context made here for the purpose.
    const gl::Context* current = gl::Context::current();
    if (glContext && !(current && current->shareGroup() == context->group_)) {
        if (glContext->apiVersion() < 3) {
            base::log("imaging::Context: OpenGL ES 3 is required");
            return nullptr;
        }
        return context;
    }
    RenderScope scope(context->group_, context->ownContext_, context->ownContextMutex_);
    if (!scope.ok()) return nullptr;
    if (gl::Context::current()->apiVersion() < 3) {
        base::log("imaging::Context: OpenGL ES 3 is required");
        return nullptr;
    }
    context->learnLimits();
    return context;
}

void Context::learnLimits() const {
    std::call_once(limitsLearnt_, [this] {
        GLint maxSize = 4096;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        maxTextureSize_ = maxSize;
        tileSize_ = std::min(tileSize_, static_cast<int>(maxSize));
    });
}

Context::~Context() = default;

void Context::setMaximumTileSize(int size) {
    tileSize_ = std::clamp(size, 16, maxTextureSize_);
}

int Context::prepareKernels() const {
    RenderScope scope(group_, ownContext_, ownContextMutex_);
    if (!scope.ok()) return 0;
    auto programs = ProgramCache::of(*group_);
    Filter::registeredNames();  // the built-in filters register their kernels with their names
    int compiled = 0;
    for (const auto& kernel : detail::knownKernels()) {
        compiled +=
            programs->compile({kernel->name(), kVertexShader, kernel->fragmentShaderSource(), nullptr});
        // Also as most passes that read where they write draw it: every image there on texel centres.
        if (kernel->readsHere()) {
            const std::string onTexels = variantSource(*kernel, "#define PQ_HERE_ON_TEXELS\n");
            programs->compile({kernel->name(), kVertexShader, onTexels, nullptr});
        }
    }
    return compiled;
}

void Context::clearCaches() {
    RenderScope scope(group_, ownContext_, ownContextMutex_);
    if (!scope.ok()) return;
    Texture::clearPool(*group_);
}

std::optional<Bitmap> Context::render(const Image& image, const Rect& rect, PixelFormat format,
                                      ColorSpace colorSpace) const {
    if (rect.isNull() || rect.isInfinite()) return std::nullopt;
    const int width = static_cast<int>(rect.width()), height = static_cast<int>(rect.height());
    if (width <= 0 || height <= 0) return std::nullopt;
    if (format == PixelFormat::RGBAf) format = PixelFormat::RGBAh;
    Bitmap bitmap = Bitmap::allocateUninitialized(width, height, format, colorSpace);
    if (!render(image, bitmap.data.data(), bitmap.rowBytes, rect, format, colorSpace)) return std::nullopt;
    return bitmap;
}

bool Context::render(const Image& image, void* data, std::size_t rowBytes, const Rect& rect,
                     PixelFormat format, ColorSpace colorSpace) const {
    if (!image || !data || rect.isNull() || rect.isInfinite()) return false;
    const Rect area = rect.standardized();
    const auto pixels = contextOutputPixels(area);
    if (!pixels) return false;
    const auto [width, height] = *pixels;
    RenderScope scope(group_, ownContext_, ownContextMutex_);
    if (!scope.ok()) return false;
    Renderer renderer(*this);
    const bool floats = format == PixelFormat::RGBAh || format == PixelFormat::RGBAf;
    const GLenum storage = floats ? GL_RGBA16F : GL_RGBA8;
    const std::vector<Parameter> arguments = renderer.outputMatch(colorSpace);
    std::vector<std::uint8_t> tileBytes;
    auto* out = static_cast<std::uint8_t*>(data);
    for (int tileY = 0; tileY < height; tileY += tileSize_) {
        for (int tileX = 0; tileX < width; tileX += tileSize_) {
            const int tileWidth = std::min(tileSize_, width - tileX),
                      tileHeight = std::min(tileSize_, height - tileY);
            // Output rows run top down: tile row 0 of the bitmap is the top of the rectangle.
            const Rect tile(area.minX() + tileX, area.maxY() - tileY - tileHeight, tileWidth, tileHeight);
            // RGBA8 and RGBAh rows are read back straight into the caller's memory, drawn top down.
            const std::size_t pixelBytes = bytesPerPixel(format);
            const bool direct = format != PixelFormat::L8 && rowBytes % pixelBytes == 0;
            Binding result = renderer.renderOutputTile(image, tile, arguments, storage, direct);
            if (!result.texture) return false;
            std::uint8_t* tileStart = out + rowBytes * static_cast<std::size_t>(tileY) +
                                      pixelBytes * static_cast<std::size_t>(tileX);
            if (direct && Renderer::readTextureInto(result.texture, tileWidth, tileHeight,
                                                    floats ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE,
                                                    rowBytes / pixelBytes, tileStart))
                continue;
            if (direct) {
                // The driver reads half floats only as floats: drawn again bottom up for the copy below.
                result = renderer.renderKernel(detail::colorMatchKernel(), {Parameter(), 0, 0}, {result},
                                               tile, storage);
                if (!result.texture) return false;
            }
            const std::size_t pixelCount =
                static_cast<std::size_t>(tileWidth) * static_cast<std::size_t>(tileHeight);
            tileBytes.resize(pixelCount * (floats ? 16 : 4));
            Renderer::readTexture(result.texture, tileWidth, tileHeight, floats, tileBytes.data());
            for (int row = 0; row < tileHeight; ++row) {
                // GL row 0 is the bottom of the tile.
                const std::uint8_t* source =
                    tileBytes.data() + static_cast<std::size_t>(tileHeight - 1 - row) *
                                           static_cast<std::size_t>(tileWidth) * (floats ? 16 : 4);
                std::uint8_t* destination = out + rowBytes * static_cast<std::size_t>(tileY + row) +
                                            bytesPerPixel(format) * static_cast<std::size_t>(tileX);
                for (int x = 0; x < tileWidth; ++x) {
                    switch (format) {
                        case PixelFormat::RGBA8:
                            std::memcpy(destination + 4 * x, source + 4 * x, 4);
                            break;
                        case PixelFormat::L8:
                            destination[x] = source[4 * x];
                            break;
                        case PixelFormat::RGBAh:
                        case PixelFormat::RGBAf: {
                            float pixel[4];
                            std::memcpy(pixel, source + 16 * x, sizeof pixel);
                            std::uint16_t halves[4];
                            for (int c = 0; c < 4; ++c) halves[c] = floatToHalf(pixel[c]);
                            std::memcpy(destination + 8 * x, halves, sizeof halves);
                            break;
                        }
                    }
                }
            }
        }
    }
    return true;
}

bool Context::renderRows(const Image& image, const Rect& rect, ColorSpace colorSpace, int stripHeight,
                         const RowConsumer& consume) const {
    if (!image || !consume || rect.isNull() || rect.isInfinite() || stripHeight <= 0) return false;
    const Rect area = rect.standardized();
    const auto pixels = contextOutputPixels(area);
    if (!pixels) return false;
    const auto [width, height] = *pixels;
    RenderScope scope(group_, ownContext_, ownContextMutex_);
    if (!scope.ok()) return false;
    Renderer renderer(*this);
    const std::vector<Parameter> arguments = renderer.outputMatch(colorSpace);
    const int strip = std::min(stripHeight, tileSize_);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t bufferBytes = rowBytes * static_cast<std::size_t>(strip);

    // Pixel buffers the strips are read back into. A buffer handed to the consumer stays mapped until
    // it comes back (a mapped buffer only forbids commands that use it), so that one strip is read
    // back while others are consumed.
    struct Slot {
        GLuint buffer = 0;
        std::uint8_t* rows = nullptr;
    };
    std::array<Slot, 3> slots;
    GLint previousPackBuffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPackBuffer);
    for (Slot& slot : slots) {
        glGenBuffers(1, &slot.buffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bufferBytes), nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPackBuffer));
    // Unmaps a buffer the consumer has given back; false when its contents were lost while mapped.
    auto unmap = [&](Slot& slot) {
        if (!slot.rows) return true;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
        const bool intact = glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPackBuffer));
        slot.rows = nullptr;
        return intact;
    };

    // The consumer runs on a serial queue of the call's own, strip after strip in order, while this
    // thread draws and reads back what follows. The buffers are taken in turn: the next is free once
    // the consumer has given back as many as there are (it gives them back in the order it took them).
    base::Semaphore freeSlots(static_cast<long>(slots.size()));
    std::atomic<bool> refused{false};
    std::size_t handedStrips = 0;
    std::optional<base::Queue> consumer(std::in_place, "imaging.rowConsumer");

    // Reads `count` rows from `top` of a band's tiles (drawn top down) into the next buffer and hands
    // them to the consumer; false when the consumer gave up or the read failed.
    struct BandTile {
        int x = 0, width = 0;
        GLuint texture = 0;
    };
    bool intact = true;
    auto handOver = [&](const std::vector<BandTile>& tiles, int top, int count) {
        constexpr double kNoLimit = 1e8;
        if (refused || !freeSlots.wait(kNoLimit)) return false;
        Slot& slot = slots[handedStrips % slots.size()];
        intact = unmap(slot) && intact;
        bool read = !refused;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
        for (const BandTile& tile : tiles) {
            // With a pack buffer bound, the read's destination is an offset into it.
            read = read &&
                   Renderer::readTextureInto(
                       tile.texture, tile.width, count, GL_UNSIGNED_BYTE, static_cast<std::size_t>(width),
                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(tile.x) * 4), top);
        }
        if (read) {
            slot.rows = static_cast<std::uint8_t*>(glMapBufferRange(
                GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(rowBytes * static_cast<std::size_t>(count)),
                GL_MAP_READ_BIT | GL_MAP_WRITE_BIT));
            if (!slot.rows) logGLError("mapping a read-back buffer");
            read = slot.rows != nullptr;
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPackBuffer));
        if (!read) {
            freeSlots.signal();
            return false;
        }
        ++handedStrips;
        consumer->async([&consume, &refused, &freeSlots, rows = slot.rows, rowBytes, count] {
            // After a refusal no further strip is handed over.
            if (!refused && !consume(rows, rowBytes, count)) refused = true;
            freeSlots.signal();
        });
        return true;
    };
    auto handOverRows = [&](const std::vector<BandTile>& tiles, int top, int end) {
        for (; top < end; top += strip)
            if (!handOver(tiles, top, std::min(strip, end - top))) return false;
        return true;
    };

    // The output is drawn a band of tiles at a time (each tile as a whole render draws it, so the
    // pixels are the same) and handed over a strip at a time. A band of one tile draws its last pass
    // a few strips at a time, each part handed over as soon as it is drawn: the consumer's work
    // overlaps the drawing of what follows.
    constexpr int kStripsPerPart = 2;
    bool ok = true;
    for (int bandTop = 0; ok && bandTop < height; bandTop += tileSize_) {
        const int rows = std::min(tileSize_, height - bandTop);
        std::vector<BandTile> band;
        std::vector<Binding> results;
        int handed = 0;
        if (width <= tileSize_)
            renderer.setOutputParts({strip * kStripsPerPart, [&](GLuint texture, int top, int count) {
                                         ok = handOverRows({{0, width, texture}}, top, top + count);
                                         handed = top + count;
                                         return ok;
                                     }});
        for (int tileX = 0; ok && tileX < width; tileX += tileSize_) {
            const int tileWidth = std::min(tileSize_, width - tileX);
            // Drawn top down, so that GL row 0 of the tile is the top of the band.
            const Rect tile(area.minX() + tileX, area.maxY() - bandTop - rows, tileWidth, rows);
            Binding result = renderer.renderOutputTile(image, tile, arguments, GL_RGBA8, true);
            ok = ok && result.texture != 0;
            band.push_back({tileX, tileWidth, result.texture});
            results.push_back(std::move(result));
        }
        renderer.setOutputParts({});
        // What was not handed over as it was drawn (a band of several tiles, or a last pass drawn
        // whole) is handed over now.
        if (ok) ok = handOverRows(band, handed, rows);
    }
    // Releasing the queue waits for the strips handed over.
    consumer.reset();
    for (Slot& slot : slots) {
        intact = unmap(slot) && intact;
        glDeleteBuffers(1, &slot.buffer);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPackBuffer));
    return ok && intact && !refused;
}

bool Context::renderToTexture(const Image& image, unsigned int texture, int width, int height,
                              const Rect& fromRect, ColorSpace colorSpace, bool flipped) const {
    if (!image || texture == 0 || width <= 0 || height <= 0 || fromRect.isNull() || fromRect.isInfinite())
        return false;
    RenderScope scope(group_, ownContext_, ownContextMutex_);
    if (!scope.ok()) return false;
    Renderer renderer(*this);
    const Rect area = fromRect.standardized();
    const int drawWidth = std::min(width, static_cast<int>(area.width()));
    const int drawHeight = std::min(height, static_cast<int>(area.height()));
    if (drawWidth <= 0 || drawHeight <= 0) return false;
    const Rect region(area.minX(), area.minY(), drawWidth, drawHeight);
    GLint previousFramebuffer = 0, previousViewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, previousViewport);
    const bool match = needsMatch(workingColorSpace(), colorSpace);
    const std::vector<Parameter> arguments = {Parameter(),
                                              spaceCode(match ? workingColorSpace() : ColorSpace::None),
                                              spaceCode(match ? colorSpace : ColorSpace::None)};
    // The output pass shares its shader with the kernels before it where it can; a compute pass
    // only where the texture can be written as an image.
    renderer.plan(image, region.insetBy(-1, -1));
    const GLenum storage = renderer.computeRoad() ? Renderer::imageStorage(texture) : GL_NONE;
    renderer.allowCompute_ = storage != GL_NONE;
    auto pass = renderer.outputPass(image, region, arguments);
    Binding input;
    if (!pass) input = renderer.evaluate(image, region.insetBy(-1, -1), true);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    bool complete = status == GL_FRAMEBUFFER_COMPLETE;
    if (!complete) base::logf("imaging: framebuffer status 0x%04X", status);
    if (complete) {
        glViewport(0, 0, drawWidth, drawHeight);
        glDisable(GL_BLEND);
        const Kernel& kernel = pass && pass->kernel ? *pass->kernel : detail::colorMatchKernel();
        const std::vector<Parameter>& values = pass ? pass->arguments : arguments;
        const std::vector<Binding> samplers = pass ? pass->samplers : std::vector<Binding>{input};
        if (pass && pass->blur)
            complete = renderer.dispatchBlur(*pass->blur, texture, storage, region, flipped);
        else if (flipped)
            renderer.draw(kernel, values, samplers, {region.minX(), region.maxY()}, {0, 0}, {1, -1});
        else
            renderer.draw(kernel, values, samplers, {region.minX(), region.minY()}, {0, 0}, {1, 1});
        renderer.countPass(drawWidth, drawHeight);
        // Drawn on a context of our own, the texture is finished before the caller's context reads it;
        // on the caller's, what it does next there follows the drawing, and another context's reader
        // waits for the fence the caller makes after it (GLTexture fences its writes).
        if (scope.onOwnContext()) glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    return complete;
}

bool Context::draw(const Image& image, const Rect& inRect, const Rect& fromRect) const {
    gl::Context* current = gl::Context::current();
    if (!image || !current || current->shareGroup() != group_ || inRect.isEmpty() || fromRect.isEmpty() ||
        fromRect.isInfinite())
        return false;
    Renderer renderer(*this);
    const Rect in = inRect.standardized(), from = fromRect.standardized();
    GLint previousViewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, previousViewport);
    renderer.plan(image, from.insetBy(-1, -1));
    Binding input = renderer.evaluate(image, from.insetBy(-1, -1));
    glViewport(static_cast<GLint>(in.minX()), static_cast<GLint>(in.minY()), static_cast<GLsizei>(in.width()),
               static_cast<GLsizei>(in.height()));
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const bool match = needsMatch(workingColorSpace(), outputColorSpace());
    const std::vector<Parameter> arguments = {Parameter(),
                                              spaceCode(match ? workingColorSpace() : ColorSpace::None),
                                              spaceCode(match ? outputColorSpace() : ColorSpace::None)};
    renderer.draw(detail::colorMatchKernel(), arguments, {input}, {from.minX(), from.minY()},
                  {static_cast<double>(static_cast<GLint>(in.minX())),
                   static_cast<double>(static_cast<GLint>(in.minY()))},
                  {from.width() / in.width(), from.height() / in.height()});
    renderer.countPass(in.width(), in.height());
    glDisable(GL_BLEND);
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    return true;
}

bool Context::prepareToDraw(const Image& image, const Rect& fromRect) const {
    gl::Context* current = gl::Context::current();
    if (!image || !current || current->shareGroup() != group_ || fromRect.isEmpty() || fromRect.isInfinite())
        return false;
    GLint previousViewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, previousViewport);
    {
        // As `draw` evaluates its input; the passes' textures go back to the pool as the binding goes.
        Renderer renderer(*this);
        const Rect from = fromRect.standardized();
        renderer.plan(image, from.insetBy(-1, -1));
        renderer.evaluate(image, from.insetBy(-1, -1));
    }
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    return true;
}

namespace {

void collectRegion(const Image& image, const Rect& requested, const Image& target, Rect& result) {
    if (!image) return;
    const detail::Node& node = *image.node();
    const Rect region = pixelRect(requested.intersection(node.extent));
    if (region.isNull()) return;
    if (image.isSameImage(target)) result = result.unionWith(region);
    if (node.kind == detail::Node::Kind::Kernel) {
        const auto& kernelNode = static_cast<const detail::KernelNode&>(node);
        int samplerIndex = 0;
        for (const auto& argument : kernelNode.arguments) {
            const Image* input = argument.image();
            if (!input) continue;
            collectRegion(*input, kernelNode.roi ? kernelNode.roi(samplerIndex, region) : region, target,
                          result);
            ++samplerIndex;
        }
    } else if (node.kind == detail::Node::Kind::ColorMatch) {
        collectRegion(static_cast<const detail::ColorMatchNode&>(node).input, region, target, result);
    }
}

}  // namespace

Rect Context::regionOfInterestForImage(const Image& image, const Rect& rect, const Image& ofImage) const {
    Rect result = Rect::null();
    collectRegion(image, rect, ofImage, result);
    return result;
}

}  // namespace imaging
