/*
 * Keeps one SQLite connection, its prepared statements and a transaction in objects whose
 * destructors release them. Database opens and configures the connection, prepare() makes a
 * Statement on it, and Transaction sends BEGIN, COMMIT and ROLLBACK through Database::execute.
 * Failures come back as false or a base::Error. A Statement that failed to prepare holds null:
 * binding it does nothing, and step() and run() return false. The column readers need a row, so
 * they follow a step() that returned true.
 */
#include "platform/photos/detail/Database.h"

#include "platform/base/Log.h"
#include "platform/photos/Types.h"

namespace photos::detail {

Statement::Statement(sqlite3* database, const char* sql) {
    if (!database) return;
    lastCode_ = sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr);
    if (lastCode_ != SQLITE_OK) {
        base::logf("photos: cannot prepare statement: %s", sqlite3_errmsg(database));
        statement_ = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement::Statement(Statement&& other) noexcept : statement_(other.statement_), lastCode_(other.lastCode_) {
    // Leaves the source with null, which sqlite3_finalize ignores; otherwise both destructors
    // would finalize the same statement.
    other.statement_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = other.statement_;
        lastCode_ = other.lastCode_;
        other.statement_ = nullptr;
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (statement_) sqlite3_bind_int64(statement_, index, value);
    return *this;
}
Statement& Statement::bind(int index, double value) {
    if (statement_) sqlite3_bind_double(statement_, index, value);
    return *this;
}
Statement& Statement::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be gone before the
    // statement runs. The explicit length keeps embedded NULs.
    if (statement_) sqlite3_bind_text(statement_, index, value.data(), int(value.size()), SQLITE_TRANSIENT);
    return *this;
}
Statement& Statement::bind(int index, const std::vector<std::uint8_t>& value) {
    if (statement_) sqlite3_bind_blob(statement_, index, value.data(), int(value.size()), SQLITE_TRANSIENT);
    return *this;
}
Statement& Statement::bindNull(int index) {
    if (statement_) sqlite3_bind_null(statement_, index);
    return *this;
}

bool Statement::step() {
    if (!statement_) return false;
    // False means the end of the rows or an error; resultCode() is SQLITE_DONE only for the end.
    lastCode_ = sqlite3_step(statement_);
    return lastCode_ == SQLITE_ROW;
}

bool Statement::run() {
    if (!statement_) return false;
    lastCode_ = sqlite3_step(statement_);
    bool ok = lastCode_ == SQLITE_DONE || lastCode_ == SQLITE_ROW;
    sqlite3_reset(statement_);
    return ok;
}

void Statement::reset() {
    if (!statement_) return;
    sqlite3_reset(statement_);
    // sqlite3_reset alone keeps the old values; once cleared, a parameter not bound again is NULL.
    sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}
double Statement::real(int column) const {
    return sqlite3_column_double(statement_, column);
}
std::optional<double> Statement::optionalReal(int column) const {
    // SQLite reads NULL as 0.0, so NULL has to be asked for first.
    if (isNull(column)) return std::nullopt;
    return real(column);
}
std::string Statement::text(int column) const {
    auto text = sqlite3_column_text(statement_, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement_, column));
}
std::vector<std::uint8_t> Statement::blob(int column) const {
    auto bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    // A NULL column and a zero-length blob both give an empty vector; isNull() tells them apart.
    if (!bytes) return {};
    return std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(statement_, column));
}
bool Statement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

Database::~Database() {
    // With statements still unfinalized, close_v2 puts off the real close until the last one is
    // finalized.
    sqlite3_close_v2(database_);
}

base::Result<void> Database::open(const std::string& path) {
    int code = sqlite3_open_v2(path.c_str(), &database_,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and the message lives in it:
        // read it before closing.
        auto failure = error("cannot open the library index");
        sqlite3_close_v2(database_);
        database_ = nullptr;
        return failure;
    }
    sqlite3_busy_timeout(database_, 5000);
    // SQLite keeps foreign_keys per connection, so it is set at every open.
    if (!execute("PRAGMA journal_mode=WAL") || !execute("PRAGMA synchronous=FULL") ||
        !execute("PRAGMA foreign_keys=ON"))
        return error("cannot configure the library index");
    return {};
}

bool Database::execute(const char* sql) {
    char* message = nullptr;
    int code = sqlite3_exec(database_, sql, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        base::logf("photos: index statement failed: %s", message ? message : "unknown");
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::int64_t Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(database_);
}
std::string Database::lastError() const {
    return database_ ? sqlite3_errmsg(database_) : "not open";
}
base::Error Database::error(const std::string& what) const {
    return base::Error{kErrorDomain, kErrorIndex, what + ": " + lastError()};
}

Transaction::Transaction(Database& database) : database_(database) {
    // IMMEDIATE takes the write lock now, so a competing writer shows up here, in begun(), and not
    // at the first write.
    begun_ = database_.execute("BEGIN IMMEDIATE");
}
Transaction::~Transaction() {
    if (begun_ && !done_) database_.execute("ROLLBACK");
}
bool Transaction::commit() {
    if (!begun_ || done_) return false;
    // When COMMIT fails, done_ stays false and the destructor rolls back.
    done_ = database_.execute("COMMIT");
    return done_;
}

}  // namespace photos::detail
