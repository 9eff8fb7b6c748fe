/*
 * Converts between base::Value and JSON text. Writing goes through a recursive copy into an
 * nlohmann tree, which is then dumped. Reading skips that tree: the parser's events drive a
 * ValueBuilder, which keeps the open containers on a stack and hangs each finished value in its
 * parent. Both directions report failure as an empty optional and limit the nesting.
 */
#include "platform/net/Json.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace net::json {

namespace {

using nlohmann::json;

std::optional<json> toJson(const base::Value& value, std::size_t depth) {
    // The top value has depth 0, so an element inside 64 nested arrays is at depth 64 and passes;
    // one array further it is refused.
    if (depth > kMaximumDepth) return std::nullopt;
    switch (value.type()) {
        case base::Value::Type::Null:
            return json(nullptr);
        case base::Value::Type::Bool:
            return json(value.toBool());
        case base::Value::Type::Integer:
            return json(value.toInt());
        case base::Value::Type::Float:
        case base::Value::Type::Double: {
            double number = value.toDouble();
            // JSON has no infinity or NaN, and nlohmann would write them as null, so the
            // conversion fails instead.
            if (!std::isfinite(number)) return std::nullopt;
            return json(number);
        }
        case base::Value::Type::String:
            return json(*value.string());
        case base::Value::Type::Array: {
            json array = json::array();
            for (const auto& element : *value.arrayValue()) {
                auto converted = toJson(element, depth + 1);
                // One element that cannot be converted fails the whole value; nothing is left out
                // silently.
                if (!converted) return std::nullopt;
                array.push_back(std::move(*converted));
            }
            return array;
        }
        case base::Value::Type::Dictionary: {
            json object = json::object();
            for (const auto& [key, element] : *value.dictionaryValue()) {
                auto converted = toJson(element, depth + 1);
                if (!converted) return std::nullopt;
                object[key] = std::move(*converted);
            }
            return object;
        }
        default:
            return std::nullopt;  // data and dates have no JSON form
    }
}

// Builds base::Values straight from the parser's events, so that depth is checked before nesting.
class ValueBuilder : public nlohmann::json_sax<json> {
public:
    explicit ValueBuilder(std::size_t maximumDepth) : maximumDepth_(maximumDepth) {}

    bool null() override { return add(base::Value()); }
    bool boolean(bool value) override { return add(base::Value(value)); }
    bool number_integer(number_integer_t value) override { return add(base::Value(std::int64_t(value))); }
    bool number_unsigned(number_unsigned_t value) override {
        // 9223372036854775807 is the largest number that stays an integer. From
        // 9223372036854775808 on, values become doubles and may lose their low digits.
        if (value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return add(base::Value(static_cast<std::int64_t>(value)));
        return add(base::Value(static_cast<double>(value)));
    }
    bool number_float(number_float_t value, const string_t&) override { return add(base::Value(value)); }
    bool string(string_t& value) override { return add(base::Value(std::move(value))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(base::Value(base::Dictionary())); }
    bool key(string_t& key) override {
        // The key waits here for the value that follows it. A repeated key overwrites the earlier
        // value, so the last one wins.
        key_ = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(base::Value(base::Array())); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    std::optional<base::Value> result;

private:
    // A container still being filled. Its key is saved because the keys inside it overwrite key_.
    struct Level {
        base::Value value;
        std::string key;  // where the level goes in its parent object
    };
    bool add(base::Value value) {
        // With no container open, the value is the top-level one. Otherwise it joins the innermost
        // container, under key_ if that is an object; the parser reports a key before each value
        // there.
        if (levels_.empty()) {
            result = std::move(value);
            return true;
        }
        base::Value& parent = levels_.back().value;
        if (auto* array = parent.arrayValue())
            array->push_back(std::move(value));
        else
            (*parent.dictionaryValue())[key_] = std::move(value);
        return true;
    }
    bool open(base::Value container) {
        // With a maximum of 64, the 65th open bracket is refused; returning false stops the parser
        // there.
        if (levels_.size() >= maximumDepth_) return false;
        levels_.push_back({std::move(container), key_});
        return true;
    }
    bool close() {
        // The level leaves the stack before add runs, so that add sees the parent. For
        // {"a":{"b":1}}, opening the inner object saves "a", the key "b" replaces it and takes the
        // 1, and closing restores "a" to file the inner object under it.
        Level level = std::move(levels_.back());
        levels_.pop_back();
        key_ = std::move(level.key);
        return add(std::move(level.value));
    }

    std::size_t maximumDepth_;
    std::vector<Level> levels_;
    std::string key_;
};

}  // namespace

std::optional<std::string> serialize(const base::Value& value, bool pretty) {
    auto converted = toJson(value, 0);
    if (!converted) return std::nullopt;
    try {
        // An indent of -1 gives compact text on one line; 2 puts elements on their own lines,
        // indented by two spaces a level.
        return converted->dump(pretty ? 2 : -1);
    } catch (const json::exception&) {
        return std::nullopt;  // a string that is not UTF-8
    }
}

std::optional<base::Value> parse(std::string_view text, std::size_t maximumDepth) {
    ValueBuilder builder(maximumDepth);
    bool parsed = false;
    try {
        // Text left after the first value makes the parser fail, as does a builder method that
        // returns false, so depth and syntax errors end alike.
        parsed = json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    if (!parsed) return std::nullopt;
    return std::move(builder.result);
}

}  // namespace net::json
