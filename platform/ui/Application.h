// ui::Application: owns the Qt application object, runs the event loop and pumps base's main
// queue from it.
#pragma once

#include <memory>

class QApplication;

namespace ui {

class Application {
public:
    // Creates the QApplication (at most one per process) and marks this thread as the main thread.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* shared();
    // Runs the event loop until quit(); returns its exit code.
    int run();
    void quit();

private:
    std::unique_ptr<QApplication> application_;
};

}  // namespace ui
