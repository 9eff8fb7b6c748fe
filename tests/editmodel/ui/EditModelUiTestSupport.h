// Set-up shared by the edit-model view tests: a Qt application on the offscreen platform and a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Screen.h"
#include "support/TestSupport.h"

namespace editmodeltest {

inline void ensureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_editmodel_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        base::RunLoop::drain();
    }
    void TearDown() override { base::RunLoop::drain(); }
    void advance(double seconds) { clock.advance(seconds); }

    base::ScopedFakeClock clock;
};

}  // namespace editmodeltest
