/*
 * Turns a target graph and the include lines of a source tree into dependencies between
 * components, and reports those that break the layering. The parsers and the include scan come
 * first; their results are then passed unchanged to the rule functions, which keep no state
 * between calls. Paths are mapped to components by folder, and a target takes the component that
 * most of its sources have. The cycle and rank rules share one table of subsystem dependencies,
 * where each dependency carries the include or link that caused it, while the other rules walk the
 * includes and links directly. An empty component name means that no component applies, and most
 * rules pass over it.
 */
#include "LayeringRules.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/base/File.h"

namespace layering {

namespace {

namespace fs = std::filesystem;

constexpr const char* kErrorDomain = "Layering";
// The platform target that holds images and the drawing helpers (no view tree, no Qt Widgets): the
// only part of platform/ui that core code may include.
constexpr const char* kDrawingTarget = "pixqua_ui_image";
constexpr const char* kWidgets = "Qt6::Widgets";

// Text with n separators gives n + 1 parts, with empty ones kept, so "a//b" gives "a", "" and "b".
// Even empty text gives one empty part, which is why callers may read the first part without
// checking.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A text shorter than the prefix is no special case: substr stops at the end of the text, and the
// shorter piece compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
// The size test must come first, since subtracting a longer suffix from a shorter text would wrap
// around.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
bool isPlatform(std::string_view component) {
    return startsWith(component, "platform/");
}
// The platform has a "platform/ui" layer whose name also ends in "/ui", so it is excluded here;
// core code may use part of that layer, and coreIncludesOfScreens handles it separately.
bool isSubsystemScreens(std::string_view component) {
    return !isPlatform(component) && endsWith(component, "/ui");
}
bool isCore(std::string_view component) {
    return endsWith(component, "/core");
}

std::string where(const Include& include) {
    return include.file + ":" + std::to_string(include.line) + " includes " + include.included;
}

// The component most of a target's sources belong to ("" for tests, tools and interface targets).
std::string targetComponent(const TargetGraph& graph, const std::string& target) {
    auto found = graph.sources.find(target);
    // A library from outside the build has no sources in the graph and so gets the empty
    // component, which keeps it out of the subsystem dependencies.
    if (found == graph.sources.end()) return {};
    std::map<std::string, int> counts;
    for (const auto& source : found->second) {
        std::string component = componentOf(source);
        // Sources without a component, such as test files, do not take part in the vote.
        if (!component.empty()) ++counts[component];
    }
    std::string best;
    int bestCount = 0;
    for (const auto& [component, count] : counts) {
        // The comparison is strict and the map is sorted, so a tie goes to the name that sorts
        // first: two files each in "a/core" and "a/ui" give "a/core".
        if (count > bestCount) best = component, bestCount = count;
    }
    return best;
}

// Looks one step deep: a library reached through another library does not count.
bool linksDirectly(const TargetGraph& graph, const std::string& target, const std::string& library) {
    auto found = graph.links.find(target);
    return found != graph.links.end() && found->second.contains(library);
}

// Strongly connected components of a directed graph (Tarjan), each with more than one node.
std::vector<std::vector<std::string>> cycles(const std::map<std::string, std::set<std::string>>& edges) {
    // Nodes that are only pointed at have no key in the edge map, so both ends of each edge are
    // collected.
    std::set<std::string> nodes;
    for (const auto& [from, tos] : edges) {
        nodes.insert(from);
        nodes.insert(tos.begin(), tos.end());
    }
    std::map<std::string, int> index, lowLink;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::vector<std::string>> found;
    int next = 0;
    // A std::function is used so that the lambda can call itself by name. In a graph a -> b -> c
    // -> a, the nodes get the indexes 0, 1 and 2; c finds a still on the stack and takes the low
    // link 0, which passes back through b to a. Of the three only a then has a low link equal to
    // its index, so the whole group is popped there.
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        // The index also serves as the mark for a visited node, so it has to be set before the
        // edges are followed, or a cycle would recurse without end.
        index[node] = lowLink[node] = next++;
        stack.push_back(node);
        onStack.insert(node);
        if (auto out = edges.find(node); out != edges.end()) {
            for (const auto& to : out->second) {
                if (!index.contains(to)) {
                    visit(to);
                    lowLink[node] = std::min(lowLink[node], lowLink[to]);
                } else if (onStack.contains(to)) {
                    // An edge to a visited node counts only while that node is on the stack. Once
                    // popped, it belongs to a finished group and cannot be in a cycle with this
                    // one.
                    lowLink[node] = std::min(lowLink[node], index[to]);
                }
            }
        }
        // A lower link means that an earlier node on the stack is reachable from here, so this
        // node stays there until that one closes the group.
        if (lowLink[node] != index[node]) return;
        std::vector<std::string> component;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            component.push_back(member);
        } while (member != node);
        // A group of one node is no cycle, because the dependency table holds no edge from a
        // subsystem to itself.
        if (component.size() > 1) {
            // Members come off the stack in the order of the search; sorting makes the message
            // independent of it.
            std::sort(component.begin(), component.end());
            found.push_back(std::move(component));
        }
    };
    for (const auto& node : nodes) {
        if (!index.contains(node)) visit(node);
    }
    return found;
}

}  // namespace

base::Result<TargetGraph> parseTargetGraph(std::string_view text, const std::string& sourceRoot) {
    TargetGraph graph;
    std::string rootPrefix = fs::path(sourceRoot).lexically_normal().string();
    // The closing slash keeps a neighbour out: with the root "/src", a file under "/src2" must not
    // count as inside.
    if (!endsWith(rootPrefix, "/")) rootPrefix += '/';
    int lineNumber = 0;
    for (const auto& line : split(text, '\n')) {
        ++lineNumber;
        // Empty lines, including the one after a final line break, are skipped but still counted,
        // so the number in an error message matches the text.
        if (line.empty()) continue;
        auto fields = split(line, '\t');
        // Each record has exactly three fields separated by tabs, and one unknown keyword or wrong
        // count refuses the whole text instead of giving a partial graph.
        if (fields.size() != 3 || (fields[0] != "target" && fields[0] != "source" && fields[0] != "link")) {
            return base::Error{kErrorDomain, 1,
                               "target graph line " + std::to_string(lineNumber) + " is malformed"};
        }
        if (fields[0] == "target") {
            // Naming the key is enough to create an empty set, so a target without sources is
            // still known. The third field of a target line is not used.
            graph.sources[fields[1]];
        } else if (fields[0] == "source") {
            // The prefix is cut off so that sources have the same form as the paths from
            // scanIncludes, which the rules compare them with.
            if (startsWith(fields[2], rootPrefix))
                graph.sources[fields[1]].insert(fields[2].substr(rootPrefix.size()));
        } else {
            graph.links[fields[1]].insert(fields[2]);
        }
    }
    return graph;
}

base::Result<std::vector<Include>> scanIncludes(const std::string& root) {
    std::vector<Include> includes;
    std::error_code error;
    // The overload with an error code reports a root that cannot be opened as a result instead of
    // throwing.
    fs::recursive_directory_iterator it(root, error), end;
    if (error)
        return base::Error{kErrorDomain, error.value(), "cannot list " + root + ": " + error.message()};
    for (; it != end; it.increment(error)) {
        if (error)
            return base::Error{kErrorDomain, error.value(), "cannot list " + root + ": " + error.message()};
        fs::path relative = it->path().lexically_relative(root);
        std::string name = it->path().filename().string();
        if (it->is_directory()) {
            // Depth 0 is an entry directly under the root. The names "build*" and "resources" are
            // pruned there alone, so a deeper folder with such a name is still read, while dot
            // folders are pruned at any depth.
            bool topLevel = it.depth() == 0;
            if (startsWith(name, ".") || (topLevel && (startsWith(name, "build") || name == "resources")) ||
                relative == "tests/fixtures") {
                // This has to happen before the iterator moves on, since that is when it would
                // enter the folder.
                it.disable_recursion_pending();
            }
            continue;
        }
        std::string extension = it->path().extension().string();
        if (extension != ".h" && extension != ".cpp" && extension != ".c") continue;
        auto contents = base::File::read(it->path().string(), std::size_t(16) << 20);
        // One unreadable file ends the scan with its error, because a rule run on an incomplete
        // list could miss a violation.
        if (!contents) return contents.error();
        // The view borrows the bytes of the file just read, which live until the end of this pass;
        // what goes into the result is copied.
        std::string_view text(reinterpret_cast<const char*>(contents->data()), contents->size());
        int lineNumber = 0;
        for (const auto& rawLine : split(text, '\n')) {
            ++lineNumber;
            std::string_view line = rawLine;
            // Called between the parts of the directive, since the preprocessor allows blanks
            // there: "  #  include" is an include too.
            auto skipSpaces = [&line] {
                while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            };
            skipSpaces();
            if (!startsWith(line, "#")) continue;
            line.remove_prefix(1);
            skipSpaces();
            if (!startsWith(line, "include")) continue;
            line.remove_prefix(7);
            skipSpaces();
            // Includes in angle brackets stop here, as do those that name a macro.
            if (!startsWith(line, "\"")) continue;
            line.remove_prefix(1);
            std::size_t close = line.find('"');
            if (close == std::string_view::npos) continue;
            fs::path named(line.substr(0, close));
            fs::path resolved;
            // The root is tried first, so a name that exists both there and beside the including
            // file resolves to the one at the root.
            if (fs::is_regular_file(fs::path(root) / named)) {
                resolved = named.lexically_normal();
            } else if (fs::is_regular_file(it->path().parent_path() / named)) {
                // Joined to the folder of the including file and tidied: "../q/Q.h" in
                // "platform/p/P.cpp" becomes "platform/q/Q.h", the same spelling an include from
                // the root gives.
                resolved = (relative.parent_path() / named).lexically_normal();
            }
            // An empty path means that neither place has the file, as with a system header in
            // quotes; a leading ".." means that it lies outside the tree.
            if (resolved.empty() || startsWith(resolved.string(), "..")) continue;
            includes.push_back({relative.string(), lineNumber, resolved.string()});
        }
    }
    // The order of a directory walk is unspecified. Sorting makes the reports repeatable, and it
    // settles which include becomes the witness of a dependency.
    std::sort(includes.begin(), includes.end(), [](const Include& a, const Include& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    return includes;
}

std::string componentOf(std::string_view path) {
    auto parts = split(path, '/');
    // Three parts are required, so a file lying directly in "platform/" belongs to no layer.
    if (parts.size() >= 3 && parts[0] == "platform") return "platform/" + parts[1];
    // This test must stay ahead of the next one, or "tests/ui/X.cpp" would be taken for the
    // screens of a subsystem called "tests".
    if (parts[0] == "tests" || parts[0] == "bench" || parts[0] == "fuzz") return {};
    if (parts.size() >= 3 && (parts[1] == "core" || parts[1] == "ui")) return parts[0] + "/" + parts[1];
    if (parts.size() >= 2 && parts[0] == "common") return "common";
    return {};
}

// For "editor/ui" the first part is "editor". A name without a slash, such as "common", comes back
// whole.
std::string subsystemOf(std::string_view component) {
    if (isPlatform(component)) return std::string(component);
    return split(component, '/')[0];
}

namespace {

// The dependencies between subsystems and platform layers, each with the first include or link that
// makes it.
std::map<std::pair<std::string, std::string>, std::string> subsystemDependencies(
    const std::vector<Include>& includes, const TargetGraph& graph) {
    std::map<std::pair<std::string, std::string>, std::string> witnesses;
    auto addEdge = [&](const std::string& fromComponent, const std::string& toComponent,
                       const std::string& witness) {
        // An end without a component makes no dependency, so tests and outside libraries may use
        // what they like here.
        if (fromComponent.empty() || toComponent.empty()) return;
        std::string from = subsystemOf(fromComponent), to = subsystemOf(toComponent);
        // Core and screens of one subsystem share a name and make no edge. try_emplace keeps the
        // witness already stored, and since includes are added before links, an include is
        // preferred in the message.
        if (from != to) witnesses.try_emplace({from, to}, witness);
    };
    for (const auto& include : includes)
        addEdge(componentOf(include.file), componentOf(include.included), where(include));
    for (const auto& [target, libraries] : graph.links) {
        for (const auto& library : libraries) {
            addEdge(targetComponent(graph, target), targetComponent(graph, library),
                    target + " links " + library);
        }
    }
    return witnesses;
}

// The words after "<label>:" on a line of `text` that starts with it (trimmed), if there is one.
std::optional<std::vector<std::string>> wordsAfter(const std::vector<std::string>& lines, std::string_view label) {
    for (const auto& line : lines) {
        std::string_view rest = line;
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        // The first line that starts with the label decides; later ones are not looked at.
        if (!startsWith(rest, label)) continue;
        rest.remove_prefix(label.size());
        std::vector<std::string> words;
        // Runs of spaces give empty parts, which are dropped.
        for (const auto& word : split(rest, ' '))
            if (!word.empty()) words.push_back(word);
        return words;
    }
    return std::nullopt;
}

// A rank is the position of a name in the list, and the lookup stops at the first match. A second
// mention would be silently ignored, so it is refused.
base::Result<Ranks> checkedRanks(Ranks ranks, const char* what) {
    std::set<std::string> seen;
    for (const auto& name : ranks) {
        if (!seen.insert(name).second)
            return base::Error{kErrorDomain, 3, std::string(what) + " names " + name + " twice"};
    }
    return ranks;
}

}  // namespace

base::Result<Ranks> parseDocumentedRanks(std::string_view architectureText) {
    auto lines = split(architectureText, '\n');
    // Fences are compared as whole lines. The search for the closing fence starts after the
    // opening one, and a missing opening leaves both at the end, so a single test covers both
    // failures.
    auto open = std::find(lines.begin(), lines.end(), "```ranks");
    auto close = open == lines.end() ? lines.end() : std::find(open + 1, lines.end(), "```");
    if (close == lines.end())
        return base::Error{kErrorDomain, 2, "ARCHITECTURE.md has no ```ranks block"};
    // The labels are looked up in this block alone, so a "platform:" line elsewhere in the
    // document has no effect.
    std::vector<std::string> block(open + 1, close);
    auto platformLayers = wordsAfter(block, "platform:");
    auto subsystems = wordsAfter(block, "subsystems:");
    if (!platformLayers || !subsystems || platformLayers->empty() || subsystems->empty())
        return base::Error{kErrorDomain, 2, "the ranks block lacks its platform: or subsystems: line"};
    Ranks ranks;
    for (const auto& layer : *platformLayers) ranks.push_back("platform/" + layer);
    ranks.insert(ranks.end(), subsystems->begin(), subsystems->end());
    return checkedRanks(std::move(ranks), "the ranks block");
}

base::Result<Ranks> parseConfigureOrder(std::string_view cmakeText) {
    auto lines = split(cmakeText, '\n');
    auto listOf = [&](std::string_view variable) -> std::optional<std::vector<std::string>> {
        // The space after the variable is part of the label, so "foreach(layers ..." does not
        // match "layer". The list must close on the same line.
        auto words = wordsAfter(lines, "foreach(" + std::string(variable) + " ");
        if (!words || words->empty() || !endsWith(words->back(), ")")) return std::nullopt;
        // From "foreach(layer base gl)" the words are "base" and "gl)"; the bracket is removed
        // here. With a space before the bracket the last word would be left empty, and it is
        // dropped.
        words->back().pop_back();
        if (words->back().empty()) words->pop_back();
        return words;
    };
    auto platformLayers = listOf("layer");
    auto subsystems = listOf("subsystem");
    if (!platformLayers || !subsystems)
        return base::Error{kErrorDomain, 2, "CMakeLists.txt has no foreach(layer ...) or foreach(subsystem ...)"};
    Ranks ranks;
    for (const auto& layer : *platformLayers) ranks.push_back("platform/" + layer);
    // The line has to match whole, without indentation. "common" then ranks just above the
    // platform layers and below the subsystems.
    if (std::find(lines.begin(), lines.end(), "add_subdirectory(common)") != lines.end())
        ranks.push_back("common");
    ranks.insert(ranks.end(), subsystems->begin(), subsystems->end());
    return checkedRanks(std::move(ranks), "CMakeLists.txt");
}

std::vector<std::string> subsystemCycles(const std::vector<Include>& includes, const TargetGraph& graph) {
    auto witnesses = subsystemDependencies(includes, graph);
    std::map<std::string, std::set<std::string>> edges;
    for (const auto& [edge, witness] : witnesses) edges[edge.first].insert(edge.second);
    std::vector<std::string> violations;
    // Each group of subsystems that reach one another gives one message, even if several loops run
    // through it.
    for (const auto& cycle : cycles(edges)) {
        std::ostringstream message;
        message << "subsystems in a cycle:";
        for (const auto& member : cycle) message << ' ' << member;
        message << " (";
        bool first = true;
        for (const auto& from : cycle) {
            for (const auto& to : cycle) {
                // Trying each pair of members lists the direct dependencies inside the group, each
                // with its cause, so the reader can see which one to cut.
                auto witness = witnesses.find({from, to});
                if (witness == witnesses.end()) continue;
                message << (first ? "" : "; ") << from << " -> " << to << ": " << witness->second;
                first = false;
            }
        }
        message << ')';
        violations.push_back(message.str());
    }
    return violations;
}

std::vector<std::string> rankViolations(const std::vector<Include>& includes, const TargetGraph& graph,
                                        const Ranks& ranks) {
    // The position in the list is the rank, with 0 at the bottom; a name that is not listed has
    // none.
    auto rankOf = [&ranks](const std::string& name) -> std::optional<std::size_t> {
        auto found = std::find(ranks.begin(), ranks.end(), name);
        if (found == ranks.end()) return std::nullopt;
        return std::size_t(found - ranks.begin());
    };
    std::vector<std::string> violations;
    std::set<std::string> unranked;
    for (const auto& [edge, witness] : subsystemDependencies(includes, graph)) {
        const auto& [from, to] = edge;
        auto fromRank = rankOf(from), toRank = rankOf(to);
        for (const auto& [name, rank] : {std::pair{from, fromRank}, std::pair{to, toRank}}) {
            // A name without a rank may occur in many dependencies, so the set limits it to one
            // message, with the first witness met.
            if (!rank && unranked.insert(name).second)
                violations.push_back(name + " has no rank in the documented order (" + witness + ")");
        }
        // With "a" at rank 3 and "b" at rank 4, a -> b is reported because 3 < 4, while b -> a is
        // allowed. An end without a rank is not compared, having been reported above.
        if (fromRank && toRank && *fromRank < *toRank)
            violations.push_back(from + " -> " + to + ": " + witness + ": " + from + " is ranked below " + to);
    }
    return violations;
}

std::vector<std::string> coreIncludesOfScreens(const std::vector<Include>& includes,
                                               const TargetGraph& graph) {
    std::vector<std::string> violations;
    // The files core code may include from "platform/ui" are read from the graph. If the drawing
    // target is missing there, each such include is reported instead of being let through.
    const auto drawing = graph.sources.find(kDrawingTarget);
    for (const auto& include : includes) {
        if (!isCore(componentOf(include.file))) continue;
        std::string included = componentOf(include.included);
        if (isSubsystemScreens(included)) {
            violations.push_back(where(include) + ": core code includes no screen code");
        } else if (included == "platform/ui" &&
                   (drawing == graph.sources.end() || !drawing->second.contains(include.included))) {
            violations.push_back(where(include) +
                                 ": core code includes only the images and drawing helpers of " +
                                 kDrawingTarget + " from platform/ui");
        }
    }
    return violations;
}

std::vector<std::string> coreLinksOfScreens(const TargetGraph& graph) {
    std::vector<std::string> violations;
    for (const auto& [target, libraries] : graph.links) {
        if (!isCore(targetComponent(graph, target))) continue;
        for (const auto& library : libraries) {
            // The order of the tests picks the message: first the widget library itself, then
            // screens of a subsystem, then a library that links the widgets directly, as a
            // platform layer may do.
            if (library == kWidgets) {
                violations.push_back(target + " links " + library + ": core code draws without widgets");
            } else if (isSubsystemScreens(targetComponent(graph, library))) {
                violations.push_back(target + " links " + library + ": core code links no screen code");
            } else if (linksDirectly(graph, library, kWidgets)) {
                violations.push_back(target + " links " + library + ", which links " + kWidgets +
                                     ": core code draws through " + kDrawingTarget);
            }
        }
    }
    return violations;
}

std::vector<std::string> detailReaches(const std::vector<Include>& includes) {
    std::vector<std::string> violations;
    for (const auto& include : includes) {
        // The text before the first "/detail/" is the owner: "platform/p/detail/D.h" belongs to
        // "platform/p".
        std::size_t at = include.included.find("/detail/");
        if (at == std::string::npos) continue;
        std::string owner = include.included.substr(0, at);
        std::string_view file = include.file;
        // The slash after the owner keeps "platform/p" from matching a folder such as
        // "platform/painting".
        bool inside = startsWith(file, owner + "/");
        // A layer's tests (tests/<layer path>/) and benchmarks (bench/<layer name>/) may look inside it.
        if (startsWith(file, "tests/")) inside = startsWith(file.substr(6), owner + "/");
        if (startsWith(file, "bench/")) {
            auto parts = split(file, '/');
            // Benchmarks are filed under the last part of the owner's path, so
            // "bench/p/PBench.cpp" may look into "platform/p". More than two parts are needed, as
            // a file directly in "bench/" belongs to no layer.
            inside = parts.size() > 2 && parts[1] == fs::path(owner).filename().string();
        }
        if (!inside)
            violations.push_back(where(include) + ": the detail/ folder of " + owner + " is its own");
    }
    return violations;
}

std::vector<std::string> platformDependenciesOnSubsystems(const std::vector<Include>& includes,
                                                          const TargetGraph& graph) {
    std::vector<std::string> violations;
    for (const auto& include : includes) {
        // The path is tested here, not its component, so a file without a component, such as one
        // at the root of the tree, is reported too.
        if (isPlatform(componentOf(include.file)) && !startsWith(include.included, "platform/")) {
            violations.push_back(where(include) + ": a platform layer includes nothing above the platform");
        }
    }
    for (const auto& [target, libraries] : graph.links) {
        if (!isPlatform(targetComponent(graph, target))) continue;
        for (const auto& library : libraries) {
            std::string component = targetComponent(graph, library);
            // An empty component is allowed for links, because outside libraries have no sources
            // in the graph.
            if (!component.empty() && !isPlatform(component)) {
                violations.push_back(target + " links " + library +
                                     ": a platform layer links nothing above the platform");
            }
        }
    }
    return violations;
}

}  // namespace layering
