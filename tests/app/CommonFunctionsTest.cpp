/*
 * Checks the e-mail rule, the look-up from country name to code with the table behind it, and the
 * network status call. The first two run through lists of inputs and expected answers. The table
 * gets checks of its own, because a repeated name would silently hide an entry from the look-up.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/core/CommonFunctions.h"
#include "app/core/CountryTable.h"

// The whole text must match, so a space at either end fails. The part after the last dot needs at
// least two letters and nothing else. Something must stand before that dot: "name@.com" has
// nothing there and fails, while "name@..com" has "." and passes.
TEST(CommonFunctions, EmailRule) {
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {
        {"jane.doe@example.com", true},
        {"j_d%x+tag-1@mail.example.co.uk", true},
        {"a@b.cd", true},
        {"name@example.info", true},
        {"name@example.museum", true},  // long top-level domains are real
        {"name@example.photography", true},
        {"name@sub-1.example.technology", true},
        {"name@example.c", false},  // one letter
        {"name@example.c0m", false},
        {"name@example.", false},
        {"name@.com", false},
        {"name@..com", true},  // the domain's own characters include "."
        {"name@com", false},
        {"@example.com", false},
        {"name@", false},
        {"na me@example.com", false},
        {" name@example.com", false},
        {"name@example.com ", false},
        {"name@@example.com", false},
        {"na@me@example.com", false},
        {"nämé@example.com", false},
        {"name@exämple.com", false},
        {"name@example_host.com", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CommonFunctions::isValidateEmail(c.address), c.valid) << c.address;
    // A missing address is invalid, just like an empty one.
    EXPECT_FALSE(CommonFunctions::isValidateEmail(std::nullopt));
}

// Guards against a matcher that backtracks. The long run of dots offers many places to split the
// domain, and the final "!" makes every one of them fail.
TEST(CommonFunctions, EmailRuleIsLinearOnLongInput) {
    std::string local(200000, 'a');
    EXPECT_TRUE(CommonFunctions::isValidateEmail(local + "@" + std::string(200000, 'b') + ".org"));
    EXPECT_FALSE(CommonFunctions::isValidateEmail(local + "@" + std::string(200000, '.') + "!"));
}

// "US" is also the answer for any name not found, so those rows cover both a match and a miss.
// Names must match exactly: "germany" and " Germany" miss, and so does "Deutschland", although
// "Germany (Deutschland)" is found.
TEST(CommonFunctions, CountryCodeLookUp) {
    struct Case {
        const char* name;
        const char* code;
    } cases[] = {
        {"Germany", "DE"},
        {"Allemagne", "DE"},
        {"Germany (Deutschland)", "DE"},
        {"Deutschland", "US"},
        {"germany", "US"},
        {"Dominica", "DM"},
        {"Dominikanische Republik", "DO"},
        {"", "US"},
        {"Afghanistan", "AF"},
        {"Îles d’Åland", "AX"},
        {"Austria (Österreich)", "AT"},
        {"Czech (Tschechien)", "CZ"},
        {"Egypt (Ägypten)", "EG"},
        {"Hungary (Ungarn)", "HU"},
        {"Großbritannien", "GB"},
        {"Vereinigte Staaten von Amerika", "US"},
        {"États-Unis", "US"},
        {"Korea, Republic of", "KR"},
        {"Korea, Republik", "KR"},
        {"Corée, République de", "KR"},
        {"Taïwan, Province de Chine", "TW"},
        {"Taiwan, Chinesische Provinz", "TW"},
        {"Viet Nam", "VN"},
        {"Venezuela, Bolivarian Republic of", "VE"},
        {"Virgin Islands, British", "VG"},
        {"Netherlands Antilles", "AN"},
        {"Saint Barthélemy", "BL"},
        {"Zimbabwe", "ZW"},
        {" Germany", "US"},
    };
    for (const auto& c : cases) EXPECT_EQ(CommonFunctions::getCountryCode(c.name), c.code) << c.name;
}

TEST(CommonFunctions, CountryTableEdition) {
    auto table = countryTable();
    // ASSERT, because the lines below read the first, second and last entries.
    ASSERT_EQ(table.size(), 246u);
    EXPECT_STREQ(table.front().code, "AF");
    EXPECT_STREQ(table[1].code, "AX");
    EXPECT_STREQ(table.back().code, "ZW");
    std::set<std::string> codes, names;
    std::size_t nameCount = 0;
    for (const CountryEntry& entry : table) {
        EXPECT_EQ(std::string(entry.code).size(), 2u);
        codes.insert(entry.code);
        // An entry needs its first name; the other places may be null and are skipped.
        ASSERT_NE(entry.names[0], nullptr) << entry.code;
        for (const char* name : entry.names) {
            if (!name) continue;
            ++nameCount;
            names.insert(name);
        }
    }
    // As many different codes as entries, so no code occurs twice.
    EXPECT_EQ(codes.size(), 246u);
    EXPECT_EQ(names.size(), nameCount) << "a name held by two entries would make the later one unreachable";
    // Pins which territories the table holds; exchanging one for another would leave the count of
    // 246 unchanged.
    for (const char* present : {"AN", "BL", "MF"}) EXPECT_TRUE(codes.count(present)) << present;
    for (const char* later : {"SS", "CW", "SX", "BQ"}) EXPECT_FALSE(codes.count(later)) << later;
}

// Asks the machine's real network, so only the range and the agreement of the two calls can be
// fixed: 0 means not enabled, 1 and 2 mean enabled.
TEST(CommonFunctions, NetworkProbeAgreesWithItself) {
    int status = CommonFunctions::checkNetWork();
    EXPECT_GE(status, 0);
    EXPECT_LE(status, 2);
    EXPECT_EQ(CommonFunctions::networkEnabled(), CommonFunctions::checkNetWork() != 0);
}
