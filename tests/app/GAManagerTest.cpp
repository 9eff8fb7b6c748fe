// The analytics wrapper: time buckets, sampled counts, mode names, the launch's install and pulse
// events across two launches, and the log line of every hit; the review prompt's counters; the
// first-run import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/GAManager.h"
#include "app/core/LibraryImport.h"
#include "app/core/StoreReviewPromptController.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/AnalyticsClient.h"
#include "support/PrivateDefaults.h"
#include "support/TestSupport.h"

namespace {

using Hit = services::AnalyticsHit;

// Collects what the analytics code emits during one scope: hits are read from the shared client's
// queue, log lines come through the crash log sink. The sink's lambda holds this object's address,
// so the destructor has to unset it before `lines` goes away. There is one sink for the process,
// so captures follow one another in separate scopes and do not nest.
class AnalyticsCapture {
public:
    AnalyticsCapture() {
        services::AnalyticsClient::shared().dispatch();  // no endpoint: drops what is queued
        base::setCrashLogSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~AnalyticsCapture() { base::setCrashLogSink(nullptr); }
    // A snapshot by value: hits tracked after the call do not appear in it, so a test asks again
    // after each step.
    std::vector<Hit> hits() const { return services::AnalyticsClient::shared().queuedHits(); }
    std::vector<std::string> lines;
};

// Picks the hits of one category and joins each as "action / label", so App with Launch becomes
// "App / Launch". Queue order is kept, and the launch test relies on it to check which event came
// first.
std::vector<std::string> labelsOf(const std::vector<Hit>& hits, const std::string& category) {
    std::vector<std::string> labels;
    for (const auto& hit : hits)
        if (hit.category == category) labels.push_back(hit.action + " / " + hit.label);
    return labels;
}

// Makes the next appLaunch() look like the first one on this machine. Three of the keys carry the
// build version, so the names are put together at run time. The run counter goes too, as its value
// shows up in the "Count" hit. The launch test calls this before and after, because the standard
// defaults outlive a single test.
void clearLaunchKeys() {
    auto& defaults = base::UserDefaults::standard();
    std::string build = GAManager::buildVersion();
    for (const std::string& key :
         {std::string("LaunchCount"), "FirstRunVersion-" + build, "FirstRunDate-" + build,
          "LastRunDate-" + build, std::string("GAMEventCount / Use / App / Run")})
        defaults.removeValue(key);
}

TEST(GAManagerTest, DateDiffBuckets) {
    base::Date now = base::Date::now();
    // Both ends of each interval derive from the one `now`, so time passing during the test cannot
    // shift a bucket.
    auto ago = [&](double seconds) { return base::Date{now.secondsSinceReferenceDate - seconds}; };
    struct Case {
        double secondsAgo;
        const char* text;
    };
    // The unit is chosen before the number is rounded: 59.5 s is still below a minute and reads
    // "60 s", while 60 s reads "1 m". 90 s is 1.5 minutes and rounds up to "2 m". A month counts
    // as 30 days, so 364 days is 12.13 months, "12 M", and 365 days turns into "1 Y". Less than a
    // second, or a date in the future, gives "None".
    for (const Case& test : {Case{0, "None"}, Case{0.5, "None"}, Case{-30, "None"}, Case{59.5, "60 s"},
                             Case{60, "1 m"}, Case{90, "2 m"}, Case{3600, "1 h"}, Case{86400, "1 d"},
                             Case{2592000, "1 M"}, Case{364 * 86400.0, "12 M"}, Case{31536000, "1 Y"}})
        EXPECT_EQ(GAManager::dateDiff(ago(test.secondsAgo), now), test.text) << test.secondsAgo;
}

TEST(GAManagerTest, CountedEventsAreSampledAndAlwaysLogged) {
    // Accepted counts are one non-zero digit followed by zeros, up to 90000. 95 and 110 have a
    // second non-zero digit, and 100000 has the right form but lies past the range.
    for (std::int64_t n : {1, 9, 10, 20, 90, 100, 900, 1000, 9000, 10000, 90000})
        EXPECT_TRUE(GAManager::isSampledCount(n)) << n;
    for (std::int64_t n : {0, 11, 95, 110, 100000, 200000}) EXPECT_FALSE(GAManager::isSampledCount(n)) << n;

    AnalyticsCapture capture;
    services::AnalyticsClient::shared().trackerWithTrackingId(GAManager::trackingIdentifier());
    auto& defaults = base::UserDefaults::standard();
    const std::string key = "GAMEventCount / UI / Test / Counted";
    // The stored value is the count before the event: 10 becomes 11, which is not a sampled count.
    defaults.setValue(key, 10);
    GAManager::trackEventCount("UI", "Test", "Counted");  // 11: logged, not sent
    EXPECT_TRUE(capture.hits().empty());
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0], "GAM (event): UI - Test - Counted - 11");
    defaults.setValue(key, 19);
    GAManager::trackEventCount("UI", "Test", "Counted");  // 20: sent with its value
    auto hits = capture.hits();
    // One hit in total, which also shows that the count of 11 queued nothing.
    ASSERT_EQ(hits.size(), 1u);
    // A sampled count travels under its own category: the event's three names are joined into the
    // action, and the count is both the text label and the numeric value.
    EXPECT_EQ(hits[0].category, "Count");
    EXPECT_EQ(hits[0].action, "UI / Test / Counted");
    EXPECT_EQ(hits[0].label, "20");
    EXPECT_EQ(hits[0].value, 20);
    defaults.removeValue(key);
}

TEST(GAManagerTest, CustomCountsRoundDownToTheirLeadingDigit) {
    AnalyticsCapture capture;
    services::AnalyticsClient::shared().trackerWithTrackingId(GAManager::trackingIdentifier());
    std::vector<std::int64_t> sent;
    // All digits after the first become zero: 57 is sent as 50, 101 as 100 and 999 as 900, while
    // 7, 10 and 100 stay as they are.
    for (std::int64_t count : {7, 10, 57, 100, 101, 999})
        GAManager::trackEventWithCustomCount(count, "Use", "A", "L");
    // A hit without a value becomes -1, which matches no expected count and so fails the
    // comparison below.
    for (const auto& hit : capture.hits()) sent.push_back(hit.value.value_or(-1));
    EXPECT_EQ(sent, (std::vector<std::int64_t>{7, 10, 50, 100, 100, 900}));
}

TEST(GAManagerTest, PickerModeNames) {
    EXPECT_EQ(GAManager::pickerModeName(-1), "Invalid");
    EXPECT_EQ(GAManager::pickerModeName(0), "None");
    EXPECT_EQ(GAManager::pickerModeName(15), "Adjustments - Clarity");
    EXPECT_EQ(GAManager::pickerModeName(17), "Adjustments - Softness");
    EXPECT_EQ(GAManager::pickerModeName(26), "Filter Splash");
    // 16 is a gap between the named modes 15 and 17, and 27 comes right after 26. Of the negative
    // modes tested, -1 has a name of its own and -2 falls through to the fallback text.
    for (int mode : {16, 27, 99, -2}) EXPECT_EQ(GAManager::pickerModeName(mode), "Unkown") << mode;
}

TEST(GAManagerTest, ScreenViewsAreSentAndLoggedAndAMissingNameIsIgnored) {
    AnalyticsCapture capture;
    services::AnalyticsClient::shared().trackerWithTrackingId(GAManager::trackingIdentifier());
    GAManager::trackScreen(std::nullopt);
    EXPECT_TRUE(capture.hits().empty());
    EXPECT_TRUE(capture.lines.empty());
    GAManager::trackScreen(std::string(GAManagerText::kScreenHome));
    ASSERT_EQ(capture.hits().size(), 1u);
    EXPECT_EQ(capture.hits()[0].type, Hit::Type::ScreenView);
    EXPECT_EQ(capture.hits()[0].screenName, "Home");
    EXPECT_EQ(capture.lines, (std::vector<std::string>{"GAM (screen): Home"}));
}

// Each launch gets its own capture, whose constructor empties the queue, so the hits of one launch
// are not counted in the next. The defaults are left alone between the first two launches, and
// that is how the second one knows it is not the first.
TEST(GAManagerTest, FirstLaunchSendsInstallEventsAndTheSecondOnlyTheLaunchAndPulse) {
    clearLaunchKeys();
    {
        AnalyticsCapture capture;
        GAManager::appLaunch();
        auto hits = capture.hits();
        auto use = labelsOf(hits, "Use");
        EXPECT_EQ(use, (std::vector<std::string>{"App / Install New", "App / Launch", "App / Run"}));
        EXPECT_EQ(labelsOf(hits, "Install").size(), 2u);
        // The run counter was cleared, so this launch counts 1. Both 1 and 2 are sampled counts,
        // which is why the second launch has a "Count" hit as well.
        EXPECT_EQ(labelsOf(hits, "Count"), (std::vector<std::string>{"Use / App / Run / 1"}));
        auto pulse = labelsOf(hits, "Pulse");
        // Asserted rather than expected, because the lines below index into the list.
        ASSERT_EQ(pulse.size(), 6u);
        EXPECT_EQ(pulse[0], "Time Since First Run / None");
        EXPECT_EQ(pulse[1], "Time Since Last Run / None");
        // Every event is also a line of the crash reporter's log.
        EXPECT_NE(std::find(capture.lines.begin(), capture.lines.end(), "GAM (event): Use - App - Launch"),
                  capture.lines.end());
    }
    EXPECT_EQ(base::UserDefaults::standard().integerForKey("LaunchCount", 0), 1);
    {
        AnalyticsCapture capture;
        GAManager::appLaunch();
        auto hits = capture.hits();
        EXPECT_EQ(labelsOf(hits, "Use"), (std::vector<std::string>{"App / Launch", "App / Run"}));
        EXPECT_TRUE(labelsOf(hits, "Install").empty());
        EXPECT_EQ(labelsOf(hits, "Count"), (std::vector<std::string>{"Use / App / Run / 2"}));
    }
    EXPECT_EQ(base::UserDefaults::standard().integerForKey("LaunchCount", 0), 2);
    // A new build on a used machine is an update.
    base::UserDefaults::standard().removeValue("FirstRunVersion-" + GAManager::buildVersion());
    {
        // LaunchCount is still 2 here and just this build's first-run version is gone, so the
        // launch reports an update instead of a new install.
        AnalyticsCapture capture;
        GAManager::appLaunch();
        auto use = labelsOf(capture.hits(), "Use");
        ASSERT_FALSE(use.empty());
        // The install event is queued ahead of the launch and run events, as on the first launch.
        EXPECT_EQ(use[0], "App / Install Update");
    }
    clearLaunchKeys();
}

TEST(StoreReviewPromptControllerTest, AReviewIsRequestedEveryTenthEventAndOnlyOnce) {
    auto& defaults = base::UserDefaults::standard();
    auto& controller = StoreReviewPromptController::shared();
    int requests = 0;
    controller.setReviewRequester([&] { ++requests; });
    // One event short of the threshold: the next event makes the count 10, and with no earlier
    // prompt recorded that is enough to ask.
    defaults.setValue(StoreReviewPromptController::kEventCountKey, 9);
    defaults.removeValue(StoreReviewPromptController::kLastPromptEventKey);
    controller.eventOcurred();
    controller.promptIfEventCountExceeded();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(defaults.integerForKey(StoreReviewPromptController::kLastPromptEventKey, 0), 10);
    // The prompt at 10 was recorded, so asking again at the same count does nothing.
    controller.promptIfEventCountExceeded();
    EXPECT_EQ(requests, 1);
    // Counts 11 to 19 are at most 9 past the recorded 10, so none of them prompts; the event after
    // the loop reaches 20 and does.
    for (int event = 0; event < 9; ++event) {
        controller.eventOcurred();
        controller.promptIfEventCountExceeded();
    }
    EXPECT_EQ(requests, 1);
    controller.eventOcurred();
    controller.promptIfEventCountExceeded();
    EXPECT_EQ(requests, 2);
    // Counts at the integer limit neither overflow nor prompt again.
    defaults.setValue(StoreReviewPromptController::kEventCountKey, std::numeric_limits<std::int64_t>::max());
    // With the last prompt recorded at the same maximum, no events separate it from the count, so
    // no prompt is due.
    defaults.setValue(StoreReviewPromptController::kLastPromptEventKey,
                      std::numeric_limits<std::int64_t>::max());
    controller.eventOcurred();
    controller.promptIfEventCountExceeded();
    EXPECT_EQ(requests, 2);
    // The standard defaults are shared by the whole process, so leftover maximum values would
    // reach later users of these keys.
    defaults.removeValue(StoreReviewPromptController::kEventCountKey);
    defaults.removeValue(StoreReviewPromptController::kLastPromptEventKey);
}

// The folder holds a PNG at the top, one with an upper-case extension in a subfolder, and a text
// file. Both images hold the same bytes, yet each becomes an asset of its own: equal content under
// different names is not merged.
TEST(LibraryImportTest, CopiesImagesAndLeavesTheOriginals) {
    testsupport::ScopedHome home;
    auto source = home.path() / "incoming";
    std::filesystem::create_directories(source / "nested");
    // A tiny valid PNG (1x1).
    const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
                                 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00,
                                 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00,
                                 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // Each stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the import reads it.
    for (auto path : {source / "a.png", source / "nested" / "b.PNG"})
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    std::ofstream(source / "notes.txt") << "not a photo";
    auto library = photos::PhotoLibrary::open((home.path() / "Library").string());
    ASSERT_TRUE(library) << library.error().localizedDescription;
    auto summary = LibraryImport::importFolder(**library, source.string());
    ASSERT_TRUE(summary) << summary.error().localizedDescription;
    EXPECT_EQ(summary->imported, 2u);
    // The text file is counted as skipped and does not make the import as a whole fail.
    EXPECT_EQ(summary->skipped, 1u);
    EXPECT_EQ((*library)->fetchAssets().count(), 2u);
    EXPECT_TRUE(std::filesystem::exists(source / "a.png"));
    EXPECT_TRUE(std::filesystem::exists(source / "nested" / "b.PNG"));
    // A folder that does not exist is an error, not a summary with zero files.
    EXPECT_FALSE(LibraryImport::importFolder(**library, (source / "missing").string()));
}

}  // namespace
