// base::Value: the property-list value model (null, bool, integers, float32, double, string, data,
// date, array, dictionary) that the design's dictionaries, settings and metadata travel in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace base {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;
using Data = std::vector<std::uint8_t>;

// A moment in time as seconds since 2001-01-01 00:00:00 UTC (the property-list reference date).
struct Date {
    double secondsSinceReferenceDate = 0;

    static constexpr double kUnixOffset = 978307200.0;  // seconds from 1970 to 2001
    static Date fromUnixTime(double seconds) { return Date{seconds - kUnixOffset}; }
    static Date now();
    double unixTime() const { return secondsSinceReferenceDate + kUnixOffset; }
    auto operator<=>(const Date&) const = default;
};

class Value {
public:
    enum class Type { Null, Bool, Integer, Float, Double, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : storage_(value) {}
    Value(int value) : storage_(std::int64_t(value)) {}
    Value(long value) : storage_(std::int64_t(value)) {}
    Value(long long value) : storage_(std::int64_t(value)) {}
    Value(unsigned value) : storage_(std::int64_t(value)) {}
    Value(unsigned long value) : storage_(std::int64_t(value)) {}
    Value(unsigned long long value) : storage_(std::int64_t(value)) {}
    Value(float value) : storage_(value) {}
    Value(double value) : storage_(value) {}
    Value(const char* value) : storage_(std::string(value)) {}
    Value(std::string_view value) : storage_(std::string(value)) {}
    Value(std::string value) : storage_(std::move(value)) {}
    Value(base::Data value) : storage_(std::move(value)) {}
    Value(base::Date value) : storage_(value) {}
    Value(base::Array value) : storage_(std::move(value)) {}
    Value(base::Dictionary value) : storage_(std::move(value)) {}

    static Value array(std::initializer_list<Value> items = {}) { return Value(base::Array(items)); }
    static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items = {}) {
        return Value(base::Dictionary(items));
    }

    Type type() const { return static_cast<Type>(storage_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isFloat() const { return type() == Type::Float; }
    bool isDouble() const { return type() == Type::Double; }
    // Bool, integer, float32 and double all count as numbers (as number objects do).
    bool isNumber() const;
    bool isReal() const { return isFloat() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Typed reads: the value converted when it is a number (or a string for toString), else the fallback.
    bool toBool(bool fallback = false) const;
    std::int64_t toInt(std::int64_t fallback = 0) const;
    double toDouble(double fallback = 0) const;
    float toFloat(float fallback = 0) const;
    std::string toString(std::string fallback = {}) const;

    // Direct access; nullptr when the value is of another type.
    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    const base::Data* data() const { return std::get_if<base::Data>(&storage_); }
    const base::Date* date() const { return std::get_if<base::Date>(&storage_); }
    const base::Array* arrayValue() const { return std::get_if<base::Array>(&storage_); }
    base::Array* arrayValue() { return std::get_if<base::Array>(&storage_); }
    const base::Dictionary* dictionaryValue() const { return std::get_if<base::Dictionary>(&storage_); }
    base::Dictionary* dictionaryValue() { return std::get_if<base::Dictionary>(&storage_); }

    // Dictionary look-up: a null value when absent or when this is not a dictionary.
    const Value& operator[](std::string_view key) const;
    // Mutable look-up: turns a null value into a dictionary, inserts a null entry when absent.
    Value& operator[](std::string_view key);
    bool contains(std::string_view key) const;
    // Array element, or a null value out of range.
    const Value& at(std::size_t index) const;
    // Element count of an array or dictionary, byte count of data, else 0.
    std::size_t size() const;

    // Numbers compare by value widened to double (a float32 0.3 differs from the double 0.3);
    // containers compare element-wise.
    bool operator==(const Value& other) const;

    // A readable, deterministic rendering (for logs and test messages).
    std::string description() const;

private:
    std::variant<std::monostate, bool, std::int64_t, float, double, std::string, base::Data, base::Date,
                 base::Array, base::Dictionary>
        storage_;
};

// The shared null value returned by failed look-ups.
const Value& nullValue();

}  // namespace base
