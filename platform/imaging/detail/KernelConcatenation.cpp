#include "platform/imaging/detail/KernelConcatenation.h"

#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>

#include "platform/base/Log.h"

namespace imaging::detail {
namespace {

// The source of the combined kernel: every stage's functions, the following stages compiled with
// sampleHere of their fused sampler reading the value computed so far, and an entry kernel that
// calls the stages in order.
std::string combinedSource(const std::shared_ptr<const Kernel>& first,
                           const std::vector<FollowingStage>& following) {
    std::string source = "vec4 pq_stageValue;\n" + first->functionSource() + "\n";
    std::string declarations, calls;
    std::string anySampler;
    auto declare = [&](const Kernel::Argument& argument, const std::string& name) {
        declarations +=
            (declarations.empty() ? "" : ", ") + std::string(glslTypeName(argument.type)) + " " + name;
        if (argument.type == ArgumentType::Sampler && anySampler.empty()) anySampler = name;
    };
    std::string firstCall;
    for (std::size_t i = 0; i < first->arguments().size(); ++i) {
        const std::string name = "pq_s0_" + std::to_string(i);
        declare(first->arguments()[i], name);
        firstCall += (i ? ", " : "") + name;
    }
    calls += "    pq_stageValue = " + first->name() + "(" + firstCall + ");\n";
    for (std::size_t stage = 0; stage < following.size(); ++stage) {
        const Kernel& kernel = *following[stage].kernel;
        std::string body = kernel.functionSource();
        std::string call;
        for (std::size_t i = 0; i < kernel.arguments().size(); ++i) {
            const Kernel::Argument& argument = kernel.arguments()[i];
            const std::string name = "pq_s" + std::to_string(stage + 1) + "_" + std::to_string(i);
            const bool fused = i == following[stage].fusedArgument;
            if (argument.type == ArgumentType::Sampler) {
                const std::regex here("\\bsampleHere\\s*\\(\\s*" + argument.name + "\\s*\\)");
                body = std::regex_replace(body, here,
                                          fused ? "pq_stageValue" : "pq_readHere(" + argument.name + ")");
            }
            if (fused) {
                // The fused image may be named only where it is declared: read any other way (handed
                // to a helper), the stage would read the wrong image.
                const std::regex word("\\b" + argument.name + "\\b");
                if (std::distance(std::sregex_iterator(body.begin(), body.end(), word),
                                  std::sregex_iterator()) != 1)
                    return "";
                call += std::string(i ? ", " : "") + "@";  // any sampler: the stage never reads it
                continue;
            }
            declare(argument, name);
            call += (i ? ", " : "") + name;
        }
        if (body.find("sampleHere") != std::string::npos) return "";
        source += body + "\n";
        calls += "    pq_stageValue = " + kernel.name() + "(" + call + ");\n";
    }
    if (anySampler.empty()) return "";
    for (std::size_t at = calls.find('@'); at != std::string::npos; at = calls.find('@'))
        calls.replace(at, 1, anySampler);
    source +=
        "kernel vec4 pq_concatenated(" + declarations + ") {\n" + calls + "    return pq_stageValue;\n}\n";
    return source;
}

}  // namespace

std::shared_ptr<const Kernel> concatenatedKernel(const std::shared_ptr<const Kernel>& first,
                                                 const std::vector<FollowingStage>& following) {
    static std::mutex mutex;
    // Keyed by the kernels themselves (kept alive by the key, so their addresses stay theirs).
    static std::map<std::vector<std::pair<std::shared_ptr<const Kernel>, std::size_t>>,
                    std::shared_ptr<const Kernel>>
        cache;
    std::vector<std::pair<std::shared_ptr<const Kernel>, std::size_t>> key = {{first, 0}};
    for (const auto& stage : following) key.emplace_back(stage.kernel, stage.fusedArgument);
    std::lock_guard lock(mutex);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    // Kernels made at run time could grow the table without end: it starts again when large.
    if (cache.size() >= 256) cache.clear();
    std::shared_ptr<const Kernel> result;
    std::set<const Kernel*> distinct;
    for (const auto& [kernel, index] : key) distinct.insert(kernel.get());
    if (distinct.size() == key.size()) {
        const std::string source = combinedSource(first, following);
        std::string error;
        if (!source.empty()) result = Kernel::fromSource(source, &error);
        // Logged once per combination: the stages then run as separate passes.
        if (!source.empty() && !result)
            base::logf("imaging: %s and the kernels after it run as separate passes: %s",
                       first->name().c_str(), error.c_str());
    }
    cache[key] = result;
    return result;
}

}  // namespace imaging::detail
