/*
 * Writes GLSL that runs several kernels in one shader by editing their source text. The stages
 * hand their result on in the global pq_stageValue: each later stage has its reads of the stage
 * before it replaced by that variable, and an entry function calls the stages in order.
 * concatenatedKernel compiles such a chain into a kernel and remembers it in a table shared
 * between threads. blurComputeSource returns only the text of a compute shader, with a producer
 * ahead of the Gaussian and consumers after it. Kernels that cannot be joined give a null kernel
 * or an empty string.
 */
#include "platform/imaging/detail/KernelConcatenation.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "platform/base/Log.h"
#include "platform/imaging/detail/Node.h"

namespace imaging::detail {
namespace {

// Counts whole words, so `image` is not found inside `image2`. The word goes into the pattern
// unescaped and must be a plain identifier.
std::size_t wordCount(const std::string& text, const std::string& word) {
    const std::regex pattern("\\b" + word + "\\b");
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// A stage that follows another in one shader: its functions with each `sampleHere` of an image it
// reads rewritten (the fused image to the value computed so far, each of `here` to its value, the
// others to pq_readHere) and the arguments of its call, `placeholder` for the images it no longer
// reads and `name(argument, index)` (which declares it) for the others. Empty when an image replaced
// is read any other way (handed to a helper, the stage would read the wrong image).
struct RewrittenStage {
    // `body` is the rewritten source; `call` is only the argument list, without the kernel's name
    // or parentheses.
    std::string body, call;
};
std::optional<RewrittenStage> rewrittenStage(
    const Kernel& kernel, std::size_t fusedArgument,
    const std::vector<std::pair<std::size_t, std::string>>& here, const std::string& placeholder,
    const std::function<std::string(const Kernel::Argument&, std::size_t)>& name) {
    RewrittenStage stage{kernel.functionSource(), ""};
    for (std::size_t i = 0; i < kernel.arguments().size(); ++i) {
        const Kernel::Argument& argument = kernel.arguments()[i];
        // A non-empty value marks an image that is no longer read. An entry of `here` with the
        // same index overrides the fused one.
        std::string value = i == fusedArgument ? "pq_stageValue" : "";
        for (const auto& [index, text] : here)
            if (index == i) value = text;
        if (argument.type == ArgumentType::Sampler) {
            // Matches only the bare argument name between the parentheses, spaces allowed; an
            // expression there is left alone and caught by the check after the loop.
            const std::regex reads("\\bsampleHere\\s*\\(\\s*" + argument.name + "\\s*\\)");
            stage.body = std::regex_replace(stage.body, reads,
                                            value.empty() ? "pq_readHere(" + argument.name + ")" : value);
        }
        if (!value.empty()) {
            // Once its reads are replaced, the name may be left only in the kernel's own parameter
            // list. `vec4 f(sampler src) { return sampleHere(src); }` leaves one `src` and passes;
            // a further use such as `helper(src)` makes two and the stage is refused.
            if (wordCount(stage.body, argument.name) != 1) return std::nullopt;
            stage.call += std::string(i ? ", " : "") + placeholder;
            continue;
        }
        // `name` also declares the argument, so it must be called once for each one kept, in
        // argument order.
        stage.call += (i ? ", " : "") + name(argument, i);
    }
    // A read still left names something other than a sampler argument, for instance a helper's own
    // parameter, and which image that is cannot be told from the text.
    if (stage.body.find("sampleHere") != std::string::npos) return std::nullopt;
    return stage;
}

// The source of the combined kernel: every stage's functions, the following stages compiled with
// sampleHere of their fused sampler reading the value computed so far, and an entry kernel that
// calls the stages in order; `sourceNames` the names its arguments have in the stages' functions.
std::string combinedSource(const std::shared_ptr<const Kernel>& first,
                           const std::vector<FollowingStage>& following, bool firstStored,
                           std::vector<std::string>& sourceNames) {
    // The global comes first because GLSL needs it declared before the stage bodies that use it.
    // With 8-bit stages pq_stored turns 0.5 into floor(127.5 + 0.5) / 255 = 128/255, and 1.2 into
    // 1. The first kernel's functions go in as they are, since it has no stage before it.
    std::string source = "vec4 pq_stageValue;\n"
                         "vec4 pq_stored(vec4 v) {\n"
                         "#ifdef PQ_EIGHT_BIT_STAGES\n"
                         "    return floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5) / 255.0;\n"
                         "#elif defined(PQ_HALF_FLOAT_STAGES)\n"
                         "    return vec4(unpackHalf2x16(packHalf2x16(v.xy)), unpackHalf2x16(packHalf2x16(v.zw)));\n"
                         "#else\n"
                         "    return v;\n"
                         "#endif\n"
                         "}\n" +
                         first->functionSource() + "\n";
    // A stage's value as the pass that stored it alone would leave it, before the next stage reads it.
    auto kept = [&](bool stored) { return stored ? "    pq_stageValue = pq_stored(pq_stageValue);\n" : ""; };
    std::string declarations, calls;
    // The first sampler declared by any stage; it fills the parameter slots of the fused images.
    std::string anySampler;
    // Records the source name and the parameter in one step, so that sourceNames[k] belongs to
    // parameter k of pq_concatenated.
    auto declare = [&](const Kernel::Argument& argument, const std::string& name) {
        sourceNames.push_back(argument.name);
        declarations +=
            (declarations.empty() ? "" : ", ") + std::string(glslTypeName(argument.type)) + " " + name;
        if (argument.type == ArgumentType::Sampler && anySampler.empty()) anySampler = name;
    };
    std::string firstCall;
    for (std::size_t i = 0; i < first->arguments().size(); ++i) {
        // Named by stage and argument index, so that arguments with the same name in two stages
        // stay apart: pq_s0_1 is the first kernel's second argument, pq_s2_0 the second following
        // stage's first.
        const std::string name = "pq_s0_" + std::to_string(i);
        declare(first->arguments()[i], name);
        firstCall += (i ? ", " : "") + name;
    }
    calls += "    pq_stageValue = " + first->name() + "(" + firstCall + ");\n";
    // The last value of the chain is not rounded here: it is what pq_concatenated returns, so with
    // no following stage the first value is returned as computed.
    calls += kept(firstStored && !following.empty());
    for (std::size_t stage = 0; stage < following.size(); ++stage) {
        const Kernel& kernel = *following[stage].kernel;
        // Any sampler for the fused image, which the stage never reads.
        const auto rewritten = rewrittenStage(
            kernel, following[stage].fusedArgument, {}, "@",
            [&](const Kernel::Argument& argument, std::size_t i) {
                const std::string name = "pq_s" + std::to_string(stage + 1) + "_" + std::to_string(i);
                declare(argument, name);
                return name;
            });
        if (!rewritten) return "";
        source += rewritten->body + "\n";
        calls += "    pq_stageValue = " + kernel.name() + "(" + rewritten->call + ");\n";
        calls += kept(following[stage].stored && stage + 1 < following.size());
    }
    // Without a sampler there is nothing to pass for the fused images.
    if (anySampler.empty()) return "";
    // The slots are filled only now because the first sampler may be declared by a later stage
    // than the one that needs it. `@` is no GLSL operator or name, so it marks nothing else in the
    // calls: g(@, pq_s1_1) becomes g(pq_s0_0, pq_s1_1).
    for (std::size_t at = calls.find('@'); at != std::string::npos; at = calls.find('@'))
        calls.replace(at, 1, anySampler);
    source +=
        "kernel vec4 pq_concatenated(" + declarations + ") {\n" + calls + "    return pq_stageValue;\n}\n";
    return source;
}

}  // namespace

std::shared_ptr<const Kernel> concatenatedKernel(const std::shared_ptr<const Kernel>& first,
                                                 const std::vector<FollowingStage>& following,
                                                 bool firstStored) {
    static std::mutex mutex;
    // Keyed by the kernels themselves (kept alive by the key, so their addresses stay theirs).
    static std::map<std::vector<std::pair<std::shared_ptr<const Kernel>, std::size_t>>,
                    std::shared_ptr<const Kernel>>
        cache;
    // The 0 beside `first` is filler, as it has no fused argument. The stored flags are not part
    // of the key, so the same kernels must come with the same flags each time: a hit returns what
    // the first call built.
    std::vector<std::pair<std::shared_ptr<const Kernel>, std::size_t>> key = {{first, 0}};
    for (const auto& stage : following) key.emplace_back(stage.kernel, stage.fusedArgument);
    // Held while the kernel is built too, so two threads that ask for the same combination build
    // it once and the second waits.
    std::lock_guard lock(mutex);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    // Kernels made at run time could grow the table without end: it starts again when large.
    if (cache.size() >= 256) cache.clear();
    std::shared_ptr<const Kernel> result;
    // A repeated kernel would define its functions twice in one source. For A, B, A the key has
    // three entries but only two distinct kernels, so the result stays null.
    std::set<const Kernel*> distinct;
    for (const auto& [kernel, index] : key) distinct.insert(kernel.get());
    if (distinct.size() == key.size()) {
        std::vector<std::string> sourceNames;
        const std::string source = combinedSource(first, following, firstStored, sourceNames);
        std::string error;
        if (!source.empty()) result = Kernel::fromSource(source, &error);
        // The parameters are called pq_s... in the combined source, so such a kernel is also given
        // the names the stages' own functions use.
        if (result && result->choosesByFacts()) result = result->withSourceNames(std::move(sourceNames));
        // Logged once per combination: the stages then run as separate passes.
        if (!source.empty() && !result)
            base::logf("imaging: %s and the kernels after it run as separate passes: %s",
                       first->name().c_str(), error.c_str());
    }
    // A null result is stored as well, so a combination that failed is neither built nor logged
    // again until the table is cleared.
    cache[key] = result;
    return result;
}

namespace {

// The prelude for a compute shader: destCoord() is the position the shader is computing.
std::string computePrelude() {
    std::string prelude = kernelPrelude();
    // Replaces the first occurrence and tells whether there was one.
    const auto replace = [&prelude](const std::string& from, const std::string& to) {
        const auto at = prelude.find(from);
        if (at == std::string::npos) return false;
        prelude.replace(at, from.size(), to);
        return true;
    };
    // The texts must match kernelPrelude() character for character. If one is not found the
    // prelude comes back empty and blurComputeSource gives up, so a change to those lines of the
    // prelude has to be made here too. Compute shaders need GLSL ES 3.10 and have neither fragment
    // outputs nor gl_FragCoord.
    const bool ok =
        replace("#version 300 es", "#version 310 es\n#define PQ_PENDING_MATCHES") &&
        replace("out vec4 pq_fragColor;", "vec2 pq_computeCoord;") &&
        replace("vec2 destCoord() { return pq_origin + (gl_FragCoord.xy - pq_viewportOrigin) * pq_scale; }",
                "vec2 destCoord() { return pq_computeCoord; }");
    return ok ? prelude : std::string();
}

// The producer's source with its functions and globals renamed apart from the consumers' (the two
// may hold the same stage kernels).
std::string producerSource(const Kernel& producer, std::string& entry) {
    std::string source = producer.functionSource();
    // Listed by hand because the pattern below finds only functions: a producer that is itself a
    // concatenated kernel declares this global, and so does the compute shader.
    std::set<std::string> names = {"pq_stageValue"};
    // Finds definitions whose return type, one of those listed, begins a line: `vec4 tint(` yields
    // `tint`. Calls do not match, but are renamed with the rest.
    const std::regex definition(
        R"((?:^|\n)\s*(?:vec4|vec3|vec2|float|int|bool|void|mat3|ivec2)\s+(\w+)\s*\()");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), definition);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    // Renaming waits until the search is over, since the iterator points into `source`. Whole
    // words are replaced, so `tint` becomes pq_p_tint and is not found again inside the new name.
    for (const std::string& name : names)
        source = std::regex_replace(source, std::regex("\\b" + name + "\\b"), "pq_p_" + name);
    entry = "pq_p_" + producer.name();
    // If the entry function was not among the definitions found, its new name would call nothing,
    // so the producer is refused.
    return names.count(producer.name()) ? source : std::string();
}

}  // namespace

std::string blurComputeSource(const Kernel& producer, const std::vector<BlurConsumerStage>& consumers,
                              int radius, bool eightBit) {
    std::string source = computePrelude();
    std::string entry;
    const std::string produced = producerSource(producer, entry);
    if (source.empty() || produced.empty() || radius < 1) return "";
    // pq_none fills the slots of images that the consumers no longer read; here it can be a
    // uniform of its own, with no need to borrow a stage's sampler.
    source += "vec4 pq_stageValue;\nvec4 pq_blurValue;\nvec4 pq_centreValue;\nuniform Sampler pq_none;\n";
    source += produced + "\n";
    std::string producerCall;
    // Numbered by the producer's own argument index, as none of its arguments is dropped.
    for (std::size_t i = 0; i < producer.arguments().size(); ++i) {
        const std::string name = "pq_parg" + std::to_string(i);
        source += std::string("uniform ") + glslTypeName(producer.arguments()[i].type) + " " + name + ";\n";
        producerCall += (i ? ", " : "") + name;
    }
    // The first consumer reads the blurred value as the stage before it; without consumers the
    // blur itself is stored. These calls run after pq_computeCoord is set to the output pixel, so
    // destCoord() in a consumer is that pixel's centre.
    std::string calls = "        pq_stageValue = pq_blurValue;\n";
    std::size_t declared = 0;
    std::set<const Kernel*> distinct;
    for (const BlurConsumerStage& stage : consumers) {
        const Kernel& kernel = *stage.kernel;
        // Consumers keep their function names, so one used twice would be defined twice. The
        // producer may be the same kernel as a consumer because its functions were renamed.
        if (!distinct.insert(&kernel).second) return "";
        std::vector<std::pair<std::size_t, std::string>> here;
        // Reads of the blur's input become the producer's unblurred value at the output pixel,
        // kept in a ring of its own.
        for (std::size_t centre : stage.centreArguments) here.emplace_back(centre, "pq_centreValue");
        const auto rewritten = rewrittenStage(
            kernel, stage.fusedArgument, here, "pq_none", [&](const Kernel::Argument& argument, std::size_t) {
                // The count runs on across the stages and skips replaced arguments. If two
                // consumers each have a fused image and one number, the numbers are pq_carg0 and
                // pq_carg1, and the uniforms must be set in that order.
                const std::string name = "pq_carg" + std::to_string(declared++);
                source += std::string("uniform ") + glslTypeName(argument.type) + " " + name + ";\n";
                return name;
            });
        if (!rewritten) return "";
        source += rewritten->body + "\n";
        calls += "        pq_stageValue = " + kernel.name() + "(" + rewritten->call + ");\n";
    }
    // Written into the shader as constants. With radius 10 the apron makes a chunk 64 + 20 = 84
    // columns wide, the ring of blurred rows holds 8 + 20 = 28 rows and the ring of centres 8 + 10
    // = 18. At 8 bytes a value that is 28928 bytes, the result of blurComputeSharedBytes(10); the
    // shared arrays and that function must change together.
    const std::string R = std::to_string(radius), T = std::to_string(kBlurStripWidth),
                      S = std::to_string(kBlurSegmentRows), C = std::to_string(kBlurChunkRows);
    // With radius 10 the chunks start at y0 - 10, y0 - 2 and y0 + 6. The first two only fill the
    // rings; the third reaches row y0 + 13, so rows y0 to y0 + 3 are written. The next writes y0 +
    // 4 to y0 + 11 from rows y0 - 6 to y0 + 21, exactly the 28 in the ring. The barriers let each
    // invocation read columns others produced, and keep the next chunk from overwriting them too
    // early. Every invocation must reach them, so a column past the right edge leaves only the
    // inner loop.
    source +=
        "layout(local_size_x = " + T + ") in;\n" + "layout(" + (eightBit ? "rgba8" : "rgba16f") +
        ", binding = 0) writeonly uniform highp image2D pq_output;\n" +
        R"(uniform ivec2 pq_size;          // texels written
uniform vec2 pq_regionOrigin;    // the position of texel (0, 0)'s corner
uniform int pq_topDown;          // texel row 0 is the top row
uniform vec4 pq_producerBounds;  // where the producer is computed (minX, minY, maxX, maxY); transparent elsewhere
uniform int pq_clamped;          // positions are clamped into pq_clampArea first (an edge clamp of the producer)
uniform vec4 pq_clampArea;       // minX, minY, maxX, maxY: the centres of the outermost pixels
uniform float pq_weights[)" +
        R + R"( + 1];  // the Gaussian's taps from the centre out, summing to 1
const int pq_R = )" +
        R + ";\nconst int pq_T = " + T + ";\nconst int pq_S = " + S + ";\nconst int pq_C = " + C +
        R"(;
const int pq_W = pq_T + 2 * pq_R;
const int pq_rowRing = pq_C + 2 * pq_R;
const int pq_centreRing = pq_C + pq_R;
// A work group computes a strip of pq_T columns and pq_S rows, pq_C rows of the producer at a time (from
// pq_R rows above the strip to pq_R below), each row blurred across into a ring of rows, and the output
// rows whose rows above and below are in the ring blurred down.
shared uvec2 pq_produced[pq_C * pq_W];           // the producer's rows of the chunk, with the apron
shared uvec2 pq_rows[pq_rowRing * pq_T];         // rows blurred across, by row
shared uvec2 pq_centres[pq_centreRing * pq_T];   // the producer where the output rows are, by row
uvec2 pq_pack(vec4 v) { return uvec2(packHalf2x16(v.xy), packHalf2x16(v.zw)); }
vec4 pq_unpack(uvec2 u) { return vec4(unpackHalf2x16(u.x), unpackHalf2x16(u.y)); }
void main() {
    int x0 = int(gl_WorkGroupID.x) * pq_T, y0 = int(gl_WorkGroupID.y) * pq_S;
    int lane = int(gl_LocalInvocationIndex);
    int last = min(y0 + pq_S, pq_size.y);  // the output rows end here
    for (int a = y0 - pq_R; a - pq_R < last; a += pq_C) {
        for (int i = lane; i < pq_C * pq_W; i += pq_T) {
            vec2 p = pq_regionOrigin + vec2(x0 - pq_R + i % pq_W, a + i / pq_W) + 0.5;
            if (pq_clamped != 0) p = clamp(p, pq_clampArea.xy, pq_clampArea.zw);
            vec4 v = vec4(0.0);
            if (p.x >= pq_producerBounds.x && p.y >= pq_producerBounds.y && p.x < pq_producerBounds.z &&
                p.y < pq_producerBounds.w) {
                pq_computeCoord = p;
                v = )" +
        entry + "(" + producerCall + R"();
            }
            pq_produced[i] = pq_pack(v);
        }
        memoryBarrierShared();
        barrier();
        for (int c = 0; c < pq_C; ++c) {
            int at = c * pq_W + lane + pq_R;
            vec4 sum = pq_weights[0] * pq_unpack(pq_produced[at]);
            for (int k = 1; k <= pq_R; ++k)
                sum += pq_weights[k] * (pq_unpack(pq_produced[at + k]) + pq_unpack(pq_produced[at - k]));
            int row = a + c - (y0 - pq_R);
            pq_rows[(row % pq_rowRing) * pq_T + lane] = pq_pack(sum);
            pq_centres[(row % pq_centreRing) * pq_T + lane] = pq_produced[at];
        }
        memoryBarrierShared();
        barrier();
        int x = x0 + lane;
        for (int o = max(y0, a - pq_R); o < min(last, a + pq_C - pq_R); ++o) {
            if (x >= pq_size.x) break;
            int row = o - (y0 - pq_R);
            vec4 sum = pq_weights[0] * pq_unpack(pq_rows[(row % pq_rowRing) * pq_T + lane]);
            for (int k = 1; k <= pq_R; ++k)
                sum += pq_weights[k] * (pq_unpack(pq_rows[((row + k) % pq_rowRing) * pq_T + lane]) +
                                        pq_unpack(pq_rows[((row - k) % pq_rowRing) * pq_T + lane]));
            pq_blurValue = sum;
            pq_centreValue = pq_unpack(pq_centres[(row % pq_centreRing) * pq_T + lane]);
            pq_computeCoord = pq_regionOrigin + vec2(x, o) + 0.5;
)" + calls +
        R"(            imageStore(pq_output, ivec2(x, pq_topDown != 0 ? pq_size.y - 1 - o : o), pq_stageValue);
        }
        memoryBarrierShared();
        barrier();
    }
}
)";
    return source;
}

}  // namespace imaging::detail
