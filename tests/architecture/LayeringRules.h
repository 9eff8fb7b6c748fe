// The layering rules of the source tree, checked on its include lines and its CMake target graph:
// no cycle between subsystems, no dependency on a component ranked above (the order ARCHITECTURE.md
// documents and CMakeLists.txt configures), no core file that includes screen code, no reach into
// another layer's detail/ folder, no platform layer that depends on a subsystem.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"

namespace layering {

// The build's targets as pixqua_write_target_graph writes them: sources relative to the source root.
struct TargetGraph {
    std::map<std::string, std::set<std::string>> sources;  // target -> its source files
    std::map<std::string, std::set<std::string>> links;    // target -> the libraries it links
};

// One `#include "..."` of a file of ours that names another file of the tree (paths relative to the
// root; includes of system and generated headers are left out).
struct Include {
    std::string file;
    int line = 0;
    std::string included;
};

// Parses the target graph; sources outside `sourceRoot` (generated files) are left out.
base::Result<TargetGraph> parseTargetGraph(std::string_view text, const std::string& sourceRoot);
// Every quoted include of the .h/.cpp/.c files below `root` that resolves to a file of the tree, from
// the root or from the including file's folder. Build folders (build*), dot folders and resources/ are
// not read.
base::Result<std::vector<Include>> scanIncludes(const std::string& root);

// "platform/<layer>", "<subsystem>/core", "<subsystem>/ui", "common", or "" for anything else (tests,
// benchmarks, main.cpp, build tools).
std::string componentOf(std::string_view path);
// The subsystem a component belongs to: "editor" for "editor/ui", the component itself for platform
// layers and common.
std::string subsystemOf(std::string_view component);

// The ranked list of components, bottom first: the platform layers ("platform/base", ...), then the
// helpers and subsystems ("common", "engine", ...).
using Ranks = std::vector<std::string>;
// The documented order: the ```ranks block of ARCHITECTURE.md, a line "platform: <layers>" and a
// line "subsystems: <names>", each bottom first.
base::Result<Ranks> parseDocumentedRanks(std::string_view architectureText);
// The order the top CMakeLists.txt configures: its `foreach(layer ...)` list, `common` where it is
// added, and its `foreach(subsystem ...)` list.
base::Result<Ranks> parseConfigureOrder(std::string_view cmakeText);

// Each rule answers its violations, one readable sentence each (empty when the tree keeps the rule).
std::vector<std::string> subsystemCycles(const std::vector<Include>& includes, const TargetGraph& graph);
// Every include or link from a component to one ranked above it, and every component with no rank.
std::vector<std::string> rankViolations(const std::vector<Include>& includes, const TargetGraph& graph,
                                        const Ranks& ranks);
std::vector<std::string> coreIncludesOfScreens(const std::vector<Include>& includes,
                                               const TargetGraph& graph);
std::vector<std::string> coreLinksOfScreens(const TargetGraph& graph);
std::vector<std::string> detailReaches(const std::vector<Include>& includes);
std::vector<std::string> platformDependenciesOnSubsystems(const std::vector<Include>& includes,
                                                          const TargetGraph& graph);

}  // namespace layering
