// A small RAII wrapper over SQLite: one connection, prepared statements with bound parameters only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"

namespace photos::detail {

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* database, const char* sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return statement_ != nullptr; }
    // Parameters are numbered from 1, as in SQLite.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, const std::string& value);
    Statement& bind(int index, const std::vector<std::uint8_t>& value);
    Statement& bindNull(int index);
    // True while a row is available.
    bool step();
    // Runs a statement that returns no rows; false on error.
    bool run();
    void reset();

    std::int64_t integer(int column) const;
    double real(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::string text(int column) const;
    std::vector<std::uint8_t> blob(int column) const;
    bool isNull(int column) const;
    int resultCode() const { return lastCode_; }

private:
    sqlite3_stmt* statement_ = nullptr;
    int lastCode_ = SQLITE_OK;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating) the file in WAL mode with synchronous=FULL.
    base::Result<void> open(const std::string& path);
    bool isOpen() const { return database_ != nullptr; }
    // Runs fixed SQL text (no outside input); false on error.
    bool execute(const char* sql);
    Statement prepare(const char* sql) const { return Statement(database_, sql); }
    std::int64_t lastInsertRowId() const;
    std::string lastError() const;
    base::Error error(const std::string& what) const;
    sqlite3* handle() const { return database_; }

private:
    sqlite3* database_ = nullptr;
};

// Begins a transaction; rolls it back unless commit() succeeded.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    bool begun() const { return begun_; }
    bool commit();

private:
    Database& database_;
    bool begun_ = false;
    bool done_ = false;
};

}  // namespace photos::detail
