// base::Error (domain, code, localized description) and base::Result<T>, a value or an error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace base {

struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;

    bool operator==(const Error&) const = default;
};

// A value or the error that prevented it. Never throws on access to the wrong side in release
// builds' logic: callers test ok() first.
template <typename T>
class Result {
public:
    Result(T value) : storage_(std::move(value)) {}
    Result(Error error) : storage_(std::move(error)) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(storage_); }
    const T& value() const { return std::get<0>(storage_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(storage_); }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> storage_;
};

// Result<void>: success or an error.
template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool ok_ = true;
};

}  // namespace base
