// services::StoreReview: the review request. On the desktop it opens the project's review page (the
// setting "StoreReview.ProjectPage") outside the application, with an argument vector, never a shell.
// No page is set by default: a deployment without one never asks for a review.
#pragma once

#include <string>

namespace services {

class StoreReview {
public:
    static constexpr const char* kProjectPageKey = "StoreReview.ProjectPage";
    static constexpr const char* kDefaultProjectPage = "";
    static std::string projectPage();
    // True when a review page is set (an http or https address).
    static bool isAvailable();
    // Opens the project page; false when it is not an http(s) address or could not be opened.
    static bool requestReview();
};

}  // namespace services
