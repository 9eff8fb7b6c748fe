/*
 * Opens SQLite files, runs statements on them and turns SQLite's status codes into base::Error. A
 * Statement works on the raw handle of the Database that prepared it, so it must be gone before
 * that connection closes. Connections carry no mutex of their own: one thread at a time may use a
 * connection and its statements. A small record beside the file links sessions: open takes it in,
 * quickCheck compares it with the file or runs SQLite's check, and the destructor writes a new one
 * after a passed check and a clean close.
 */
#include "platform/store/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <filesystem>

#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Paths.h"

namespace store {

namespace {

// Files larger than this are always checked rather than hashed whole into memory.
constexpr std::size_t kDatabaseCheckedRecordMaxBytes = std::size_t(128) << 20;

// The record of a file's bytes: its size and a 64-bit hash of them (fast, to notice any change, not
// to resist one made on purpose). Empty when the file cannot be read whole.
std::string databaseCheckedRecordOf(const std::string& path) {
    // A file over the limit gives an empty record, which the destructor does not write, so the
    // next session runs the full check.
    auto bytes = base::File::read(path, kDatabaseCheckedRecordMaxBytes);
    if (!bytes) return {};
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ bytes->size();
    std::size_t at = 0;
    for (; at + 8 <= bytes->size(); at += 8) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, since the bytes need not be aligned for
        // a 64-bit word.
        std::memcpy(&word, bytes->data() + at, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        // A multiplication carries changes only towards the high bits; this folds them back into
        // the low half.
        hash ^= hash >> 32;
    }
    // The tail that fills no whole word goes in byte by byte: of 20 bytes, two words take 16 and
    // this loop the last 4.
    for (; at < bytes->size(); ++at) hash = (hash ^ (*bytes)[at]) * 0x100000001B3ull;
    char text[64];
    // quickCheck compares this text whole, so a change of format or hash only makes old records
    // differ and costs one full check.
    std::snprintf(text, sizeof text, "%zu %016" PRIx64 "\n", bytes->size(), hash);
    return text;
}

}  // namespace

base::Error sqliteError(int sqliteCode, const std::string& message) {
    ErrorCode code = kErrorInternal;
    // Extended codes keep the primary code in their low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff is 10, SQLITE_IOERR. Codes not listed, such as SQLITE_NOMEM, stay kErrorInternal.
    switch (sqliteCode & 0xff) {
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB:
            code = kErrorCannotOpen;
            break;
        case SQLITE_ERROR:
        case SQLITE_MISUSE:
            code = kErrorStatement;
            break;
        case SQLITE_CORRUPT:
            code = kErrorDamaged;
            break;
        case SQLITE_IOERR:
        case SQLITE_PROTOCOL:
            code = kErrorIO;
            break;
        case SQLITE_FULL:
            code = kErrorFull;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            code = kErrorBusy;
            break;
        case SQLITE_CONSTRAINT:
            code = kErrorConstraint;
            break;
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
        case SQLITE_TOOBIG:
            code = kErrorInvalidValue;
            break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            code = kErrorReadOnly;
            break;
        default:
            break;
    }
    // SQLite's text may quote a damaged file's bytes.
    return base::Error{kErrorDomain, code, base::printable(message)};
}

std::string quoted(const std::string& identifier) {
    return "\"" + identifier + "\"";
}

Statement::~Statement() {
    if (statement_) sqlite3_finalize(statement_);
}

// The source is left with a null statement, so that only one of the two finalizes it.
Statement::Statement(Statement&& other) noexcept : database_(other.database_), statement_(other.statement_) {
    other.statement_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test a move onto itself would finalize the statement and then lose it.
    if (this != &other) {
        if (statement_) sqlite3_finalize(statement_);
        database_ = other.database_;
        statement_ = other.statement_;
        other.statement_ = nullptr;
    }
    return *this;
}

// Indexes count from 1. Booleans share the integer column form and dates become seconds since the
// reference date, so a reader must know which kind a column holds. SQLITE_TRANSIENT has SQLite
// copy text and blobs at once, so `value` may be gone before the statement is stepped.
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
            return base::Error{kErrorDomain, kErrorInvalidValue,
                               "A value of this kind cannot be stored in a column"};
    }
    // The message belongs to the connection's latest call, so it is fetched before anything else
    // uses the handle.
    if (status != SQLITE_OK) return sqliteError(status, sqlite3_errmsg(database_));
    return {};
}

base::Result<void> Statement::bindAll(const std::vector<base::Value>& values) {
    // values[0] goes to parameter 1, and the first failure ends the loop with the later parameters
    // unbound.
    for (std::size_t index = 0; index < values.size(); ++index)
        if (auto bound = bind(int(index + 1), values[index]); !bound) return bound;
    return {};
}

// True means a row is ready for the column methods until the next step or reset; false means the
// statement has finished.
base::Result<bool> Statement::step() {
    int status = sqlite3_step(statement_);
    if (status == SQLITE_ROW) return true;
    if (status == SQLITE_DONE) return false;
    return sqliteError(status, sqlite3_errmsg(database_));
}

// Rows are stepped over and dropped, so a statement that answers with some still runs to its end.
base::Result<void> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return row.error();
        if (!*row) return {};
    }
}

void Statement::reset() {
    // The status is dropped because it only repeats the error of the last step, which step() has
    // already returned.
    sqlite3_reset(statement_);
    // A reset alone keeps the old bindings; after this, a parameter not bound again is NULL.
    sqlite3_clear_bindings(statement_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(statement_);
}
std::string Statement::columnName(int column) const {
    return sqlite3_column_name(statement_, column);
}
// Ask this before reading the column in another type: after a conversion SQLite no longer defines
// the type it reports. Columns count from 0, unlike the parameters of bind.
bool Statement::columnIsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}
std::int64_t Statement::columnInteger(int column) const {
    return sqlite3_column_int64(statement_, column);
}
double Statement::columnDouble(int column) const {
    return sqlite3_column_double(statement_, column);
}
// columnDouble gives 0.0 for NULL; this keeps a missing value apart from a stored zero.
std::optional<double> Statement::columnOptionalDouble(int column) const {
    if (columnIsNull(column)) return std::nullopt;
    return columnDouble(column);
}

std::string Statement::columnText(int column) const {
    // The text is fetched before its length, since fetching may convert the value and the length
    // must be that of the UTF-8 form. Using the length also keeps any zero bytes inside the text.
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              std::size_t(sqlite3_column_bytes(statement_, column)))
                : std::string();
}

base::Data Statement::columnBlob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    // SQLite gives a null pointer for a blob of no bytes as well as for NULL, so both come back
    // empty; columnIsNull tells them apart.
    return bytes ? base::Data(bytes, bytes + size) : base::Data();
}

namespace {

// A file name as an SQLite URI ("file:" with the characters a URI reserves escaped).
std::string fileURI(const std::string& path) {
    std::string uri = "file:";
    // Unsigned, so that bytes from 0x80 up pass the range test as large values and give valid
    // indexes into kHex.
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            uri += '%';
            // The high half of the byte comes first: '%' is 0x25, so "/data/50%.db" becomes
            // "file:/data/50%25.db".
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        } else {
            uri += char(c);
        }
    }
    return uri;
}

}  // namespace

namespace {

// Where a file that may not be ours is read (Options::asItStands): the file itself, as it stands, when
// no log with frames is beside it; else a copy of the file and its log in a folder of its own under
// the private temporary folder (the folder to remove once the copy is closed).
struct ReadAsItStands {
    // The path to open: the caller's own, or that of the copy.
    std::string name;
    bool immutable = true;
    std::string copyFolder;
};

base::Result<ReadAsItStands> readAsItStands(const std::string& path) {
    auto logSize = base::File::regularFileSize(path + "-wal");
    // With no frames in a log the main file is complete, and an immutable open reads it without
    // locks or new files beside it. That mode ignores a log, so one with content must take the
    // copying way below.
    if (!logSize || *logSize == 0) return ReadAsItStands{path, true, {}};
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    if (!temporary) return sqliteError(SQLITE_CANTOPEN, "Cannot read " + path + ": " + temporary.error().localizedDescription);
    const std::string folder = (std::filesystem::path(*temporary) / ("store-" + base::Paths::uniqueName())).string();
    const std::string copy = (std::filesystem::path(folder) / "copy.sqlite").string();
    base::Result<void> copied = base::Paths::createFolder(folder)
                                    ? base::Result<void>{}
                                    : base::Error{kErrorDomain, kErrorIO, "Cannot make the folder " + folder};
    if (copied) copied = base::File::copy(path, copy);
    // SQLite finds a log by the database's name plus "-wal", so the copied log must be named after
    // the copy.
    if (copied) copied = base::File::copy(path + "-wal", copy + "-wal");
    // No Database owns the folder yet, so a half-made copy has to be removed here.
    if (!copied) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return sqliteError(SQLITE_CANTOPEN, "Cannot read " + path + ": " + copied.error().localizedDescription);
    }
    // Not immutable, so that SQLite reads the copied log too; the files it needs for that appear
    // in the copy's folder.
    return ReadAsItStands{copy, false, folder};
}

}  // namespace

base::Result<std::shared_ptr<Database>> Database::open(const std::string& path, Options options) {
    // (":memory:" and URIs name no file.)
    const bool namesFile = !path.empty() && path.front() != ':' && !path.starts_with("file:");
    bool immutable = options.immutable;
    std::string name = path, copyFolder;
    if (options.asItStands && namesFile) {
        auto where = readAsItStands(path);
        if (!where) return where.error();
        name = where->name;
        immutable = where->immutable;
        copyFolder = where->copyFolder;
    }
    // A copy is opened for reading too, since anything written to it would be lost when its folder
    // goes.
    const bool readOnly = options.readOnly || immutable || options.asItStands;
    // A new database file is the user's alone; SQLite gives its journal and WAL the same mode.
    const int fd = namesFile && !readOnly
                       ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)
                       : -1;
    // The umask may have taken bits from the mode given to open; fchmod sets exactly 0600. The
    // file stays empty, which SQLite takes as a new database.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // Once, before SQLite starts: no memory statistics, which take one process-wide lock around every
    // allocation of every connection (the main thread's reads would queue behind a worker's).
    static const bool configured = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
    (void)configured;
    sqlite3* handle = nullptr;
    int flags =
        SQLITE_OPEN_NOMUTEX | (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQLite takes the immutable setting only as a URI parameter, so the name must be turned into
    // an escaped URI first.
    if (immutable) {
        flags |= SQLITE_OPEN_URI;
        name = fileURI(name) + "?immutable=1";
    }
    int status = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
    // SQLite opens a file it may not write for reading instead: a writer is told that it cannot write.
    if (status == SQLITE_OK && !readOnly && sqlite3_db_readonly(handle, "main") == 1) status = SQLITE_READONLY;
    if (status != SQLITE_OK) {
        // The message is copied before the close below, which frees SQLite's own text. A failed
        // open usually still gives a handle that must be closed.
        std::string message = !handle                   ? "out of memory"
                              : status == SQLITE_READONLY ? "the file cannot be written"
                                                          : sqlite3_errmsg(handle);
        sqlite3_close(handle);
        std::error_code ignored;
        if (!copyFolder.empty()) std::filesystem::remove_all(copyFolder, ignored);
        return sqliteError(status, "Cannot open the store at " + path + ": " + message);
    }
    // From here the Database owns the handle, so the early returns below close it through the
    // destructor, which also removes the copy.
    std::shared_ptr<Database> database(new Database(handle, path));
    database->writable_ = namesFile && !readOnly;
    database->copyFolder_ = std::move(copyFolder);
    // A clean close's record is taken away before anything can write, so that it never outlives a
    // session that does not end cleanly; a connection that cannot write only reads it.
    if (namesFile && (!options.immutable || options.asItStands)) {
        const std::string record = database->checkedRecordPath();
        std::error_code missing;
        if (std::filesystem::exists(record, missing)) {
            // The limit of 256 bytes is ample: a record is at most 20 digits, a space, 16 hex
            // digits and a newline.
            if (auto found = base::File::read(record, 256))
                database->checkedRecord_.assign(found->begin(), found->end());
            // A writer that cannot remove the record forgets it as well, and quickCheck then runs
            // the full check.
            std::error_code failed;
            if (database->writable_ && (!std::filesystem::remove(record, failed) || failed))
                database->checkedRecord_.clear();
        }
    }
    sqlite3_busy_timeout(handle, 5000);
    std::vector<const char*> pragmas;
    // With FULL the log is synced at each commit, so that a committed transaction outlasts a power
    // loss. A read-only connection cannot change the journal mode.
    if (!readOnly) pragmas = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"};
    // Set both ways, because the setting belongs to the connection, not the file, and its default
    // depends on how SQLite was built.
    pragmas.push_back(options.foreignKeys ? "PRAGMA foreign_keys=ON" : "PRAGMA foreign_keys=OFF");
    // SQLite refuses a file shorter than its header says unless the schema may be written; on a
    // read-only connection nothing can be, and the pages that are there read.
    if (options.readDamaged && readOnly) pragmas.push_back("PRAGMA writable_schema=ON");
    for (const char* pragma : pragmas) {
        // journal_mode answers with a row; run it through a statement.
        auto statement = database->prepare(pragma);
        if (!statement) return statement.error();
        if (auto ran = statement->run(); !ran) return ran.error();
    }
    return database;
}

Database::~Database() {
    // The close is refused with SQLITE_BUSY while a Statement is still unfinalized; no record is
    // written then.
    const bool closed = sqlite3_close(handle_) == SQLITE_OK;
    if (!copyFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(copyFolder_, ignored);
    }
    // Vouched for only when this was the last connection (it took the write-ahead log with it) and
    // its check passed.
    if (!closed || !writable_ || !checkPassed_) return;
    // A log still there may hold pages the main file lacks, so a hash of the main file would not
    // stand for the whole database. Failing to find out counts the same.
    std::error_code missing;
    if (std::filesystem::exists(path_ + "-wal", missing) || missing) return;
    // Hashed only after the close, since closing the last connection moves the log's pages into
    // the main file.
    const std::string record = databaseCheckedRecordOf(path_);
    if (record.empty()) return;
    (void)base::File::writeAtomically(
        checkedRecordPath(), std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
}

std::string Database::checkedRecordPath() const {
    return path_ + "-checked";
}

// Compiles only the first statement in `sql`; text after it is ignored. Use execute for several at
// once.
base::Result<Statement> Database::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    int status = sqlite3_prepare_v2(handle_, sql.c_str(), int(sql.size()), &statement, nullptr);
    if (status != SQLITE_OK) return error("Cannot prepare a statement");
    return Statement(handle_, statement);
}

base::Result<void> Database::run(const std::string& sql, const std::vector<base::Value>& values) {
    auto statement = prepare(sql);
    if (!statement) return statement.error();
    if (auto bound = statement->bindAll(values); !bound) return bound;
    return statement->run();
}

// `visit` gets the same Statement each time, placed on the current row, so it must copy what it
// wants to keep. It cannot end the walk, and rows seen before an error have already been visited.
base::Result<void> Database::forEachRow(const std::string& sql, const std::vector<base::Value>& values,
                                        const std::function<void(const Statement&)>& visit) {
    auto statement = prepare(sql);
    if (!statement) return statement.error();
    if (auto bound = statement->bindAll(values); !bound) return bound;
    for (;;) {
        auto row = statement->step();
        if (!row) return row.error();
        if (!*row) return {};
        visit(*statement);
    }
}

// Runs all statements in `sql` in turn, dropping their rows and stopping at the first error; those
// before it stay done unless a transaction encloses them.
base::Result<void> Database::execute(const std::string& sql) {
    char* message = nullptr;
    int status = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message);
    if (status != SQLITE_OK) {
        // Copied before the message is freed; SQLite may give none, and then the general text for
        // the code serves.
        std::string text = message ? message : sqlite3_errstr(status);
        sqlite3_free(message);
        return sqliteError(status, text);
    }
    return {};
}

base::Result<std::set<std::string>> Database::columnNames(const std::string& table) {
    std::set<std::string> names;
    auto listed = forEachRow("SELECT name FROM pragma_table_info(?)", {base::Value(table)},
                             [&](const Statement& row) { names.insert(row.columnText(0)); });
    if (!listed) return listed.error();
    return names;
}

base::Result<void> Database::addColumnIfMissing(const std::string& table, const std::string& column,
                                                const std::string& type) {
    auto existing = columnNames(table);
    if (!existing) return existing.error();
    if (existing->count(column)) return {};
    // Names and types cannot be bound as parameters, so they are put into the text. `type` goes in
    // as written and may carry more, such as "INTEGER DEFAULT 0". For a missing table this
    // statement is what fails.
    return execute("ALTER TABLE " + quoted(table) + " ADD COLUMN " + quoted(column) + " " + type);
}

// A file whose hash matches the record passes without SQLite's check; otherwise the check runs for
// about `maxSeconds` at most. Damage is returned in the Integrity, while an error means the check
// could not be made.
base::Result<Database::Integrity> Database::quickCheck(double maxSeconds) {
    if (!checkedRecord_.empty()) {
        const bool unchanged = databaseCheckedRecordOf(path_) == checkedRecord_;
        // Good for one call only: this session may write afterwards, so a later call must check
        // the file itself.
        checkedRecord_.clear();
        if (unchanged) {
            // Lets the destructor write a record again, as a writing open has removed the old one.
            checkPassed_ = true;
            Integrity integrity;
            integrity.unchangedSinceCheck = true;
            return integrity;
        }
    }
    using Clock = std::chrono::steady_clock;
    struct Limit {
        Clock::time_point deadline;
        bool reached = false;
    } limit{Clock::now() +
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(maxSeconds))};
    // SQLite calls this about every 1000 steps of its virtual machine; a nonzero answer interrupts
    // the running statement, which makes forEachRow fail.
    sqlite3_progress_handler(
        handle_, 1000,
        [](void* context) -> int {
            auto* limit = static_cast<Limit*>(context);
            if (Clock::now() < limit->deadline) return 0;
            limit->reached = true;
            return 1;
        },
        &limit);
    Integrity integrity;
    // Lists at most 20 problems; a sound database gives the single row "ok".
    auto checked = forEachRow("PRAGMA quick_check(20)", {}, [&](const Statement& row) {
        // A row may hold several lines, the first naming the schema ("*** in database main ***").
        std::string text = row.columnText(0);
        for (std::size_t start = 0; start < text.size();) {
            // The last line has no newline after it, and min turns npos into the text's size, so
            // that start passes the end and the loop stops. In "*** in database main ***\nPage 5"
            // the first line ends at 24 and is skipped; the next starts at 25.
            std::size_t end = std::min(text.find('\n', start), text.size());
            std::string line = text.substr(start, end - start);
            if (line != "ok" && !line.starts_with("***")) integrity.problems.push_back(base::printable(line));
            start = end + 1;
        }
    });
    // The handler points at the local `limit`, so it must be taken off before this method returns.
    sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
    // Tested before `checked`, which holds only the interruption's error in this case. Problems
    // found so far are kept, and checkPassed_ is left as it was.
    if (limit.reached) {
        integrity.complete = false;
        return integrity;
    }
    if (!checked) {
        auto code = checked.error().code;
        // A file too damaged to be checked is a finding, not a failure of the check; other errors,
        // such as a busy database, say nothing about its state and go to the caller.
        if (code != kErrorDamaged && code != kErrorCannotOpen) return checked.error();
        integrity.problems.push_back(checked.error().localizedDescription);
    }
    checkPassed_ = integrity.problems.empty();
    return integrity;
}

// Belongs to this connection, and is 0 before its first successful insert.
std::int64_t Database::lastInsertRowID() const {
    return sqlite3_last_insert_rowid(handle_);
}

// Call it straight after the failing call, because the code and text are those of the connection's
// latest one.
base::Error Database::error(const std::string& what) const {
    return sqliteError(sqlite3_errcode(handle_), what + ": " + sqlite3_errmsg(handle_));
}

base::Result<std::unique_ptr<Transaction>> Transaction::begin(Database& database) {
    // IMMEDIATE takes the write lock now, so a rival writer shows here, after the busy timeout,
    // and not halfway through the work. SQLite refuses a BEGIN inside an open transaction, so
    // these do not nest.
    if (auto begun = database.execute("BEGIN IMMEDIATE"); !begun) return begun.error();
    return std::unique_ptr<Transaction>(new Transaction(database));
}

// Leaving a scope early undoes the work unless commit has succeeded; the database must still be
// open at that point.
Transaction::~Transaction() {
    if (!done_) database_.execute("ROLLBACK");
}

base::Result<void> Transaction::commit() {
    // Only a successful commit sets done_, so a failed one, say for a busy database, may be tried
    // again.
    if (done_) return base::Error{kErrorDomain, kErrorStatement, "The transaction has ended"};
    auto committed = database_.execute("COMMIT");
    // A failed COMMIT leaves the transaction open: the destructor rolls it back.
    if (committed) done_ = true;
    return committed;
}

}  // namespace store
