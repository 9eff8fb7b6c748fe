// imaging::Kernel: a per-pixel GPU function written in GLSL ES 3.00, applied to images.
//
// Source form: one or more functions declared `kernel vec4 name(arguments) { ... }`. Arguments are
// `Sampler` (an input image) or values (`float`, `int`, `bool`, `vec2`, `vec3`, `vec4`, `mat3`).
// Inside a kernel:
//   vec2 destCoord()                 the working-space position of the pixel being computed
//   vec4 sampleAt(Sampler s, vec2 p) the premultiplied colour of s at working-space position p
//                                    (transparent outside its image and its region of interest)
//   vec4 sampleHere(Sampler s)       sampleAt(s, destCoord())
//   vec4 unpremultiply(vec4 c), vec4 premultiply(vec4 c)
// Colours are premultiplied RGBA in the context's working space; coordinates are pixels with y up.
//
// What the renderer knows of an image argument `name` when it draws a pass, for a kernel to choose its
// road at compile time where the choice would otherwise be tested pixel by pixel (a shader that tests
// may run every road on a software rasteriser). Each is defined only when it holds, and only for a
// kernel whose source names one of them; a kernel must compute the same with and without them:
//   PQ_TEXEL_GRID_name      positions map one to one onto the texture's texels: pixel centres fall on
//                           texel centres (a move by whole pixels at most, one texel per unit)
//   PQ_NOT_TEXEL_GRID_name  the renderer knows that they do not
//   PQ_CLAMPED_name         positions are clamped into a finite area (an edge clamp not yet drawn)
//   PQ_READS_INSIDE_name    the image is valid wherever the kernel reads it (its region of interest)
// and of an `int` argument `name`:
//   PQ_VALUE_name           its value in this pass
// Every kernel is also compiled with PQ_EIGHT_BIT_STAGES where the context's working format is 8-bit
// and its source names it, with PQ_PENDING_MATCHES where an image of the pass has a colour match
// still to apply as it is read (sampleHere applies it only then), and, where it reads where it writes,
// with PQ_HERE_ON_TEXELS where every image of the pass lies there on texel centres (sampleHere then
// fetches the texel instead of filtering around it).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Parameter.h"

namespace imaging {

enum class ArgumentType { Sampler, Float, Int, Bool, Vec2, Vec3, Vec4, Mat3 };
// The GLSL type of an argument ("Sampler" for images).
const char* glslTypeName(ArgumentType type);

class Kernel : public std::enable_shared_from_this<Kernel> {
public:
    struct Argument {
        std::string name;
        ArgumentType type;
    };
    // The region of sampler `samplerIndex` (counting samplers only, from 0) needed to compute
    // `destination`.
    using ROICallback = std::function<base::Rect(int samplerIndex, const base::Rect& destination)>;

    // The first kernel of the source, or null when the source has none, does not parse or does not
    // compile (`error` then says why). Compiles once on a private context to check it.
    static std::shared_ptr<const Kernel> fromSource(const std::string& source, std::string* error = nullptr);
    // Every kernel of the source in source order; empty when any of them fails.
    static std::vector<std::shared_ptr<const Kernel>> allFromSource(const std::string& source,
                                                                    std::string* error = nullptr);

    const std::string& name() const { return name_; }
    const std::vector<Argument>& arguments() const { return arguments_; }
    int samplerCount() const;

    // The kernel over `extent` with one parameter per argument (an Image for each Sampler, numbers,
    // vectors, colours or transforms for values). `roi` null means each sampler is needed over the
    // destination only (a pointwise kernel). Null when the arguments do not match.
    Image apply(const base::Rect& extent, const ROICallback& roi,
                const std::vector<Parameter>& arguments) const;
    Image apply(const base::Rect& extent, const std::vector<Parameter>& arguments) const {
        return apply(extent, nullptr, arguments);
    }

    // The complete fragment shader the renderer compiles for this kernel.
    const std::string& fragmentShaderSource() const { return fragmentSource_; }
    // The kernel's source as the compiler sees it (the "kernel" keywords blanked), without the prelude,
    // uniforms and entry point: what the renderer combines when it concatenates kernels into one pass.
    const std::string& functionSource() const { return body_; }
    // True when the kernel reads its images only where it writes (sampleHere, never sampleAt).
    bool readsOnlyHere() const { return body_.find("sampleAt") == std::string::npos; }
    // True when the kernel reads an image where it writes (sampleHere, as a combined kernel's stages
    // read theirs through pq_readHere).
    bool readsHere() const { return readsHere_; }
    // True when the source chooses by what the renderer knows of its images and values (see above).
    bool choosesByFacts() const { return choosesByFacts_; }
    // The name argument `index` has in the functions that read it (a combined kernel's arguments are
    // renamed; its stages' functions keep their own names).
    const std::string& sourceName(std::size_t index) const {
        return index < sourceNames_.size() ? sourceNames_[index] : arguments_.at(index).name;
    }
    // This kernel with its arguments known by `names` in its functions (for a combined kernel).
    std::shared_ptr<const Kernel> withSourceNames(std::vector<std::string> names) const;

    // For the framework's own kernels: parses without a compile check.
    static std::vector<std::shared_ptr<const Kernel>> parse(const std::string& source, std::string* error);

private:
    Kernel() = default;
    std::string name_;
    std::vector<Argument> arguments_;
    std::string fragmentSource_;
    std::string body_;
    std::vector<std::string> sourceNames_;
    bool choosesByFacts_ = false;
    bool readsHere_ = false;
};

}  // namespace imaging
