/*
 * Reports how the application is used as analytics events and keeps the counters and dates behind
 * them in the user defaults. The lifecycle methods are built on trackEvent, which goes through
 * sendEvent to the default tracker; without a tracker the hit is dropped, but the crash log line
 * is still written. appLaunch configures the client and creates the tracker, so it belongs before
 * the other calls. First-run marks and run dates are kept for each build version, while the launch
 * and event counters run on across builds. The ZOVAppConfig methods supply version and product
 * texts.
 */
#include "app/core/GAManager.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "common/UIDeviceHardware.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/services/AnalyticsClient.h"
#include "platform/services/ApplicationLifecycle.h"

namespace {

using namespace GAManagerText;

// A model the table does not know is reported by its raw platform string, so new devices can still
// be told apart.
std::string deviceModelName() {
    return UIDeviceHardware::platformTypeIsUnknown() ? UIDeviceHardware::platform()
                                                     : UIDeviceHardware::platformString();
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The locale of the environment (LC_ALL, LC_MESSAGES, LANG), e.g. "en_US".
std::string environmentLocale() {
    // The first variable that is set and not empty wins. The encoding and modifier are cut off, so
    // "de_DE.UTF-8" gives "de_DE".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string locale = value;
            return locale.substr(0, locale.find_first_of(".@"));
        }
    }
    return "en_US";
}

std::string englishCountryName() {
    icu::Locale current(environmentLocale().c_str());
    icu::UnicodeString name;
    // A locale without a country part, such as "de", has no country to name.
    if (*current.getCountry() == '\0') return "Unknown";
    icu::Locale("", current.getCountry()).getDisplayCountry(icu::Locale("en", "US"), name);
    return toUTF8(name);
}

// The language is the one the application uses, not the one of the environment. Only its language
// part is looked up, so "de_AT" gives "German" without a region.
std::string englishLanguageName() {
    icu::Locale language(base::currentLanguage().c_str());
    icu::UnicodeString name;
    icu::Locale(language.getLanguage()).getDisplayLanguage(icu::Locale("en", "US"), name);
    return toUTF8(name);
}

services::AnalyticsTracker* tracker() {
    return services::AnalyticsClient::shared().defaultTracker();
}

void sendEvent(const std::string& category, const std::string& action, const std::string& label,
               std::optional<std::int64_t> value) {
    if (auto* defaultTracker = tracker())
        defaultTracker->send(services::AnalyticsTracker::eventHit(category, action, label, value));
}

// The build version is part of this key and the two below, so every new build starts with no
// first-run mark and no run dates.
std::string firstRunKey() {
    return "FirstRunVersion-" + GAManager::buildVersion();
}
std::string firstRunDateKey() {
    return "FirstRunDate-" + GAManager::buildVersion();
}
std::string lastRunDateKey() {
    return "LastRunDate-" + GAManager::buildVersion();
}

}  // namespace

// A missing, non-text or empty bundle entry falls back to the configured version, since an empty
// one would make the keys above the same for different builds.
std::string GAManager::buildVersion() {
    base::Value version = base::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion");
    if (const std::string* text = version.string(); text && !text->empty()) return *text;
    return ZOVAppConfig::bundleVersion();
}

std::string GAManager::trackingIdentifier() {
    return base::UserDefaults::standard().stringForKey(kTrackingIdentifierKey, kDefaultTrackingIdentifier);
}

void GAManager::appLaunch() {
    auto& client = services::AnalyticsClient::shared();
    client.setTrackUncaughtExceptions(false);
    client.setDispatchInterval(kDispatchInterval);
    client.setDryRun(false);
    client.setOptOut(false);
    client.trackerWithTrackingId(trackingIdentifier());

    // Guards against adding the observers again when appLaunch is called more than once, which
    // would dispatch several times for one notification.
    static bool registered = false;
    if (!registered) {
        registered = true;
        auto& center = base::NotificationCenter::defaultCenter();
        for (const char* name : {services::kApplicationWillResignActiveNotification,
                                 services::kApplicationWillTerminateNotification,
                                 services::kApplicationDidEnterBackgroundNotification})
            center.addObserver(name, [](const base::Notification&) { dispatchGA(); });
    }

    auto& defaults = base::UserDefaults::standard();
    // The count is read before it is raised, so 0 means the application has never been launched
    // with these defaults. If the count is 40 and the current build has no first-run mark, the
    // launch is reported as an update.
    std::int64_t launches = defaults.integerForKey("LaunchCount", 0);
    defaults.setValue("LaunchCount", launches + 1);
    if (!defaults.boolForKey(firstRunKey(), false)) {
        defaults.setValue(firstRunKey(), true);
        trackEvent(kCategoryUse, kActionApp, launches == 0 ? kLabelInstallNew : kLabelInstallUpdate);
        trackEvent(kCategoryInstall, englishCountryName(), englishLanguageName());
        trackEvent(kCategoryInstall, deviceModelName(), UIDeviceHardware::systemVersion());
    }
    trackEvent(kCategoryUse, kActionApp, kLabelLaunch);
    trackRun();
}

void GAManager::appEnter() {
    trackEvent(kCategoryUse, kActionApp, kLabelEnter);
    trackRun();
}

void GAManager::appExit() {
    trackEvent(kCategoryUse, kActionApp, kLabelExit);
}

void GAManager::appTerminate() {
    trackEvent(kCategoryUse, kActionApp, kLabelTerminate);
}

// Runs on launch and on each enter. It sends the run event and its sampled count, then the pulse
// events that describe the time since earlier runs, the local time and the device.
void GAManager::trackRun() {
    trackEvent(kCategoryUse, kActionApp, kLabelRun);
    trackEventCount(kCategoryUse, kActionApp, kLabelRun);
    auto& defaults = base::UserDefaults::standard();
    base::Date now = base::Date::now();
    base::Value firstValue = defaults.value(firstRunDateKey());
    base::Date firstRun = firstValue.date() ? *firstValue.date() : now;
    if (!firstValue.date()) defaults.setValue(firstRunDateKey(), now);
    // The previous date must be read before it is overwritten, or the time since the last run
    // would be zero each time. On a build's first run both dates fall back to now, and both
    // differences read "None".
    base::Value lastValue = defaults.value(lastRunDateKey());
    base::Date lastRun = lastValue.date() ? *lastValue.date() : now;
    defaults.setValue(lastRunDateKey(), now);
    defaults.synchronize();

    // The C time functions count from the Unix epoch, so the date is converted before the local
    // hour and zone are taken from it.
    std::time_t seconds = static_cast<std::time_t>(now.unixTime());
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char zone[16] = {};
    std::strftime(zone, sizeof zone, "%Z", &local);
    trackEvent(kCategoryPulse, "Time Since First Run", dateDiff(firstRun, now));
    trackEvent(kCategoryPulse, "Time Since Last Run", dateDiff(lastRun, now));
    trackEvent(kCategoryPulse, "Local Time Zone", zone);
    trackEvent(kCategoryPulse, "Local Time Hour", base::format("%02d:00", local.tm_hour));
    trackEvent(kCategoryPulse, "Device Name", deviceModelName());
    trackEvent(kCategoryPulse, "Device iOS Version", UIDeviceHardware::systemVersion());
}

// The difference is negative for a past date, and a future date or less than one second gives
// "None". The unit is chosen first and the value rounded afterwards: 90 seconds ago is 1.5 minutes
// and gives "2 m", while 59.7 seconds gives "60 s". Months count as 30 days and years as 365.
std::string GAManager::dateDiff(base::Date date, base::Date now) {
    double a = date.secondsSinceReferenceDate - now.secondsSinceReferenceDate;
    auto bucket = [](double value, const char* unit) {
        return std::to_string(static_cast<long long>(std::round(value))) + " " + unit;
    };
    if (a > -1) return "None";
    if (a > -60) return bucket(-a, "s");
    if (a > -3600) return bucket(-a / 60, "m");
    if (a > -86400) return bucket(-a / 3600, "h");
    if (a > -2592000) return bucket(-a / 86400, "d");
    if (a > -31536000) return bucket(-a / 86400 / 30, "M");
    return bucket(-a / 86400 / 365, "Y");
}

// Thins out the counts as they grow: 1 to 9 all pass, then 10, 20 up to 90, then 100, 200 and so
// on up to 90000. For 40 the step is 10 and the remainder 0, so it passes; 45 leaves 5 and does
// not. 95 lies between two ranges and fails, as do 0 and everything above 90000.
bool GAManager::isSampledCount(std::int64_t n) {
    for (std::int64_t step = 1; step <= 10000; step *= 10)
        if (n >= step && n <= 9 * step) return n % step == 0;
    return false;
}

void GAManager::trackEventCount(const std::string& category, const std::string& action,
                                const std::string& label) {
    // The counter's key is made of the three texts, so changing one of them starts a new count
    // from 1.
    std::string key = "GAMEventCount / " + category + " / " + action + " / " + label;
    auto& defaults = base::UserDefaults::standard();
    std::int64_t n = defaults.integerForKey(key, 0) + 1;
    defaults.setValue(key, n);
    // Only sampled counts are sent, but each count is stored and written to the crash log.
    if (isSampledCount(n))
        sendEvent(kCategoryCount, category + " / " + action + " / " + label, std::to_string(n), n);
    base::crashLog("GAM (event): " + category + " - " + action + " - " + label + " - " + std::to_string(n));
}

void GAManager::trackEventWithCustomCount(std::int64_t count, const std::string& category,
                                          const std::string& action, const std::string& label) {
    // Finds the power of ten that leaves one leading digit, then cuts off the rest: 257 gives step
    // 100 and is sent as 200. The comparison is strict, so 100 stops at step 10 and still gives
    // 100. Counts up to 10 stay as they are.
    std::int64_t step = 1;
    while (count > step * 10) step *= 10;
    std::int64_t rounded = step > 0 ? count / step * step : count;
    sendEvent(category, action + " / " + label, std::to_string(rounded), rounded);
    base::crashLog("GAM (event): " + category + " - " + action + " - " + label + " - " +
                   std::to_string(rounded));
}

// No name means nothing is sent or logged; an empty text still counts as a name.
void GAManager::trackScreen(const std::optional<std::string>& name) {
    if (!name) return;
    if (auto* defaultTracker = tracker()) {
        defaultTracker->setScreenName(*name);
        defaultTracker->send(defaultTracker->screenViewHit());
    }
    base::crashLog("GAM (screen): " + *name);
}

void GAManager::trackEvent(const std::string& category, const std::string& action, const std::string& label) {
    sendEvent(category, action, label, std::nullopt);
    base::crashLog("GAM (event): " + category + " - " + action + " - " + label);
}

// Also called by the observers that appLaunch adds, so waiting hits are handed over when the
// application loses focus, enters the background or ends.
void GAManager::dispatchGA() {
    base::crashLog("GAM (dispatchGA)");
    services::AnalyticsClient::shared().dispatch();
}

std::string GAManager::pickerModeName(int mode) {
    static const char* const names[] = {
        "Invalid",
        "None",
        "Adjustments",
        "Adjustments - Shadows",
        "Adjustments - Highlights",
        "Adjustments - Brilvane",
        "Adjustments - Exposure",
        "Adjustments - Fill Light",
        "Adjustments - Contrast",
        "Adjustments - Tone EQ",
        "Adjustments - White Balance",
        "Adjustments - Saturation",
        "Adjustments - Vibrance",
        "Adjustments - Color EQ",
        "Adjustments - Split Toning",
        "Adjustments - Sharpness",
        "Adjustments - Clarity",
        nullptr,  // 16: dehaze has no name of its own
        "Adjustments - Softness",
        "Adjustments - Denoise",
        "Adjustments - Skin Tune",
        "Vignette",
        "Focus",
        "Geometry",
        "Effects",
        "Frames",
        "Stickers",
        "Filter Splash",
    };
    // The table starts at mode -1, hence the shift by one: mode 0 reads place 1, "None", and mode
    // 26 reads the last place, "Filter Splash". The null place has to be caught too, because a
    // std::string cannot be made from a null pointer.
    if (mode < -1 || mode > 26 || !names[mode + 1]) return "Unkown";
    return names[mode + 1];
}

std::string ZOVAppConfig::releaseVersion() {
    base::Value version = base::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
    if (const std::string* text = version.string()) return *text;
    return bundleVersion();
}

std::string ZOVAppConfig::productNameLocalized() {
    return base::localized(productName());
}

// The build number is printed as it stands in the bundle, without the fallback that buildVersion
// applies.
void ZOVAppConfig::logAppInfo() {
    auto info = [](const char* key) {
        return base::Bundle::main().objectForInfoDictionaryKey(key).toString();
    };
    base::log("Product name: " + productName());
    base::log("Localized product name: " + productNameLocalized());
    base::log("Bundle display Name: " + info("CFBundleDisplayName"));
    base::log("Release version number: " + releaseVersion());
    base::log("Build version number: " + info("CFBundleVersion"));
}
