// The filter manager's chain: which stages run for which documents, and in what order.
#include "PipelineTestSupport.h"

using namespace pipelinetest;

TEST(FilterChainTest, DefaultDocumentRunsOnlyTheTuneStageAndKeepsThePicture) {
    auto manager = ZOVFilterManager::create();
    const imaging::Image photo = testPhoto();
    manager->setInputImage(photo);
    const imaging::Image output = manager->outputImage();
    ASSERT_TRUE(output);
    EXPECT_EQ(output.extent(), photo.extent());
    EXPECT_TRUE(manager->lastAppliedStages().empty());
    EXPECT_LE(maximumDifference(render(*manager, output), render(*manager, photo)), 1);
}
