// TimeLogger: timestamps named events and writes a timing table to the device log. Belongs to one
// thread.
#pragma once

#include <string>
#include <vector>

class TimeLogger {
public:
    TimeLogger();
    explicit TimeLogger(std::string name);
    // Adds an event with an empty name and prints the table unless it was printed already.
    ~TimeLogger();
    TimeLogger(const TimeLogger&) = delete;
    TimeLogger& operator=(const TimeLogger&) = delete;

    void start();
    void addEventWithName(std::string name);
    // One line per event, "name - event: since start (+since previous)", then "---" after more than
    // one event.
    void print();

    const std::string& name() const { return name_; }
    double startTime() const { return startTime_; }
    const std::vector<std::string>& eventNames() const { return eventNames_; }
    const std::vector<double>& eventTimes() const { return eventTimes_; }
    bool printed() const { return printed_; }

private:
    std::string name_;
    double startTime_ = 0;
    std::vector<std::string> eventNames_;
    std::vector<double> eventTimes_;
    bool printed_ = false;
};
