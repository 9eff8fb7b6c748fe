// store::Database: an SQLite connection (WAL, synchronous=FULL) and prepared statements with bound values.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class Statement {
public:
    Statement(sqlite3* database, sqlite3_stmt* statement) : database_(database), statement_(statement) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;

    // Binds values in order (index from 1): null, integers and booleans, reals, text, data, dates
    // (seconds since the reference date as a real).
    base::Result<void> bind(int index, const base::Value& value);
    // Runs one step: true when a row is ready, false when done.
    base::Result<bool> step();

    int columnCount() const;
    std::string columnName(int column) const;
    bool columnIsNull(int column) const;
    std::int64_t columnInteger(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    base::Data columnBlob(int column) const;

private:
    sqlite3* database_;
    sqlite3_stmt* statement_;
};

class Database {
public:
    // Opens (creating) the file, in WAL mode with synchronous=FULL.
    static base::Result<std::shared_ptr<Database>> open(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    base::Result<Statement> prepare(const std::string& sql);
    // Runs statements that take no values (schema, transactions).
    base::Result<void> execute(const std::string& sql);
    std::int64_t lastInsertRowID() const;
    base::Error error(const std::string& what) const;
    const std::string& path() const { return path_; }

private:
    Database(sqlite3* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    sqlite3* handle_;
    std::string path_;
};

// Quotes an identifier for SQL (names come from the model, which admits identifiers only).
std::string quoted(const std::string& identifier);

}  // namespace store
