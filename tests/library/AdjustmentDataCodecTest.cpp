// The adjustment-data codec: round trips, the container's size and checks, the password setting.
#include "library/core/AdjustmentDataCodec.h"
#include "platform/base/PasswordContainer.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"

#include <gtest/gtest.h>

using namespace PixquaAdjustments;

namespace {

// The sample mixes float, double, integer, boolean, string, empty data, an array and nested
// dictionaries, so a round trip that loses or changes one of these kinds has something to show it
// on.
base::Dictionary sampleSettings() {
    return base::Dictionary{
        {"Tune",
         base::Value::dictionary({{"Exposure", base::Value(0.5f)},
                                  {"Lighting", base::Value::dictionary({{"Shadows", base::Value(0.25f)}})}})},
        {"Effect", base::Value::dictionary({{"Name", base::Value("Noir")}, {"Amount", base::Value(0.75)}})},
        {"Focus", base::Value::dictionary({{"Mode", base::Value(2)},
                                           {"Position", base::Value("[0.5 0.5]")},
                                           {"MaskImage", base::Value(base::Data{})}})},
        {"Geometry", base::Value::dictionary({{"Mirror", base::Value(true)}})},
        {"Stickers", base::Value::dictionary(
                         {{"StickerDefinitions",
                           base::Value::array({base::Value::dictionary({{"Name", base::Value("Star")}})})}})},
    };
}

// Writes a container around any property list with the password in force.
AdjustmentData recordAround(const base::Value& plist) {
    // The encoder takes a dictionary or nothing, so a record holding an array or a string at its
    // top has to be built by hand: property list, then encryption, then the record around it.
    auto bytes = base::PropertyList::write(plist);
    EXPECT_TRUE(bytes);
    // The password is read at each call, so a PasswordSetting alive in the caller decides what the
    // container is written under.
    std::string password = base::UserDefaults::standard().stringForKey(kPasswordDefaultsKey);
    auto container = base::PasswordContainer::encrypt(*bytes, password);
    EXPECT_TRUE(container);
    // Identifier and version are the pair the codec accepts; with another pair the record would be
    // refused for its format and its contents would never be judged.
    return AdjustmentData{"com.vund.pixqua", "1.0.0", *container};
}

// Holds a password in the standard defaults for one scope. The destructor removes the key and does
// not put an earlier value back, so two of these must not overlap.
class PasswordSetting {
public:
    explicit PasswordSetting(const std::string& password) {
        base::UserDefaults::standard().setValue(kPasswordDefaultsKey, base::Value(password));
    }
    ~PasswordSetting() { base::UserDefaults::standard().removeValue(kPasswordDefaultsKey); }
};

}  // namespace

TEST(AdjustmentDataCodec, SettingsRoundTripKeepingTheirKinds) {
    AdjustmentData record = adjustmentDataFromPixquaAdjustmentsDictionary(sampleSettings());
    EXPECT_EQ(record.formatIdentifier, "com.vund.pixqua");
    EXPECT_EQ(record.formatVersion, "1.0.0");
    EXPECT_TRUE(isPixquaAdjustmentData(record));
    auto decoded = pixquaAdjustmentsDictionary(record);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(base::Value(*decoded), base::Value(sampleSettings()));
    // 0.5 and 0.75 are exact both as float and as double, so their values can't tell which kind
    // came back; each kind is asked for directly.
    EXPECT_TRUE((*decoded)["Tune"]["Exposure"].isFloat());
    EXPECT_TRUE((*decoded)["Effect"]["Amount"].isDouble());
    EXPECT_TRUE((*decoded)["Geometry"]["Mirror"].isBool());

    // Fresh random salts and IV each time.
    AdjustmentData again = adjustmentDataFromPixquaAdjustmentsDictionary(sampleSettings());
    EXPECT_NE(again.data, record.data);
    EXPECT_EQ(pixquaAdjustmentsDictionary(again), decoded);
}

TEST(AdjustmentDataCodec, EmptyDictionaryAndNoSettings) {
    AdjustmentData empty = adjustmentDataFromPixquaAdjustmentsDictionary(base::Dictionary{});
    // The size can be fixed to a number although the bytes differ at each call: the random salts
    // and IV change the contents, not the length.
    ASSERT_EQ(empty.data.size(), 114u);
    EXPECT_EQ(empty.data[0], 3);
    EXPECT_EQ(empty.data[1], 1);
    auto decoded = pixquaAdjustmentsDictionary(empty);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->empty());

    // No settings and empty settings are kept apart: here the record has the right format but no
    // bytes and decodes to nothing, while the empty dictionary above decodes to an empty
    // dictionary.
    AdjustmentData none = adjustmentDataFromPixquaAdjustmentsDictionary(std::nullopt);
    EXPECT_TRUE(none.data.empty());
    EXPECT_TRUE(isPixquaAdjustmentData(none));
    EXPECT_FALSE(pixquaAdjustmentsDictionary(none));
}

TEST(AdjustmentDataCodec, AnyChangedByteOrTruncationGivesNothing) {
    AdjustmentData record = adjustmentDataFromPixquaAdjustmentsDictionary(base::Dictionary{});
    for (std::size_t index = 0; index < record.data.size(); ++index) {
        AdjustmentData damaged = record;
        // Flipping the lowest bit always changes the byte, as 3 becomes 2 and 1 becomes 0. Each
        // round starts from a fresh copy, so exactly one byte is wrong.
        damaged.data[index] ^= 0x01;
        EXPECT_FALSE(pixquaAdjustmentsDictionary(damaged)) << "byte " << index;
    }
    for (std::size_t size :
         {std::size_t(0) + 1, std::size_t(33), std::size_t(65), std::size_t(98), std::size_t(113)}) {
        AdjustmentData truncated = record;
        truncated.data.resize(size);
        EXPECT_FALSE(pixquaAdjustmentsDictionary(truncated)) << size << " bytes";
    }
    AdjustmentData longer = record;
    longer.data.push_back(0);
    EXPECT_FALSE(pixquaAdjustmentsDictionary(longer));
}

TEST(AdjustmentDataCodec, OtherFormatsAndVersionsGiveNothing) {
    AdjustmentData record = adjustmentDataFromPixquaAdjustmentsDictionary(sampleSettings());
    // The data stay valid throughout, so only the identifier or the version can cause the refusal.
    // The last pair differs from the accepted one by a capital letter alone, so the comparison
    // must be exact.
    for (auto [identifier, version] :
         {std::pair{"com.vund.pixqua", "1.0"}, std::pair{"com.vund.pixqua", "1.0.1"},
          std::pair{"Pixqua(RemoveVideo)", "1.0"}, std::pair{"com.vund.Pixqua", "1.0.0"}}) {
        AdjustmentData other = record;
        other.formatIdentifier = identifier;
        other.formatVersion = version;
        EXPECT_FALSE(isPixquaAdjustmentData(other));
        EXPECT_FALSE(pixquaAdjustmentsDictionary(other)) << identifier << " " << version;
    }
}

TEST(AdjustmentDataCodec, DecodedValuesMustBeDictionariesOfDictionaries) {
    PasswordSetting password("A test password of 32 characters");
    // The last case puts one good entry beside a bad one: a single value that is not a dictionary
    // refuses the whole record, not just its own entry.
    for (const base::Value& plist :
         {base::Value::array({base::Value(1)}), base::Value("Tune"),
          base::Value::dictionary({{"Tune", base::Value(1)}}),
          base::Value::dictionary({{"Tune", base::Value::dictionary()}, {"Effect", base::Value("Noir")}})})
        EXPECT_FALSE(pixquaAdjustmentsDictionary(recordAround(plist))) << plist.description();
    // The same hand-made container with an allowed shape decodes, which shows that the refusals
    // above come from the shape and not from the way recordAround builds the record.
    EXPECT_TRUE(pixquaAdjustmentsDictionary(
        recordAround(base::Value::dictionary({{"Tune", base::Value::dictionary()}}))));
}

TEST(AdjustmentDataCodec, ThePasswordIsASettingAndDataReadsOnlyUnderItsOwn) {
    AdjustmentData underDefault = adjustmentDataFromPixquaAdjustmentsDictionary(sampleSettings());
    AdjustmentData underOther;
    {
        PasswordSetting password("Another password, also 32 chars.");
        underOther = adjustmentDataFromPixquaAdjustmentsDictionary(sampleSettings());
        EXPECT_TRUE(pixquaAdjustmentsDictionary(underOther));
        EXPECT_FALSE(pixquaAdjustmentsDictionary(underDefault));
    }
    // The scope's end has removed the other password, so the two records change places: the one
    // that was readable inside is refused, and the default one reads again.
    EXPECT_FALSE(pixquaAdjustmentsDictionary(underOther));
    EXPECT_TRUE(pixquaAdjustmentsDictionary(underDefault));
}
