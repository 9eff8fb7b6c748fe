/*
 * Conversions, look-ups, equality and text rendering for a value held as one alternative of a
 * variant. The typed reads go by type(), the variant's index, and convert what they can; null,
 * data, dates and containers give the caller's fallback. Failed look-ups return a reference to one
 * shared null, so reads can be chained without checks, whereas the non-const operator[] builds
 * dictionaries as it goes. Equality reuses the numeric conversions, and description() walks nested
 * containers recursively into a single stream.
 */
#include "platform/base/Value.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace base {

Date Date::now() {
    using namespace std::chrono;
    // system_clock counts from 1970, so the figure goes through fromUnixTime(): Unix time
    // 978307201 becomes 1 second after the reference date.
    double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    return fromUnixTime(unix);
}

const Value& nullValue() {
    // A function-local static is built once, even when threads race to the first call, and lives
    // until the program exits, so callers may keep the reference.
    static const Value null;
    return null;
}

bool Value::isNumber() const {
    switch (type()) {
        case Type::Bool:
        case Type::Integer:
        case Type::Float:
        case Type::Double:
            return true;
        default:
            return false;
    }
}

bool Value::toBool(bool fallback) const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(storage_);
        case Type::Integer: return std::get<std::int64_t>(storage_) != 0;
        case Type::Float: return std::get<float>(storage_) != 0;
        case Type::Double: return std::get<double>(storage_) != 0;
        case Type::String: {
            const auto& text = std::get<std::string>(storage_);
            if (text == "YES" || text == "yes" || text == "true" || text == "TRUE") return true;
            if (text == "NO" || text == "no" || text == "false" || text == "FALSE") return false;
            // Other text is read as a leading integer: "12abc" is true, "0" and "maybe" are false.
            // The fallback is not used for strings, even unreadable ones.
            return std::atoll(text.c_str()) != 0;
        }
        default: return fallback;
    }
}

std::int64_t Value::toInt(std::int64_t fallback) const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(storage_) ? 1 : 0;
        case Type::Integer: return std::get<std::int64_t>(storage_);
        case Type::Float:
        case Type::Double: {
            double value = toDouble();
            // NaN and the infinities have no integer counterpart, so they give the fallback and
            // not a limit.
            if (!std::isfinite(value)) return fallback;
            // Casting a double outside the int64 range is undefined, so values saturate a little
            // before the true limit of about 9.223e18: 9.21e18 already gives INT64_MAX.
            if (value >= 9.2e18) return INT64_MAX;
            if (value <= -9.2e18) return INT64_MIN;
            return static_cast<std::int64_t>(value);
        }
        case Type::String: return std::atoll(std::get<std::string>(storage_).c_str());
        default: return fallback;
    }
}

double Value::toDouble(double fallback) const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(storage_) ? 1.0 : 0.0;
        case Type::Integer: return double(std::get<std::int64_t>(storage_));
        case Type::Float: return double(std::get<float>(storage_));
        case Type::Double: return std::get<double>(storage_);
        case Type::String: return std::atof(std::get<std::string>(storage_).c_str());
        default: return fallback;
    }
}

float Value::toFloat(float fallback) const { return isNumber() || isString() ? float(toDouble()) : fallback; }

std::string Value::toString(std::string fallback) const {
    switch (type()) {
        case Type::String: return std::get<std::string>(storage_);
        case Type::Bool:
        case Type::Integer:
        case Type::Float:
        case Type::Double: return description();
        default: return fallback;
    }
}

const Value& Value::operator[](std::string_view key) const {
    if (auto* dictionary = dictionaryValue()) {
        // The map's std::less<> compares a string_view directly, so a look-up makes no temporary
        // string.
        auto found = dictionary->find(key);
        if (found != dictionary->end()) return found->second;
    }
    return nullValue();
}

Value& Value::operator[](std::string_view key) {
    if (isNull()) storage_ = base::Dictionary{};
    auto* dictionary = dictionaryValue();
    if (!dictionary) {
        // Writing a key into a non-dictionary replaces it, as assigning a fresh dictionary would.
        storage_ = base::Dictionary{};
        dictionary = dictionaryValue();
    }
    auto found = dictionary->find(key);
    // The key is copied into a string only when it is new. Map nodes do not move, so the returned
    // reference survives later insertions.
    if (found == dictionary->end()) found = dictionary->emplace(std::string(key), Value()).first;
    return found->second;
}

bool Value::contains(std::string_view key) const {
    auto* dictionary = dictionaryValue();
    return dictionary && dictionary->find(key) != dictionary->end();
}

const Value& Value::at(std::size_t index) const {
    auto* items = arrayValue();
    if (!items || index >= items->size()) return nullValue();
    return (*items)[index];
}

std::size_t Value::size() const {
    if (auto* items = arrayValue()) return items->size();
    if (auto* dictionary = dictionaryValue()) return dictionary->size();
    if (auto* bytes = data()) return bytes->size();
    return 0;
}

bool Value::operator==(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        // Integers and bools are compared as int64, since a double cannot tell 9007199254740993
        // from 9007199254740992. By this rule true equals 1.
        if ((isInteger() || isBool()) && (other.isInteger() || other.isBool())) return toInt() == other.toInt();
        return toDouble() == other.toDouble();
    }
    // Variants of different types are unequal, so the string "1" is not the number 1. Container
    // elements come back through this operator, so an array holding 1 equals one holding 1.0.
    return storage_ == other.storage_;
}

namespace {
void describe(const Value& value, std::ostringstream& out) {
    char buffer[64];
    switch (value.type()) {
        case Value::Type::Null: out << "null"; break;
        case Value::Type::Bool: out << (value.toBool() ? "true" : "false"); break;
        case Value::Type::Integer: out << value.toInt(); break;
        case Value::Type::Float:
            // Nine significant digits identify a float32 and seventeen a double, so distinct
            // values print differently: the float 0.1 gives 0.100000001.
            std::snprintf(buffer, sizeof buffer, "%.9g", double(value.toFloat()));
            out << buffer;
            break;
        case Value::Type::Double:
            std::snprintf(buffer, sizeof buffer, "%.17g", value.toDouble());
            out << buffer;
            break;
        case Value::Type::String: out << '"' << *value.string() << '"'; break;
        case Value::Type::Data: out << "<" << value.data()->size() << " bytes>"; break;
        case Value::Type::Date:
            std::snprintf(buffer, sizeof buffer, "@%.3f", value.date()->secondsSinceReferenceDate);
            out << buffer;
            break;
        case Value::Type::Array: {
            out << '(';
            bool first = true;
            for (const auto& item : *value.arrayValue()) {
                if (!first) out << ", ";
                first = false;
                describe(item, out);
            }
            out << ')';
            break;
        }
        case Value::Type::Dictionary: {
            out << '{';
            bool first = true;
            // std::map iterates in key order, so the text does not depend on the order in which
            // entries were added.
            for (const auto& [key, item] : *value.dictionaryValue()) {
                if (!first) out << "; ";
                first = false;
                out << key << " = ";
                describe(item, out);
            }
            out << '}';
            break;
        }
    }
}
}  // namespace

std::string Value::description() const {
    std::ostringstream out;
    describe(*this, out);
    return out.str();
}

}  // namespace base
