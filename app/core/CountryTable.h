// The country table: ISO 3166-1 alpha-2 codes (the 246-entry edition) with English, German and
// French names, in the standard's order of English names.
#pragma once

#include <array>
#include <span>

struct CountryEntry {
    const char* code;
    // Distinct names, English first; unused places are null.
    std::array<const char*, 3> names;
};

std::span<const CountryEntry> countryTable();
