// What a completed save does to the open editor: it closes only when the photo being edited holds the
// result, counts the edit as saved after a save to a new item, and otherwise stays open and says why
// (except for the user's cancel and a missing rendered image).
#include <gtest/gtest.h>

#include "editor/core/ZOVEditSaveOutcome.h"

namespace {

using ZOVEditSaveOutcome::Action;

TEST(SaveOutcome, EachCompletionLeadsToOneAction) {
    const base::Error diskFull{"File", 28, "No space left on device"};
    struct Case {
        const char* what;
        std::optional<std::string> identifier;
        std::optional<base::Error> error;
        bool inPlace;
        Action action;
        std::string message;
    };
    const Case cases[] = {
        {"in place, identifier of the photo", "asset-1", std::nullopt, true, Action::Close, ""},
        {"in place, no identifier passed", std::nullopt, std::nullopt, true, Action::Close, ""},
        {"saved as a new item", "asset-9", std::nullopt, false, Action::StayOpenSaved, ""},
        {"new item, no identifier and no error", std::nullopt, std::nullopt, false, Action::StayOpenUnsaved,
         "The image could not be saved."},
        {"write failed", std::nullopt, diskFull, true, Action::StayOpenUnsaved, "No space left on device"},
        {"error without text", std::nullopt, base::Error{"Photos", 5, ""}, true, Action::StayOpenUnsaved,
         "The image could not be saved."},
        {"user cancelled", std::nullopt, base::Error{"Pixqua", 3072, "cancelled"}, true, Action::StayOpenUnsaved,
         ""},
        {"no rendered image", std::nullopt, base::Error{"Get Saved Image", -1, "none"}, false,
         Action::StayOpenUnsaved, ""},
        {"3072 of another domain is shown", std::nullopt, base::Error{"File", 3072, "odd"}, true,
         Action::StayOpenUnsaved, "odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decision = ZOVEditSaveOutcome::decide(c.identifier, c.error, "asset-1", c.inPlace);
        EXPECT_EQ(decision.action, c.action);
        EXPECT_EQ(decision.message, c.message);
    }
}

TEST(SaveOutcome, OneSwipeStartsOneSave) {
    ZOVSwipeSaveGuard guard;
    int saves = 0;
    // The scroll reports past the threshold several times during one drag.
    for (int report = 0; report < 4; ++report)
        if (guard.begin()) ++saves;
    EXPECT_EQ(saves, 1);
    guard.end();
    EXPECT_TRUE(guard.begin());
}

}  // namespace
