// The layering rules hold on this source tree and its target graph, and each rule catches the fault it
// names on a small tree made for it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>

#include "LayeringRules.h"
#include "platform/base/File.h"
#include "support/TestSupport.h"

namespace {

using layering::Include;
using layering::TargetGraph;

// Puts each violation on its own indented line, starting with a line break so that the list stands
// below the failure text of the test. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    return std::accumulate(lines.begin(), lines.end(), std::string(),
                           [](std::string all, const std::string& line) { return all + "\n  " + line; });
}

// Reads the target graph and scans the source tree once for the whole suite, then shares both with
// its tests, which treat them as read-only. Scanning again for each test would repeat the same
// work on the same files.
class SourceTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto text = base::File::read(PIXQUA_TARGET_GRAPH);
        // A failed ASSERT returns from this function at once, so the members not yet filled stay
        // empty. Checking here also keeps the dereferences below from touching a failed result.
        ASSERT_TRUE(text) << text.error().localizedDescription;
        auto graph = layering::parseTargetGraph(std::string(text->begin(), text->end()), PIXQUA_SOURCE_DIR);
        ASSERT_TRUE(graph) << graph.error().localizedDescription;
        graph_ = *graph;
        auto includes = layering::scanIncludes(PIXQUA_SOURCE_DIR);
        ASSERT_TRUE(includes) << includes.error().localizedDescription;
        includes_ = *includes;
    }
    static TargetGraph graph_;
    static std::vector<Include> includes_;
};
TargetGraph SourceTreeTest::graph_;
std::vector<Include> SourceTreeTest::includes_;

TEST_F(SourceTreeTest, ReadsTheWholeTree) {
    // The checks below are only as good as what they read: the editor's includes and its targets.
    EXPECT_TRUE(std::any_of(includes_.begin(), includes_.end(),
                            [](const Include& include) { return include.file.starts_with("editor/ui/"); }));
    // An empty graph or include list breaks no rule, so the other tests would pass on it without
    // checking anything. The image target is also the one that the rule on core includes looks up
    // by name.
    EXPECT_TRUE(graph_.links.contains("pixqua_ui_editor"));
    EXPECT_TRUE(graph_.sources.contains("pixqua_ui_image"));
}

TEST_F(SourceTreeTest, DependenciesFollowTheDocumentedOrder) {
    // EXPECT is used inside because ASSERT can only return from a function without a result. An
    // unreadable file gives empty text, which the parser refuses, so the ASSERT after it stops the
    // test.
    auto read = [](const char* name) {
        auto bytes = base::File::read(std::string(PIXQUA_SOURCE_DIR) + "/" + name);
        EXPECT_TRUE(bytes) << name;
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    auto documented = layering::parseDocumentedRanks(read("ARCHITECTURE.md"));
    ASSERT_TRUE(documented) << documented.error().localizedDescription;
    auto configured = layering::parseConfigureOrder(read("CMakeLists.txt"));
    ASSERT_TRUE(configured) << configured.error().localizedDescription;
    // Comparing the lists as wholes checks the names and their order together, so a component
    // added to one file and not to the other fails here as well.
    EXPECT_EQ(*configured, *documented) << "CMakeLists.txt configures the components in another order than "
                                           "ARCHITECTURE.md ranks them";
    // The ranks were just shown to match the configured order, so checking against the documented
    // list covers both.
    auto violations = layering::rankViolations(includes_, graph_, *documented);
    EXPECT_TRUE(violations.empty()) << joined(violations);
}

TEST_F(SourceTreeTest, NoCycleBetweenSubsystems) {
    auto violations = layering::subsystemCycles(includes_, graph_);
    EXPECT_TRUE(violations.empty()) << joined(violations);
}

TEST_F(SourceTreeTest, CoreCodeNeitherIncludesNorLinksScreens) {
    // Includes and links are checked apart, since code can link a library without including it,
    // and include a header without linking its target.
    auto includes = layering::coreIncludesOfScreens(includes_, graph_);
    EXPECT_TRUE(includes.empty()) << joined(includes);
    auto links = layering::coreLinksOfScreens(graph_);
    EXPECT_TRUE(links.empty()) << joined(links);
}

TEST_F(SourceTreeTest, NoReachIntoAnotherLayersDetail) {
    auto violations = layering::detailReaches(includes_);
    EXPECT_TRUE(violations.empty()) << joined(violations);
}

TEST_F(SourceTreeTest, PlatformLayersDependOnNoSubsystem) {
    auto violations = layering::platformDependenciesOnSubsystems(includes_, graph_);
    EXPECT_TRUE(violations.empty()) << joined(violations);
}

// A small tree and target graph ("{root}" stands for the tree's folder), the rule to run and the
// violations expected: each one a fragment that must appear in a violation, in order.
struct RuleCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    // Path below the tree's folder, mapped to the contents. A file that is just the target of an
    // include can be empty, but it must exist for the include to resolve.
    std::map<std::string, std::string> files;
    // Records separated by tabs, as parseTargetGraph reads them. Left empty, it gives an empty
    // graph, and the case rests on its includes.
    std::string graph;
    std::function<std::vector<std::string>(const std::vector<Include>&, const TargetGraph&)> rule;
    // The order is that in which the rule reports: by sorted file and line for includes, by sorted
    // target and library for links. An empty list says that the tree keeps the rule.
    std::vector<std::string> expected;
};

// These wrappers give the rules one common signature, so that a case can hold any of them; a rule
// that needs just one of the two inputs ignores the other.
const auto cycles = [](const std::vector<Include>& includes, const TargetGraph& graph) {
    return layering::subsystemCycles(includes, graph);
};
const auto coreIncludes = [](const std::vector<Include>& includes, const TargetGraph& graph) {
    return layering::coreIncludesOfScreens(includes, graph);
};
const auto coreLinks = [](const std::vector<Include>&, const TargetGraph& graph) {
    return layering::coreLinksOfScreens(graph);
};
const auto details = [](const std::vector<Include>& includes, const TargetGraph&) {
    return layering::detailReaches(includes);
};
// Two platform layers and two subsystems, p and a lowest.
const auto ranked = [](const std::vector<Include>& includes, const TargetGraph& graph) {
    // By position, "a" has rank 3 and "b" rank 4, so b may depend on a but not the reverse. A
    // subsystem "c" is left out on purpose, for the case of a missing rank.
    return layering::rankViolations(includes, graph, {"platform/p", "platform/q", "common", "a", "b"});
};
const auto platform = [](const std::vector<Include>& includes, const TargetGraph& graph) {
    return layering::platformDependenciesOnSubsystems(includes, graph);
};

std::vector<RuleCase> ruleCases() {
    // The include cases also exercise the scanner: "  #  include" tests blanks around the hash
    // sign, "detail/D.h" resolves from the including file's own folder, and <vector> must be
    // passed over. SQLite::SQLite3 has no sources in the graph, so a platform layer may link it.
    return {
        {"IncludeCycleThroughThreeSubsystems",
         {{"a/ui/A.h", "#include \"b/ui/B.h\"\n"},
          {"b/ui/B.h", "#pragma once\n#include \"c/core/C.h\"\n"},
          {"c/core/C.h", "  #  include \"a/core/X.h\"\n"},
          {"a/core/X.h", ""}},
         "",
         cycles,
         {"subsystems in a cycle: a b c (a -> b: a/ui/A.h:1 includes b/ui/B.h; b -> c: b/ui/B.h:2 includes "
          "c/core/C.h; c -> a: c/core/C.h:1 includes a/core/X.h)"}},
        {"LinkCycle",
         {{"a/ui/A.cpp", ""}, {"b/ui/B.cpp", ""}},
         "source\tpixqua_ui_a\t{root}/a/ui/A.cpp\nsource\tpixqua_ui_b\t{root}/b/ui/B.cpp\n"
         "link\tpixqua_ui_a\tpixqua_ui_b\nlink\tpixqua_ui_b\tpixqua_ui_a\n",
         cycles,
         {"subsystems in a cycle: a b (a -> b: pixqua_ui_a links pixqua_ui_b; b -> a: pixqua_ui_b links "
          "pixqua_ui_a)"}},
        {"LayeredSubsystemsAreNoCycle",
         {{"a/ui/A.cpp", "#include \"a/core/A.h\"\n#include \"b/ui/B.h\"\n"},
          {"a/core/A.h", "#include \"b/core/B.h\"\n"},
          {"b/ui/B.h", "#include \"b/core/B.h\"\n#include \"platform/p/P.h\"\n"},
          {"b/core/B.h", ""},
          {"platform/p/P.h", ""}},
         "",
         cycles,
         {}},
        {"DependencyOnAHigherRank",
         {{"a/core/A.h", "#include \"common/C.h\"\n"},
          {"b/ui/B.cpp", "#include \"a/core/A.h\"\n#include \"platform/q/Q.h\"\n"},
          {"b/core/B.h", ""},
          {"common/C.h", ""},
          {"platform/p/P.h", "#include \"platform/q/Q.h\"\n"},
          {"platform/q/Q.h", "#include \"platform/p/P.h\"\n"},
          {"a/ui/A.cpp", ""},
          {"b/core/B.cpp", ""}},
         "source\tpixqua_ui_a\t{root}/a/ui/A.cpp\nsource\tpixqua_core_b\t{root}/b/core/B.cpp\n"
         "link\tpixqua_ui_a\tpixqua_core_b\nlink\tpixqua_core_b\tpixqua_ui_a\n",
         ranked,
         {"a -> b: pixqua_ui_a links pixqua_core_b: a is ranked below b",
          "platform/p -> platform/q: platform/p/P.h:1 includes platform/q/Q.h: platform/p is ranked below "
          "platform/q"}},
        {"UnrankedComponent",
         {{"c/ui/C.cpp", "#include \"a/core/A.h\"\n"}, {"a/core/A.h", "#include \"platform/p/P.h\"\n"},
          {"platform/p/P.h", ""}},
         "",
         ranked,
         {"c has no rank in the documented order (c/ui/C.cpp:1 includes a/core/A.h)"}},
        {"CoreIncludesScreens",
         {{"a/core/A.cpp",
           "#include \"b/ui/B.h\"\n#include \"platform/ui/View.h\"\n#include \"platform/ui/Image.h\"\n"},
          {"b/ui/B.h", ""},
          {"platform/ui/View.h", ""},
          {"platform/ui/Image.h", ""}},
         "source\tpixqua_ui_image\t{root}/platform/ui/Image.h\n",
         coreIncludes,
         {"a/core/A.cpp:1 includes b/ui/B.h: core code includes no screen code",
          "a/core/A.cpp:2 includes platform/ui/View.h: core code includes only"}},
        {"CoreLinksScreens",
         {{"a/core/A.cpp", ""}, {"b/ui/B.cpp", ""}, {"platform/ui/View.cpp", ""}},
         "source\tpixqua_core_a\t{root}/a/core/A.cpp\nsource\tpixqua_ui_b\t{root}/b/ui/B.cpp\n"
         "source\tpixqua_ui_layer\t{root}/platform/ui/View.cpp\nlink\tpixqua_ui_layer\tQt6::Widgets\n"
         "link\tpixqua_core_a\tpixqua_ui_b\nlink\tpixqua_core_a\tpixqua_ui_layer\nlink\tpixqua_core_a\tQt6::"
         "Widgets\n",
         coreLinks,
         {"pixqua_core_a links Qt6::Widgets",
          "pixqua_core_a links pixqua_ui_b: core code links no screen code",
          "pixqua_core_a links pixqua_ui_layer, which links Qt6::Widgets"}},
        {"DetailReaches",
         {{"platform/p/detail/D.h", ""},
          {"platform/p/P.cpp", "#include \"detail/D.h\"\n"},
          {"tests/platform/p/PTest.cpp", "#include \"platform/p/detail/D.h\"\n"},
          {"bench/p/PBench.cpp", "#include \"platform/p/detail/D.h\"\n"},
          {"platform/q/Q.cpp", "#include \"platform/p/detail/D.h\"\n"},
          {"tests/platform/q/QTest.cpp", "#include \"platform/p/detail/D.h\"\n"},
          {"a/core/A.cpp", "\n#include \"platform/p/detail/D.h\"\n"}},
         "",
         details,
         {"a/core/A.cpp:2 includes platform/p/detail/D.h: the detail/ folder of platform/p is its own",
          "platform/q/Q.cpp:1 includes platform/p/detail/D.h", "tests/platform/q/QTest.cpp:1 includes"}},
        {"PlatformDependsOnSubsystem",
         {{"platform/p/P.cpp", "#include \"a/core/A.h\"\n#include \"platform/q/Q.h\"\n#include <vector>\n"},
          {"platform/q/Q.h", ""},
          {"a/core/A.h", ""},
          {"a/core/A.cpp", ""}},
         "source\tpixqua_p\t{root}/platform/p/P.cpp\nsource\tpixqua_core_a\t{root}/a/core/A.cpp\n"
         "link\tpixqua_p\tpixqua_core_a\nlink\tpixqua_p\tSQLite::SQLite3\n",
         platform,
         {"platform/p/P.cpp:1 includes a/core/A.h: a platform layer includes nothing above the platform",
          "pixqua_p links pixqua_core_a: a platform layer links nothing above the platform"}},
    };
}

class RuleCaseTest : public ::testing::TestWithParam<RuleCase> {};

// Builds the tree of the case on disk and runs the real scanner and graph parser on it before the
// rule, so each case covers the whole path from text to message.
TEST_P(RuleCaseTest, ReportsExactlyTheViolations) {
    const RuleCase& rule = GetParam();
    testsupport::TempDir tree;
    for (const auto& [path, contents] : rule.files) {
        // Folders are made on demand from the path of each file; creating one that already exists
        // is no error.
        std::filesystem::create_directories((tree.path() / path).parent_path());
        ASSERT_TRUE(
            base::File::write((tree.path() / path).string(),
                              {reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()}, {}));
    }
    std::string graphText = rule.graph;
    // Each "{root}" is six characters long and is replaced by the real folder, which is not known
    // until the test runs. The parser needs full paths there, as it drops sources outside the
    // root.
    for (std::size_t at; (at = graphText.find("{root}")) != std::string::npos;) {
        graphText.replace(at, 6, tree.path().string());
    }
    auto graph = layering::parseTargetGraph(graphText, tree.path().string());
    ASSERT_TRUE(graph);
    auto includes = layering::scanIncludes(tree.path().string());
    ASSERT_TRUE(includes);
    auto violations = rule.rule(*includes, *graph);
    // The counts must agree before the loop, both to catch a violation nobody expected and to keep
    // the index inside the expected list.
    ASSERT_EQ(violations.size(), rule.expected.size()) << joined(violations);
    for (std::size_t i = 0; i < violations.size(); ++i) {
        // A fragment is enough, so a case may leave out the wording at the end of a message.
        EXPECT_NE(violations[i].find(rule.expected[i]), std::string::npos)
            << "expected \"" << rule.expected[i] << "\" in \"" << violations[i] << '"';
    }
}

// The generator names each test after its case, so a failure shows the rule instead of a number.
INSTANTIATE_TEST_SUITE_P(Rules, RuleCaseTest, ::testing::ValuesIn(ruleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RanksTest, ReadsTheDocumentedBlockAndTheConfigureOrder) {
    // The plain block in front also has a "platform:" line. It must be skipped, or "platform/x"
    // would turn up in the ranks.
    auto documented = layering::parseDocumentedRanks(
        "# Map\n```\nplatform: x\n```\n```ranks\nplatform: base gl\nsubsystems: common engine editor\n```\n");
    ASSERT_TRUE(documented) << documented.error().localizedDescription;
    EXPECT_EQ(*documented, (layering::Ranks{"platform/base", "platform/gl", "common", "engine", "editor"}));
    // "common" is in neither foreach list here; it comes from its own add_subdirectory line and
    // has to land between the two.
    auto configured = layering::parseConfigureOrder(
        "foreach(layer base gl)\n  add_subdirectory(platform/${layer})\nendforeach()\n"
        "add_subdirectory(common)\nforeach(subsystem engine editor)\nendforeach()\n");
    ASSERT_TRUE(configured) << configured.error().localizedDescription;
    EXPECT_EQ(*configured, *documented);

    // Refused: no block, a block without its subsystems, a name ranked twice, no configure lists.
    EXPECT_FALSE(layering::parseDocumentedRanks("platform: base\nsubsystems: engine\n"));
    EXPECT_FALSE(layering::parseDocumentedRanks("```ranks\nplatform: base\n```\n"));
    EXPECT_FALSE(layering::parseDocumentedRanks("```ranks\nplatform: base\nsubsystems: engine engine\n```\n"));
    // The line for "common" alone is not enough, as both lists are required.
    EXPECT_FALSE(layering::parseConfigureOrder("add_subdirectory(common)\n"));
}

TEST(TargetGraphTest, RefusesMalformedLines) {
    // The first text has two fields instead of three; the next has three but an unknown keyword.
    EXPECT_FALSE(layering::parseTargetGraph("target\tpixqua_base\n", "/src"));
    EXPECT_FALSE(layering::parseTargetGraph("depends\ta\tb\n", "/src"));
    // Both sources name the same target, and just the one under "/src" is kept, with the root cut
    // off. The root is given without a closing slash, which the parser adds.
    auto graph = layering::parseTargetGraph(
        "source\tt\t/elsewhere/Generated.cpp\nsource\tt\t/src/a/core/A.cpp\n", "/src");
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->sources.at("t"), std::set<std::string>{"a/core/A.cpp"});
}

}  // namespace
