// services::StoreReview: the review request. On the desktop it opens the project's page (the setting
// "StoreReview.ProjectPage") outside the application, with an argument vector, never a shell.
#pragma once

#include <string>

namespace services {

class StoreReview {
public:
    static constexpr const char* kProjectPageKey = "StoreReview.ProjectPage";
    static constexpr const char* kDefaultProjectPage = "https://pixqua.example.org/";
    static std::string projectPage();
    // Opens the project page; false when it is not an http(s) address or could not be opened.
    static bool requestReview();
};

}  // namespace services
