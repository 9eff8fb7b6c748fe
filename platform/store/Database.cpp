#include "platform/store/Database.h"

#include <sqlite3.h>

namespace store {

namespace {
base::Error storeError(std::int64_t code, const std::string& text) {
    return base::Error{"Store", code, text};
}
}  // namespace

std::string quoted(const std::string& identifier) {
    return "\"" + identifier + "\"";
}

Statement::~Statement() {
    if (statement_) sqlite3_finalize(statement_);
}

Statement::Statement(Statement&& other) noexcept : database_(other.database_), statement_(other.statement_) {
    other.statement_ = nullptr;
}

base::Result<void> Statement::bind(int index, const base::Value& value) {
    int status = SQLITE_OK;
    switch (value.type()) {
        case base::Value::Type::Null:
            status = sqlite3_bind_null(statement_, index);
            break;
        case base::Value::Type::Bool:
        case base::Value::Type::Integer:
            status = sqlite3_bind_int64(statement_, index, value.toInt());
            break;
        case base::Value::Type::Float:
        case base::Value::Type::Double:
            status = sqlite3_bind_double(statement_, index, value.toDouble());
            break;
        case base::Value::Type::String:
            status = sqlite3_bind_text(statement_, index, value.string()->data(), int(value.string()->size()),
                                       SQLITE_TRANSIENT);
            break;
        case base::Value::Type::Data:
            status = sqlite3_bind_blob(statement_, index, value.data()->data(), int(value.data()->size()),
                                       SQLITE_TRANSIENT);
            break;
        case base::Value::Type::Date:
            status = sqlite3_bind_double(statement_, index, value.date()->secondsSinceReferenceDate);
            break;
        default:
            return storeError(SQLITE_MISMATCH, "A value of this kind cannot be stored in a column");
    }
    if (status != SQLITE_OK) return storeError(status, sqlite3_errmsg(database_));
    return {};
}

base::Result<bool> Statement::step() {
    int status = sqlite3_step(statement_);
    if (status == SQLITE_ROW) return true;
    if (status == SQLITE_DONE) return false;
    return storeError(status, sqlite3_errmsg(database_));
}

int Statement::columnCount() const {
    return sqlite3_column_count(statement_);
}
std::string Statement::columnName(int column) const {
    return sqlite3_column_name(statement_, column);
}
bool Statement::columnIsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}
std::int64_t Statement::columnInteger(int column) const {
    return sqlite3_column_int64(statement_, column);
}
double Statement::columnDouble(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string Statement::columnText(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              std::size_t(sqlite3_column_bytes(statement_, column)))
                : std::string();
}

base::Data Statement::columnBlob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    return bytes ? base::Data(bytes, bytes + size) : base::Data();
}

base::Result<std::shared_ptr<Database>> Database::open(const std::string& path) {
    sqlite3* handle = nullptr;
    int status = sqlite3_open_v2(path.c_str(), &handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (status != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : "out of memory";
        sqlite3_close(handle);
        return storeError(status, "Cannot open the store at " + path + ": " + message);
    }
    std::shared_ptr<Database> database(new Database(handle, path));
    sqlite3_busy_timeout(handle, 5000);
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=OFF"}) {
        // journal_mode answers with a row; step it through a statement.
        auto statement = database->prepare(pragma);
        if (!statement) return statement.error();
        auto stepped = statement->step();
        if (!stepped) return stepped.error();
    }
    return database;
}

Database::~Database() {
    sqlite3_close(handle_);
}

base::Result<Statement> Database::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    int status = sqlite3_prepare_v2(handle_, sql.c_str(), int(sql.size()), &statement, nullptr);
    if (status != SQLITE_OK) return error("Cannot prepare a statement");
    return Statement(handle_, statement);
}

base::Result<void> Database::execute(const std::string& sql) {
    char* message = nullptr;
    int status = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message);
    if (status != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(status);
        sqlite3_free(message);
        return storeError(status, text);
    }
    return {};
}

std::int64_t Database::lastInsertRowID() const {
    return sqlite3_last_insert_rowid(handle_);
}

base::Error Database::error(const std::string& what) const {
    return storeError(sqlite3_errcode(handle_), what + ": " + sqlite3_errmsg(handle_));
}

}  // namespace store
