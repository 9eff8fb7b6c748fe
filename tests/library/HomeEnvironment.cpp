// Gives the library tests a private home (catalog, user defaults) for the whole run.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class HomeEnvironment : public testing::Environment {
public:
    void SetUp() override { home_ = std::make_unique<testsupport::ScopedHome>(); }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<testsupport::ScopedHome> home_;
};

[[maybe_unused]] testing::Environment* const kHome = testing::AddGlobalTestEnvironment(new HomeEnvironment);

}  // namespace
