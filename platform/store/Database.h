// store::Database: an SQLite connection (WAL, synchronous=FULL) and prepared statements with bound values.
// Every SQL statement of the application goes through this wrapper: values are always bound, never
// pasted into SQL text, and a step tells a row, the end and an error apart.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// Errors of the store: domain kErrorDomain and one of these codes (SQLite's own result codes are
// mapped onto them; its message stays in the description).
inline constexpr const char* kErrorDomain = "Store";
enum ErrorCode : std::int64_t {
    kErrorInternal = 1,          // anything not listed below
    kErrorUnknownEntity = 2,     // the model has no entity of that name
    kErrorNotLoaded = 3,         // the persistent store is not loaded
    kErrorUnknownAttribute = 4,  // the entity has no attribute of that name
    kErrorCannotOpen = 5,        // the file cannot be opened or is not a database
    kErrorStatement = 6,         // SQL that cannot be prepared or run (a fault of the caller)
    kErrorDamaged = 7,           // the file is corrupt: what it holds cannot be read whole
    kErrorIO = 8,                // the disk failed a read or a write
    kErrorFull = 9,              // the disk is full
    kErrorBusy = 10,             // another connection holds the lock longer than the timeout
    kErrorConstraint = 11,       // a uniqueness or other constraint refused the change
    kErrorInvalidValue = 12,     // a value that cannot be bound or stored
    kErrorReadOnly = 13,         // the file or the connection is read-only
};

// The store error for an SQLite result code.
base::Error sqliteError(int sqliteCode, const std::string& message);

class Statement {
public:
    Statement(sqlite3* database, sqlite3_stmt* statement) : database_(database), statement_(statement) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;

    // Binds values in order (index from 1): null, integers and booleans, reals, text, data, dates
    // (seconds since the reference date as a real).
    base::Result<void> bind(int index, const base::Value& value);
    // Binds the values to parameters 1, 2, ... in order.
    base::Result<void> bindAll(const std::vector<base::Value>& values);
    // Runs one step: true when a row is ready, false when done, an error when the step failed
    // (never read an error as the end of the rows).
    base::Result<bool> step();
    // Steps a statement that returns no rows to its end.
    base::Result<void> run();
    // Makes the statement ready to run again, with its parameters cleared.
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    bool columnIsNull(int column) const;
    std::int64_t columnInteger(int column) const;
    double columnDouble(int column) const;
    std::optional<double> columnOptionalDouble(int column) const;
    std::string columnText(int column) const;
    base::Data columnBlob(int column) const;

private:
    sqlite3* database_;
    sqlite3_stmt* statement_;
};

class Database {
public:
    struct Options {
        // Enforce REFERENCES clauses (ON DELETE CASCADE and the like).
        bool foreignKeys = false;
        // Opens an existing file for reading only: nothing is created or written (the journal mode
        // is left as the file has it).
        bool readOnly = false;
        // Reads the file as it stands, without the locks and the shared-memory file a WAL database
        // needs (for a disk too full to create them). Only safe while nothing else writes the file.
        bool immutable = false;
        // Reads a file that may not be ours (another program's database, a damaged file kept aside)
        // without making or changing any file beside it: as it stands (immutable) when no write-ahead
        // log with frames is beside it, else from a copy of the file and its log in the private
        // temporary folder, removed when the connection closes. Implies readOnly.
        bool asItStands = false;
        // For reading what a damaged file still holds (with readOnly or immutable): a file cut short
        // is read as far as it goes instead of being refused as a whole.
        bool readDamaged = false;
    };
    // What an integrity check found: the problems SQLite names (empty when none), and whether the
    // check ran to its end or was stopped at its time limit.
    struct Integrity {
        std::vector<std::string> problems;
        bool complete = true;
        // Not run: the file holds the very bytes this store closed cleanly after a check had passed.
        bool unchangedSinceCheck = false;
    };
    // Opens (creating) the file, in WAL mode with synchronous=FULL; kErrorReadOnly when the file is
    // there but cannot be written. With readOnly, immutable or asItStands nothing is created.
    static base::Result<std::shared_ptr<Database>> open(const std::string& path, Options options);
    static base::Result<std::shared_ptr<Database>> open(const std::string& path) { return open(path, {}); }
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    base::Result<Statement> prepare(const std::string& sql);
    // Prepares, binds the values and runs a statement that returns no rows.
    base::Result<void> run(const std::string& sql, const std::vector<base::Value>& values);
    // Runs a query with the values bound and hands each row to visit; an error when any step fails
    // (then the rows handed over were not the whole answer).
    base::Result<void> forEachRow(const std::string& sql, const std::vector<base::Value>& values,
                                  const std::function<void(const Statement&)>& visit);
    // Runs statements that take no values (schema, transactions).
    base::Result<void> execute(const std::string& sql);
    // The names of a table's columns (none when there is no such table).
    base::Result<std::set<std::string>> columnNames(const std::string& table);
    // Adds a column a newer schema declares to a table written before it (nothing when the table has
    // it already). The rows keep their values and read NULL in it; an older build reads and writes
    // the table by its own columns' names and leaves it NULL.
    base::Result<void> addColumnIfMissing(const std::string& table, const std::string& column,
                                          const std::string& type);
    // SQLite's quick check (pages, records and index entries of every table), stopped after
    // `maxSeconds` so that a large file costs a bounded time. A file that cannot be read at all is
    // a problem too, not an error; an error is a failure to run the check.
    // A file whose check passed is vouched for when it is closed cleanly (a record beside it,
    // "<file>-checked", of its size and a hash of its bytes, written once the last connection has
    // closed it and left no write-ahead log). Opening for writing takes the record away, so a session that does
    // not end cleanly leaves none; while the file still holds exactly the bytes vouched for, the next
    // check has nothing to find and answers at once (unchangedSinceCheck). Any other file is checked.
    base::Result<Integrity> quickCheck(double maxSeconds);
    std::int64_t lastInsertRowID() const;
    base::Error error(const std::string& what) const;
    const std::string& path() const { return path_; }

private:
    Database(sqlite3* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    // The record of a clean close beside a writable file ("" for none).
    std::string checkedRecordPath() const;
    sqlite3* handle_;
    std::string path_;
    bool writable_ = false;
    std::string copyFolder_;     // the folder holding the copy read in place of the file (asItStands), if any
    std::string checkedRecord_;  // the record found on opening (taken away by a writable connection), if any
    bool checkPassed_ = false;   // this connection's check found nothing (or was vouched for)
};

// An immediate transaction, rolled back unless commit() succeeded.
class Transaction {
public:
    static base::Result<std::unique_ptr<Transaction>> begin(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    base::Result<void> commit();

private:
    explicit Transaction(Database& database) : database_(database) {}
    Database& database_;
    bool done_ = false;
};

// Quotes an identifier for SQL (names come from the model, which admits identifiers only).
std::string quoted(const std::string& identifier);

}  // namespace store
