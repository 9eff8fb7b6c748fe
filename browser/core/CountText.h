// Fills a count into a text that holds integer placeholders ("%d Items Selected", "OK (%d/%d)"). The
// text may come from a translation table or an interface file, so it is never handed to printf as a
// format: integer conversions (%d, %ld, %lu, %zd, %zu, %u, %i, %@) take the next value in turn, "%%"
// becomes "%", and anything else stays as it stands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

std::string fillIntegerPlaceholders(std::string_view text, std::initializer_list<std::int64_t> values);
