// Page templates: reading page and element dictionaries (and rejecting bad ones with the reason
// logged), outlines with inset and rounding, the registry's queries and the shipped template files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compose/core/CollageElement.h"
#include "compose/core/CollagePageTemplate.h"
#include "compose/core/CollageTemplateManager.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

namespace {

// Collects the device log while alive.
class LogLines {
public:
    // The observer holds this object's address, so a collector must stay where it was built until
    // it is destroyed. Each line is copied into a string because the view need not outlive the
    // call.
    LogLines() {
        base::setLogObserver([this](std::string_view line) { lines_.emplace_back(line); });
    }
    // This clears the observer and does not put back an earlier one, so the lifetimes of two
    // collectors should not overlap.
    ~LogLines() { base::setLogObserver(nullptr); }
    bool contains(const std::string& text) const {
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts matching lines, not occurrences: a line holding the text twice adds one.
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines_) n += line.find(text) != std::string::npos;
        return n;
    }

private:
    std::vector<std::string> lines_;
};

base::Value rectangle(const std::string& coordinates) {
    return base::Value::dictionary({{"PathType", "Rectangle"}, {"Coordinates", coordinates}});
}

// Builds a partition page dictionary. Without vertices the key is left out altogether, which
// differs from giving an empty list.
base::Value partition(const std::string& dimensions, base::Array elements,
                      std::optional<std::string> vertices = {}) {
    auto page = base::Value::dictionary({{"Type", "Partition"}, {"Page Dimensions", dimensions}});
    page["Elements"] = base::Value(std::move(elements));
    if (vertices) page["Vertices"] = *vertices;
    return page;
}

// Lists the path's raw elements, control points included. A closed square gives five points, the
// last repeating the first, and a curve adds three.
std::vector<base::Point> pathPoints(const ui::BezierPath& path) {
    std::vector<base::Point> points;
    const auto& q = path.qpath();
    for (int i = 0; i < q.elementCount(); ++i) points.push_back({q.elementAt(i).x, q.elementAt(i).y});
    return points;
}

// Compares each axis to within 0.001, since inset corners are computed as intersections and may
// not come out exact.
bool near(base::Point a, base::Point b) {
    return std::abs(a.x - b.x) < 1e-3 && std::abs(a.y - b.y) < 1e-3;
}

}  // namespace

TEST(CollagePageTemplateTest, RejectedPagesNameTheirReason) {
    struct Case {
        const char* name;
        base::Value page;
        const char* logLine;
    };
    const base::Array oneRect{rectangle("0,0,10,10")};
    // The two vertex cases fail at different checks: "0,0,10" has three numbers and cannot be
    // split into pairs, while "0,0,10,0,10,10" pairs up into three points and is refused because
    // that count is odd.
    const std::vector<Case> cases = {
        {"no type", base::Value::dictionary({{"Orientation", "Vertical"}}),
         "Undefined type for collage page template"},
        {"unknown type", base::Value::dictionary({{"Type", "Grid"}}), "Unidentified type 'Grid'"},
        {"one dimension", partition("300", oneRect), "Illegal collage page template page dimensions"},
        {"three dimensions", partition("300,200,100", oneRect),
         "Illegal collage page template page dimensions"},
        {"zero width", partition("0,200", oneRect), "Illegal collage page template page dimensions"},
        {"odd numbers", partition("10,10", oneRect, "0,0,10"), "has odd coordinate count"},
        {"odd points", partition("10,10", oneRect, "0,0,10,0,10,10"), "Illegal (odd count) vertices array"},
        {"no elements", partition("10,10", {}), "Undefined elements array"},
        {"strip without orientation", base::Value::dictionary({{"Type", "Strip"}}), "Undefined orientation"},
        {"strip sideways", base::Value::dictionary({{"Type", "Strip"}, {"Orientation", "Diagonal"}}),
         "Unknown orientation for strip template"},
    };
    for (const auto& c : cases) {
        // A fresh collector for each case keeps a line logged by an earlier one from satisfying
        // this check.
        LogLines log;
        EXPECT_EQ(CollagePageTemplate::collagePageTemplateFromDictionary(c.page), nullptr) << c.name;
        EXPECT_TRUE(log.contains(c.logLine)) << c.name;
    }
}

TEST(CollagePageTemplateTest, BadElementsAreLeftOutAndTheRestKeepTheirOrder) {
    struct Case {
        const char* name;
        base::Value element;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"index out of range", base::Value::dictionary({{"PathType", "Polygon"}, {"VertexIndices", "0,1,7"}}),
         "Vertex index (7) out of bounds"},
        {"rectangle of six", rectangle("0,0,1,1,2,2"), "Invalid coordinate count (6) for rectangle element"},
        {"polygon of four", base::Value::dictionary({{"PathType", "Polygon"}, {"Coordinates", "0,0,1,1"}}),
         "Invalid coordinate count (4) for polygon element"},
        {"polygon of seven",
         base::Value::dictionary({{"PathType", "Polygon"}, {"Coordinates", "0,0,1,1,2,2,3"}}),
         "Invalid coordinate count (7) for polygon element"},
        {"string in array",
         base::Value::dictionary(
             {{"PathType", "Rectangle"}, {"Coordinates", base::Value::array({0, 0, "ten", 10})}}),
         "is not a number"},
        {"no coordinates", base::Value::dictionary({{"PathType", "Rectangle"}}),
         "Invalid element coordinates list"},
        {"no type", base::Value::dictionary({{"Coordinates", "0,0,1,1"}}), "Undefined collage element type"},
        {"unknown type", base::Value::dictionary({{"PathType", "Oval"}, {"Coordinates", "0,0,1,1"}}),
         "Unrecognized PathType: Oval"},
    };
    for (const auto& c : cases) {
        LogLines log;
        // The bad element sits between two good ones, so the right-hand rectangle is at index 1
        // only if the middle one was dropped without leaving a gap. The vertex list has twelve
        // numbers, six points, so it passes the page's own checks and index 7 is out of range.
        auto page = CollagePageTemplate::collagePageTemplateFromDictionary(
            partition("100,50", {rectangle("0,0,50,50"), c.element, rectangle("50,0,50,50")},
                      "0,0,10,0,10,10,0,10,5,5,6,6"));
        ASSERT_NE(page, nullptr) << c.name;
        ASSERT_EQ(page->elements().size(), 2u) << c.name;
        // Both limits follow the elements that were kept, two, and not the three that were listed.
        EXPECT_EQ(page->minElements(), 2) << c.name;
        EXPECT_EQ(page->maxElements(), 2) << c.name;
        EXPECT_EQ(page->elements()[1]->boundingRect(), base::Rect(50, 0, 50, 50)) << c.name;
        // The page is 100 wide and 50 high, and wider than high means horizontal.
        EXPECT_EQ(page->orientation(), CollagePageTemplate::kHorizontal) << c.name;
        EXPECT_TRUE(log.contains(c.logLine)) << c.name;
    }
}

TEST(CollagePageTemplateTest, ElementsFromVertexIndicesAndPolygonBounds) {
    auto page = CollagePageTemplate::collagePageTemplateFromDictionary(
        partition("100,100",
                  {base::Value::dictionary(
                       {{"PathType", "Polygon"}, {"VertexIndices", base::Value::array({0, 1, 2, 3})}}),
                   base::Value::dictionary({{"PathType", "Polygon"},
                                            {"Coordinates", base::Value::array({10, 20, 40, 20, 10, 90})}})},
                  "0,0,60,0,40,100,0,100"));
    ASSERT_NE(page, nullptr);
    // A square page counts as vertical.
    EXPECT_EQ(page->orientation(), CollagePageTemplate::kVertical);
    ASSERT_EQ(page->elements().size(), 2u);
    const auto& first = *page->elements()[0];
    // Each index is replaced by its point's two numbers, so indices 0 to 3 give the whole vertex
    // list back in order.
    EXPECT_EQ(first.coordinates(), (std::vector<double>{0, 0, 60, 0, 40, 100, 0, 100}));
    EXPECT_EQ(first.boundingRect(), base::Rect(0, 0, 60, 100));
    // x is (0 + 60 + 40 + 0) / 4 = 25 and y is (0 + 0 + 100 + 100) / 4 = 50.
    EXPECT_TRUE(near(first.centerPoint(), {25, 50}));  // mean of the points, not the area centroid
    // The bounds span the extreme coordinates: x from 10 to 40 and y from 20 to 90 give a size of
    // 30 by 70.
    EXPECT_EQ(page->elements()[1]->boundingRect(), base::Rect(10, 20, 30, 70));
}

TEST(CollageElementTest, RectangleOutlineShrinksAndRounds) {
    auto element = CollageElement::collageElementFromDictionary(rectangle("0,0,100,100"), {});
    ASSERT_NE(element, nullptr);
    auto plain = element->bezierPathWithScale({2, 2}, 10, 0);
    ASSERT_TRUE(plain);
    // The inset is in output units and is not scaled: 100 * 2 = 200, less 10 on each side, leaves
    // 180.
    EXPECT_EQ(plain->bounds(), base::Rect(10, 10, 180, 180));
    EXPECT_TRUE(plain->contains({11, 11}));
    auto rounded = element->bezierPathWithScale({2, 2}, 10, 12);
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->bounds(), base::Rect(10, 10, 180, 180));
    EXPECT_FALSE(rounded->contains({11, 11}));  // the corner is cut by the radius
    // The middle of the top edge is untouched by rounding, so a point one unit inside it still
    // belongs to the outline.
    EXPECT_TRUE(rounded->contains({100, 11}));
}

TEST(CollageElementTest, PolygonInsetMovesClockwisePointsInwardOnly) {
    auto square = [](const char* coordinates) {
        return CollageElement::collageElementFromDictionary(
            base::Value::dictionary({{"PathType", "Polygon"}, {"Coordinates", coordinates}}), {});
    };
    auto clockwise = square("0,0,100,0,100,100,0,100");
    auto points = pathPoints(*clockwise->bezierPathWithScale({1, 1}, 10));
    // Each edge moves 10 inward and neighbouring edges are intersected again to find the corners,
    // so (100, 0) becomes (90, 10). The fifth point closes the path.
    const std::vector<base::Point> inset{{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10}};
    ASSERT_EQ(points.size(), inset.size());
    for (size_t i = 0; i < inset.size(); ++i) EXPECT_TRUE(near(points[i], inset[i])) << i;

    points = pathPoints(*clockwise->bezierPathWithScale({1, 1}, 0.5));
    EXPECT_TRUE(near(points[1], {100, 0}));  // an inset of half a point or less leaves the points

    // The collector must exist before the path is built, because the failures are logged while the
    // inset is computed.
    LogLines log;
    // The same square listed the other way round. No inset corner is found for it, so the given
    // points are kept and each of the four corners logs one line.
    auto anticlockwise = square("0,0,0,100,100,100,100,0");
    points = pathPoints(*anticlockwise->bezierPathWithScale({1, 1}, 10));
    EXPECT_TRUE(near(points[0], {0, 0}));
    EXPECT_TRUE(near(points[2], {100, 100}));
    EXPECT_EQ(log.count("Failed to find intersection"), 4);
}

TEST(CollageElementTest, PolygonRoundingStartsAfterTheFirstCornerAndEndsAtIt) {
    auto element = CollageElement::collageElementFromDictionary(
        base::Value::dictionary({{"PathType", "Polygon"}, {"Coordinates", "0,0,100,0,100,100,0,100"}}), {});
    const auto path = *element->bezierPathWithScale({1, 1}, 0, 10);
    // Curves are stored as cubic segments: a curve adds two control points and its end point.
    const auto points = pathPoints(path);
    // One starting point, four corner curves of three points each and three straight edges make
    // 16. The top edge is not among them: the path starts at its right end and finishes at its
    // left end.
    ASSERT_EQ(points.size(), 1u + 4 * 3 + 3);
    EXPECT_TRUE(near(points.front(), {90, 0}));
    EXPECT_TRUE(near(points[3], {100, 10}));
    // The last curve takes up the final three points, so the fourth from the end is where the left
    // edge stops, 10 short of the first corner.
    EXPECT_TRUE(near(points[points.size() - 4], {0, 10}));
    EXPECT_TRUE(near(points.back(), {10, 0}));
    // The corner is cut: its point lies outside, the curve's middle inside.
    EXPECT_FALSE(path.contains({0.5, 0.5}));
    EXPECT_TRUE(path.contains({3.5, 3.5}));
}

TEST(CollageTemplateManagerTest, ShippedTemplatesServeEveryCountAndPartitionTheirPage) {
    // Set up before loading, so that complaints logged while the files are read are caught.
    LogLines log;
    CollageTemplateManager::loadBundleTemplatesOnce();
    EXPECT_FALSE(log.contains("Failed to add templates"));
    // The rejection messages for pages contain this word in lower case, so its absence means that
    // no shipped page was refused with one of them.
    EXPECT_FALSE(log.contains("collage"));
    for (std::int64_t count = 1; count <= 9; ++count) {
        const auto templates = CollageTemplateManager::templatesForElementCount(count);
        int partitions = 0;
        bool stripsFirst = true, seenPartition = false;
        for (const auto& page : templates) {
            if (page->isStrip()) {
                // Once a strip follows a partition this stays false, whatever comes after.
                stripsFirst = stripsFirst && !seenPartition;
                continue;
            }
            seenPartition = true;
            ++partitions;
            // A partition page has a fixed number of cells and may be offered only for exactly
            // that many photos.
            ASSERT_EQ(std::int64_t(page->elements().size()), count) << page->description();
            // The cells cover the page without overlapping: sample a grid of points.
            const base::Size d = page->pageDimensions();
            for (int gy = 0; gy < 20; ++gy)
                for (int gx = 0; gx < 20; ++gx) {
                    // The uneven offsets keep samples off cell borders at simple fractions of the
                    // page, where a point could count for both neighbours or for neither. On a
                    // page 100 wide, x runs 1.85, 6.85, 11.85 and so on, missing 50.
                    const base::Point p{(gx + 0.37) * d.width / 20, (gy + 0.41) * d.height / 20};
                    int inside = 0;
                    for (const auto& element : page->elements())
                        inside += element->bezierPathWithScale({1, 1})->contains(p);
                    // Zero would mean a gap between the cells at this point, two or more an
                    // overlap.
                    EXPECT_EQ(inside, 1) << page->description() << " at " << p.x << "," << p.y;
                }
        }
        EXPECT_GE(partitions, 1) << count;
        EXPECT_TRUE(stripsFirst) << count;
        // What is not a partition is a strip: two of them are offered from two photos up, none for
        // a single photo.
        EXPECT_EQ(templates.size() - partitions, count >= 2 ? 2u : 0u) << count;
    }
    // Nine is the highest count served; for ten photos even the strips are not offered.
    EXPECT_TRUE(CollageTemplateManager::templatesForElementCount(10).empty());
}

TEST(CollageTemplateManagerTest, UnreadableFilesAndNonDictionaryEntriesAddNothing) {
    // The registry is shared and other tests may have filled it already, so the size is compared
    // with this starting value and not with zero.
    const size_t before = CollageTemplateManager::allTemplates().size();
    LogLines log;
    CollageTemplateManager::addTemplatesFromFile("/nonexistent/Collage.plist");
    CollageTemplateManager::addTemplatesFromURL("http://127.0.0.1/Collage.plist");
    CollageTemplateManager::addTemplatesFromArray({base::Value("text"), base::Value(3)});
    EXPECT_EQ(CollageTemplateManager::allTemplates().size(), before);
    // One line for the file and one for the URL: a failed load is reported in the log and adds no
    // template.
    EXPECT_EQ(log.count("Failed to add templates from"), 2);
    // Each array entry is checked by itself, so the text and the number log one line apiece.
    EXPECT_EQ(log.count("is not an NSDictionary"), 2);
}
