/*
 * Collects timestamps against a start time taken at construction, in two parallel vectors where
 * one index describes one event, and logs them as offsets.
 */
#include "app/core/TimeLogger.h"

#include "platform/base/Clock.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"

TimeLogger::TimeLogger() {
    start();
}

TimeLogger::TimeLogger(std::string name) : TimeLogger() {
    name_ = std::move(name);
}

TimeLogger::~TimeLogger() {
    // The closing unnamed event is stamped first, so a table printed from here ends with the
    // object's whole lifetime.
    addEventWithName({});
    if (!printed_) print();
}

void TimeLogger::start() {
    startTime_ = base::Clock::current().now();
}

void TimeLogger::addEventWithName(std::string name) {
    eventNames_.push_back(std::move(name));
    eventTimes_.push_back(base::Clock::current().now());
}

void TimeLogger::print() {
    // Guarantees at least one line, giving the time elapsed so far.
    if (eventNames_.empty()) addEventWithName({});
    // With a start of 5.0 and events at 5.2 and 5.5, the lines show 0.200 (+0.200) and 0.500
    // (+0.300).
    double previous = startTime_;
    for (std::size_t i = 0; i < eventNames_.size(); ++i) {
        double time = eventTimes_[i];
        if (!eventNames_[i].empty()) {
            base::logf("%s - %s: %.3f (+%.3f)", name_.c_str(), eventNames_[i].c_str(), time - startTime_,
                       time - previous);
        } else {
            base::logf("%s - %.3f (+%.3f)", name_.c_str(), time - startTime_, time - previous);
        }
        previous = time;
    }
    if (eventNames_.size() > 1) base::log("---");
    printed_ = true;
}
