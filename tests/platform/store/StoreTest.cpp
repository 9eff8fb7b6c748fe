// platform/store: typed records saved and read back, fetches by predicate, relationships, atomic saves;
// the SQLite wrapper's settings, its steps that tell rows, the end and errors apart, and its error codes.
#include "platform/store/Database.h"
#include "platform/store/PersistentContainer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

// Passes a string's bytes through unchanged in both directions, with no change of case, so
// "sunset" is still "sunset" after a save and a fetch.
class UppercaseTransformer : public store::ValueTransformer {
public:
    std::optional<base::Data> transformedValue(const base::Value& value) const override {
        // A value that is not a string, null included, has no form as bytes here and gives nullopt
        // instead of empty data.
        if (!value.isString()) return std::nullopt;
        return base::Data(value.string()->begin(), value.string()->end());
    }
    std::optional<base::Value> reverseTransformedValue(const base::Data& data) const override {
        // Takes bytes of any content, and empty data gives an empty string, so this direction does
        // not use nullopt.
        return base::Value(std::string(data.begin(), data.end()));
    }
};

// Photo has one attribute of each type the tests store, and Note is there for the relationship.
// Each call builds a new model, so a reopened container shares no model object with the one that
// wrote the file.
std::shared_ptr<const store::ManagedObjectModel> testModel() {
    using store::AttributeType;
    store::EntityDescription photo;
    photo.name = "Photo";
    // The third field is the value a new object starts with. Only rating has one, 3; the others
    // start without a value.
    photo.attributes = {
        {"identifier", AttributeType::String, {}, nullptr},
        {"rating", AttributeType::Integer, base::Value(3), nullptr},
        {"exposure", AttributeType::Double, {}, nullptr},
        {"favourite", AttributeType::Bool, {}, nullptr},
        {"taken", AttributeType::Date, {}, nullptr},
        {"thumbnail", AttributeType::Binary, {}, nullptr},
        {"caption", AttributeType::Transformable, {}, std::make_shared<UppercaseTransformer>()}};
    // The third name is the relationship on the other entity that points back. Photo's note and
    // Note's photo name each other, which is how setting one side sets the other.
    photo.relationships = {{"note", "Note", "photo"}};
    store::EntityDescription note;
    note.name = "Note";
    note.attributes = {{"text", AttributeType::String, {}, nullptr}};
    note.relationships = {{"photo", "Photo", "note"}};
    return std::make_shared<const store::ManagedObjectModel>("Test", std::vector{photo, note});
}

// Opens a store at the path and records a test failure if it does not load. The container is
// returned in either case, so a caller goes on with one whose store is not loaded.
std::shared_ptr<store::PersistentContainer> openContainer(const std::filesystem::path& path) {
    auto container = std::make_shared<store::PersistentContainer>("Test", testModel());
    container->setStorePath(path.string());
    std::optional<base::Error> failure;
    // The callback writes into a local variable that is read on the next line, so this depends on
    // the callback having run by the time the call returns.
    container->loadPersistentStores(
        [&](const std::string&, const std::optional<base::Error>& error) { failure = error; });
    // The streamed message is evaluated only when the expectation fails, which is exactly when
    // failure holds an error to dereference.
    EXPECT_FALSE(failure) << failure->localizedDescription;
    return container;
}

// Fetches Photo objects. An empty format means no predicate, and a limit of 0 leaves the result
// uncut. A fetch that fails is recorded as a test failure and gives an empty list, so a caller
// that expects no results cannot pass because of an error.
std::vector<std::shared_ptr<store::ManagedObject>> fetch(store::ManagedObjectContext& context,
                                                         const std::string& format,
                                                         std::vector<base::Value> arguments,
                                                         std::vector<store::SortDescriptor> sort = {},
                                                         std::size_t limit = 0) {
    store::FetchRequest request("Photo");
    if (!format.empty()) {
        auto predicate = store::Predicate::predicateWithFormat(format, std::move(arguments));
        EXPECT_TRUE(predicate) << format;
        // A format that does not parse has already failed the test above; the fetch then runs
        // without a predicate.
        if (predicate) request.predicate = *predicate;
    }
    request.sortDescriptors = std::move(sort);
    request.fetchLimit = limit;
    auto results = context.executeFetchRequest(request);
    EXPECT_TRUE(results) << results.error().localizedDescription;
    return results ? *results : std::vector<std::shared_ptr<store::ManagedObject>>{};
}

// Keeps the order of the objects, so comparing the list with an expected one checks the sort as
// well as the selection.
std::vector<std::string> identifiers(const std::vector<std::shared_ptr<store::ManagedObject>>& objects) {
    std::vector<std::string> names;
    for (const auto& object : objects) names.push_back(object->value("identifier").toString());
    return names;
}

}  // namespace

TEST(Store, TypedRecordsAreSavedAndReadBackAfterReopening) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "Catalog" / "Test.sqlite";
    {
        // The container and its context live only in this block. Both are released before the file
        // is opened again, so what is checked below comes from the file and not from objects still
        // in memory.
        auto container = openContainer(path);
        auto context = container->viewContext();
        context->performBlockAndWait([&] {
            auto photo = context->insertNewObjectForEntityForName("Photo");
            EXPECT_EQ(photo->value("rating"), base::Value(3));  // the attribute's default
            photo->setValue("identifier", base::Value("A/L0/001"));
            // 1.5 is exact as a float and as a double, so it can be compared for equality after
            // the store has made it a double.
            photo->setValue("exposure", base::Value(1.5f));
            // An integer given to a Bool attribute: it has to read back as true, not as the number
            // 1.
            photo->setValue("favourite", base::Value(1));
            // The fraction .25 is exact in binary, so a date cut to whole seconds on its way
            // through the file would show as a difference.
            photo->setValue("taken", base::Value(base::Date{700000000.25}));
            // The zero byte would end the data early if it were handled as C text, and 255 would
            // change if bytes were taken as signed or as characters.
            photo->setValue("thumbnail", base::Value(base::Data{0, 1, 2, 255}));
            photo->setValue("caption", base::Value("sunset"));
            auto note = context->insertNewObjectForEntityForName("Note");
            note->setValue("text", base::Value("first"));
            photo->setRelationship("note", note);
            EXPECT_EQ(note->relationship("photo"), photo);  // the inverse follows
            EXPECT_TRUE(context->hasChanges());
            auto saved = context->save();
            EXPECT_TRUE(saved) << saved.error().localizedDescription;
            EXPECT_FALSE(context->hasChanges());
            // A saved object has a positive ID.
            EXPECT_GT(photo->objectID(), 0);
        });
    }
    auto container = openContainer(path);
    auto context = container->viewContext();
    // Written without spaces around the equals sign, which the predicate parser must accept as
    // well.
    auto found = fetch(*context, "identifier=%@", {base::Value("A/L0/001")});
    ASSERT_EQ(found.size(), 1u);
    auto photo = found[0];
    EXPECT_TRUE(photo->value("exposure").isDouble());
    EXPECT_EQ(photo->value("exposure"), base::Value(1.5));
    EXPECT_EQ(photo->value("favourite"), base::Value(true));
    EXPECT_EQ(photo->value("taken"), base::Value(base::Date{700000000.25}));
    EXPECT_EQ(photo->value("thumbnail"), base::Value(base::Data{0, 1, 2, 255}));
    EXPECT_EQ(photo->value("caption"), base::Value("sunset"));
    auto note = photo->relationship("note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->value("text"), base::Value("first"));
    // Following the relationship back must give the same object as the fetch, not a second copy of
    // the row.
    EXPECT_EQ(note->relationship("photo"), photo);
    // One object per row.
    EXPECT_EQ(fetch(*context, "", {})[0], photo);
}

// The first part only parses formats; the second runs predicates against stored rows whose
// identifiers contain quotes and SQL.
TEST(Store, PredicatesBindTheirValuesAndRejectOtherForms) {
    struct Case {
        const char* format;
        std::size_t arguments;
        bool valid;
    };
    // The number is how many values are passed, not how many the format needs. "a = %@" with 2
    // values is therefore rejected because one is left over, while "a = %@ AND" with 1 is rejected
    // because nothing follows the AND.
    const Case cases[] = {
        {"persistentID=%@", 1, true},  {"a == %@ AND b = %@", 2, true},
        {"a = %@ && b = %@", 2, true}, {"a = %@", 2, false},
        {"a = %@ AND", 1, false},      {"a > %@", 1, false},
        {"a = 'x'", 0, false},         {"a = %@ OR b = %@", 2, false},
        {"Z_PK = %@", 1, false},       {"a; DROP TABLE x = %@", 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bool(store::Predicate::predicateWithFormat(
                      c.format, std::vector<base::Value>(c.arguments, base::Value(1)))),
                  c.valid)
            << c.format;

    testsupport::TempDir dir;
    auto container = openContainer(dir.path() / "Test.sqlite");
    auto context = container->viewContext();
    // The second identifier is itself a piece of SQL and the third holds double quotes, so a value
    // pasted into the statement's text would change the query.
    for (const char* identifier : {"plain", "x' OR '1'='1", "\"quoted\""}) {
        context->insertNewObjectForEntityForName("Photo")->setValue("identifier", base::Value(identifier));
    }
    ASSERT_TRUE(context->save());
    // Pasted into the SQL, this value would make the condition true for all three rows. Bound as a
    // value, it matches only the row that holds this very text.
    EXPECT_EQ(identifiers(fetch(*context, "identifier = %@", {base::Value("x' OR '1'='1")})),
              std::vector<std::string>{"x' OR '1'='1"});
    EXPECT_TRUE(fetch(*context, "identifier = %@", {base::Value("' OR 1=1 --")}).empty());
    // Unknown attributes are an error, not a query.
    store::FetchRequest request("Photo");
    // The format parses, because parsing does not know the entity's attributes. The unknown name
    // comes to light when the request is executed.
    request.predicate = *store::Predicate::predicateWithFormat("missing = %@", {base::Value(1)});
    EXPECT_FALSE(context->executeFetchRequest(request));
}

TEST(Store, FetchesMergeUnsavedChangesWithSortAndLimit) {
    testsupport::TempDir dir;
    auto container = openContainer(dir.path() / "Test.sqlite");
    auto context = container->viewContext();
    std::map<std::string, std::shared_ptr<store::ManagedObject>> photos;
    for (auto [identifier, rating] : {std::pair{"a", 5}, std::pair{"b", 1}, std::pair{"c", 4}}) {
        auto photo = context->insertNewObjectForEntityForName("Photo");
        photo->setValue("identifier", base::Value(identifier));
        photo->setValue("rating", base::Value(rating));
        photos[identifier] = photo;
    }
    ASSERT_TRUE(context->save());
    // True sorts ascending: the ratings 5, 1 and 4 of a, b and c give b, c, a.
    std::vector<store::SortDescriptor> byRating{{"rating", true}};
    EXPECT_EQ(identifiers(fetch(*context, "", {}, byRating)), (std::vector<std::string>{"b", "c", "a"}));
    // Descending gives a (5), c (4), b (1), and the limit of 2 then keeps a and c. Cutting before
    // sorting could keep b instead.
    EXPECT_EQ(identifiers(fetch(*context, "", {}, {{"rating", false}}, 2)),
              (std::vector<std::string>{"a", "c"}));

    // Unsaved: a new record, a deleted one and a changed one.
    auto d = context->insertNewObjectForEntityForName("Photo");
    d->setValue("identifier", base::Value("d"));
    d->setValue("rating", base::Value(2));
    // From here to the next save the file still holds a with 5, b with 1 and c with 4, while the
    // context has a at 0, c deleted and d at 2. The fetches below must answer from the context's
    // state.
    context->deleteObject(photos["c"]);
    photos["a"]->setValue("rating", base::Value(0));
    EXPECT_EQ(identifiers(fetch(*context, "", {}, byRating)), (std::vector<std::string>{"a", "b", "d"}));
    // The file still says 5 for a, so it is found only if the predicate is also tested against the
    // unsaved value.
    EXPECT_EQ(identifiers(fetch(*context, "rating = %@", {base::Value(0)})), std::vector<std::string>{"a"});
    // The reverse case: the row in the file matches, but its object has changed and must be left
    // out.
    EXPECT_TRUE(fetch(*context, "rating = %@", {base::Value(5)}).empty());
    // The limit has to count after the merge. By the saved ratings b (1) would come first, but the
    // unsaved 0 puts a ahead of it.
    EXPECT_EQ(identifiers(fetch(*context, "", {}, byRating, 1)), std::vector<std::string>{"a"});

    ASSERT_TRUE(context->save());
    // A second container has none of the first one's objects, so it shows what the save wrote: the
    // insert, the deletion and the changed rating.
    auto reopened = openContainer(dir.path() / "Test.sqlite");
    EXPECT_EQ(identifiers(fetch(*reopened->viewContext(), "", {}, byRating)),
              (std::vector<std::string>{"a", "b", "d"}));
}

// No store is ever loaded into this container. Objects can still be created and changed in its
// context, but saving and fetching must report errors.
TEST(Store, WrongKindsAreIgnoredAndAnUnloadedStoreReportsErrors) {
    auto container = std::make_shared<store::PersistentContainer>("Test", testModel());
    auto context = container->viewContext();
    auto photo = context->insertNewObjectForEntityForName("Photo");
    // A number for a String attribute, text for a Date attribute and a name the entity does not
    // have: each call is ignored, and the two real attributes stay null.
    photo->setValue("identifier", base::Value(12));
    photo->setValue("taken", base::Value("yesterday"));
    photo->setValue("nothing", base::Value(1));
    EXPECT_TRUE(photo->value("identifier").isNull());
    EXPECT_TRUE(photo->value("taken").isNull());
    // An entity name that is not in the model gives a null object.
    EXPECT_FALSE(context->insertNewObjectForEntityForName("Missing"));

    auto saved = context->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().domain, "Store");
    EXPECT_TRUE(context->hasChanges());  // nothing was lost
    EXPECT_FALSE(context->executeFetchRequest(store::FetchRequest("Photo")));
}

// A child process saves batches without end and is killed from outside. The file must then hold a
// whole number of batches, at least as many as the child reported.
TEST(Store, AKilledSaveLeavesTheLastCompleteSave) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "Test.sqlite";
    constexpr int kBatch = 400;
    // The child writes one byte into the pipe after each completed save, so the parent knows how
    // many saves must have survived.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The fork comes before either process opens the store, because an SQLite connection must not
    // be carried across a fork.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        auto container = std::make_shared<store::PersistentContainer>("Test", testModel());
        container->setStorePath(path.string());
        // Nothing listens for a load error here. If the store did not load, the first save fails
        // and the child leaves with status 2.
        container->loadPersistentStores(nullptr);
        auto context = container->viewContext();
        for (int batch = 0;; ++batch) {
            for (int index = 0; index < kBatch; ++index) {
                auto photo = context->insertNewObjectForEntityForName("Photo");
                photo->setValue("identifier",
                                base::Value(std::to_string(batch) + "/" + std::to_string(index)));
                // A batch carries 400 x 2048 = 819200 bytes of thumbnails, which gives each save
                // enough work for the kill to land in the middle of one.
                photo->setValue("thumbnail", base::Value(base::Data(2048, std::uint8_t(index))));
            }
            // _exit ends the child at once, without running destructors or going back into the
            // test runner, which would otherwise carry on in two processes.
            if (!context->save()) _exit(2);
            char done = 1;
            if (write(pipeEnds[1], &done, 1) != 1) _exit(3);
        }
    }
    // The parent must close its copy of the write end. Otherwise a child that died early would not
    // show as the end of the pipe, and the wait below would last until its timeout.
    close(pipeEnds[1]);
    // Wait for three completed saves, then kill the child during a later one.
    int completed = 0;
    while (completed < 3) {
        pollfd ready{pipeEnds[0], POLLIN, 0};
        // Waits at most 60 seconds for each save. A child that has exited also wakes poll, but the
        // read then returns 0 bytes and the assertion on it fails.
        ASSERT_EQ(poll(&ready, 1, 60000), 1);
        char byte;
        ASSERT_EQ(read(pipeEnds[0], &byte, 1), 1);
        ++completed;
    }
    // SIGKILL cannot be caught, so the child has no chance to roll back, checkpoint or close its
    // connection.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, and its file locks with it, before the file is opened
    // here.
    waitpid(child, &status, 0);
    close(pipeEnds[0]);
    // Tells the kill from an exit with status 2 or 3, which would mean that the child stopped on
    // an error of its own.
    ASSERT_TRUE(WIFSIGNALED(status));

    sqlite3* database = nullptr;
    // Opened with plain SQLite, so the file is judged without the store's own code. SQLite
    // recovers the log the child left when it first reads the file.
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // integrity_check gives a single row reading "ok" when it finds no problem.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    // WAL mode is kept in the database file itself, so a connection that did not ask for it
    // reports it too.
    sqlite3_prepare_v2(database, "PRAGMA journal_mode", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "wal");
    sqlite3_finalize(check);
    sqlite3_close(database);

    auto container = openContainer(path);
    auto rows = container->viewContext()->executeFetchRequest(store::FetchRequest("Photo"));
    ASSERT_TRUE(rows);
    // At least three batches, not exactly three: the child may have finished more saves between
    // its third byte and the kill.
    EXPECT_GE(rows->size(), std::size_t(3 * kBatch));
    // 1200 or 1600 rows are whole batches; 1350 would leave a remainder of 150, the part of a save
    // that was cut off.
    EXPECT_EQ(rows->size() % kBatch, 0u);  // whole saves only
}

TEST(Store, AStoreThatCannotLoadReportsItsErrorAndTheContainerStaysUsable) {
    testsupport::TempDir dir;
    // An ordinary file stands where the store's folder should be, so neither a folder nor a
    // database can be made beneath it.
    std::filesystem::path blocker = dir.path() / "NotAFolder";
    { std::ofstream(blocker) << "x"; }
    auto container = std::make_shared<store::PersistentContainer>("Test", testModel());
    container->setStorePath((blocker / "Test.sqlite").string());
    std::optional<base::Error> failure;
    std::string reportedPath;
    container->loadPersistentStores([&](const std::string& path, const std::optional<base::Error>& error) {
        reportedPath = path;
        failure = error;
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain, "Store");
    // The callback is given the path even when loading fails.
    EXPECT_EQ(reportedPath, (blocker / "Test.sqlite").string());
    EXPECT_FALSE(container->isLoaded());
    auto context = container->viewContext();
    ASSERT_TRUE(context);
    // Gives the save something to write; without a loaded store it must come back as an error.
    context->insertNewObjectForEntityForName("Photo");
    EXPECT_FALSE(context->save());
}

TEST(StoreDatabase, RunsInWALWithFullSyncAndTellsRowsDoneAndErrorsApart) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "Plain.sqlite").string();
    {
        auto opened = store::Database::open(path);
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        // The result holds a pointer to the database, hence the two dereferences.
        auto& database = **opened;
        std::string journal;
        // SQLite's own values start at 0, so -1 would show that the callback was not run.
        std::int64_t synchronous = -1;
        ASSERT_TRUE(database.forEachRow("PRAGMA journal_mode", {},
                                        [&](const store::Statement& row) { journal = row.columnText(0); }));
        // Unlike the journal mode, this setting belongs to the connection and is not kept in the
        // file, so it has to be asked on the connection the store opened.
        ASSERT_TRUE(database.forEachRow("PRAGMA synchronous", {}, [&](const store::Statement& row) {
            synchronous = row.columnInteger(0);
        }));
        EXPECT_EQ(journal, "wal");
        EXPECT_EQ(synchronous, 2);  // FULL

        // UNIQUE makes the second "name 1" below a constraint error.
        ASSERT_TRUE(database.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE)"));
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(database.run("INSERT INTO t(name) VALUES(?)", {"name " + std::to_string(i)}));

        // Each failure in the store's own domain, with its own code (not SQLite's).
        struct Case {
            const char* name;
            base::Result<void> result;
            // The three statements run while the array is being built, before the loop looks at
            // any result. All of them fail, so the table still has its 50 rows.
            store::ErrorCode code;
        } cases[] = {
            {"constraint", database.run("INSERT INTO t(name) VALUES(?)", {"name 1"}),
             store::kErrorConstraint},
            {"bad SQL", database.run("INSERT INTO missing VALUES(?)", {1}), store::kErrorStatement},
            {"too many values", database.run("INSERT INTO t(name) VALUES(?)", {1, 2}),
             store::kErrorInvalidValue},
        };
        for (auto& test : cases) {
            ASSERT_FALSE(test.result) << test.name;
            EXPECT_EQ(test.result.error().domain, store::kErrorDomain) << test.name;
            EXPECT_EQ(test.result.error().code, test.code) << test.name;
        }

        // A transaction that is not committed leaves nothing.
        {
            // Leaving the block destroys the transaction without a commit, which rolls the DELETE
            // back.
            auto transaction = store::Transaction::begin(database);
            ASSERT_TRUE(transaction);
            ASSERT_TRUE(database.run("DELETE FROM t", {}));
        }
        int rows = 0;
        ASSERT_TRUE(database.forEachRow("SELECT id FROM t", {}, [&](const store::Statement&) { ++rows; }));
        EXPECT_EQ(rows, 50);
        // Moves the pages from the log into the main file and empties the log. A page still in the
        // log would be read in place of the one overwritten below, and the damage would not be
        // seen.
        ASSERT_TRUE(database.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    // A damaged page is an error of the step, never the end of the rows.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name = 't'", -1, &query, nullptr);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    auto rootPage = sqlite3_column_int64(query, 0);
    sqlite3_finalize(query);
    sqlite3_close(raw);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Pages are numbered from 1 and are 4096 bytes long here, so root page 2, for example,
        // covers bytes 4096 to 8191.
        file.seekp((rootPage - 1) * 4096);
        file.write(std::string(4096, char(0x5A)).data(), 4096);
    }
    // Opening still works because the header and the schema are on page 1, which was not touched.
    auto reopened = store::Database::open(path);
    ASSERT_TRUE(reopened);
    auto statement = (*reopened)->prepare("SELECT name FROM t");
    ASSERT_TRUE(statement);
    auto step = statement->step();
    // A step holds true for a row, false for the end of the rows, or an error. The message reads
    // the value only when the step unexpectedly has one.
    ASSERT_FALSE(step) << "a damaged table read as " << (step ? (*step ? "a row" : "no more rows") : "");
    EXPECT_EQ(step.error().code, store::kErrorDamaged);
}

// The quick check is skipped only for a file holding exactly the bytes a connection closed cleanly
// after its own check passed: a file changed since (a damaged page, same size) is checked and its
// damage found; the record is gone once a connection opens the file, so a session that does not end
// cleanly leaves none; a check that finds damage vouches for nothing.
TEST(StoreDatabase, QuickCheckIsSkippedOnlyForTheBytesACleanCloseVouchedFor) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "Checked.sqlite").string(), record = path + "-checked";
    // One whole session: open, see that the record is gone, check, and close on return. The close
    // leaves a new record if the check passed, so the order of the calls below matters.
    const auto check = [&](bool& unchanged) {
        auto opened = store::Database::open(path);
        EXPECT_TRUE(opened);
        EXPECT_FALSE(std::filesystem::exists(record)) << "the record outlives the opening";
        auto integrity = (*opened)->quickCheck(10);
        EXPECT_TRUE(integrity);
        unchanged = integrity->unchangedSinceCheck;
        return integrity->problems;
    };
    {
        auto opened = store::Database::open(path);
        ASSERT_TRUE(opened);
        ASSERT_TRUE((*opened)->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)"));
        // 400 names of 40 bytes are 16000 bytes, more than one 4096-byte page holds, so the table
        // is spread over several pages.
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(
                (*opened)->run("INSERT INTO t(name) VALUES(?)", {std::string(40, char('a' + i % 26))}));
    }
    EXPECT_FALSE(std::filesystem::exists(record)) << "never checked, yet vouched for";
    // Starts as true so that the false expected after the first call must come from the check
    // itself.
    bool unchanged = true;
    // There is no record yet, so the file is checked in full. The clean close after it writes the
    // record that the second call relies on to skip its check.
    EXPECT_TRUE(check(unchanged).empty());
    EXPECT_FALSE(unchanged);
    ASSERT_TRUE(std::filesystem::exists(record));
    EXPECT_TRUE(check(unchanged).empty());
    EXPECT_TRUE(unchanged);

    // The table's root page damaged in place: same size, other bytes.
    const auto size = std::filesystem::file_size(path);
    {
        sqlite3* raw = nullptr;
        // Read-only, so that looking up the root page does not rewrite the file whose bytes the
        // record stands for.
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name = 't'", -1, &query, nullptr);
        ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
        const auto rootPage = sqlite3_column_int64(query, 0);
        sqlite3_finalize(query);
        sqlite3_close(raw);
        // The stream is closed at the end of this block, which puts the junk in the file before
        // the next check opens it.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((rootPage - 1) * 4096);
        file.write(std::string(4096, char(0x5A)).data(), 4096);
    }
    // The size is unchanged and the record is still there, so only a comparison of the contents
    // can reveal the damage.
    ASSERT_EQ(std::filesystem::file_size(path), size);
    ASSERT_TRUE(std::filesystem::exists(record));
    EXPECT_FALSE(check(unchanged).empty()) << "damage since the clean close went unnoticed";
    EXPECT_FALSE(unchanged);
    EXPECT_FALSE(std::filesystem::exists(record)) << "a damaged file was vouched for";
    // With no record left, the file is checked in full again and the damage is reported a second
    // time.
    EXPECT_FALSE(check(unchanged).empty());
}

namespace {

// Every file in `folder` with its bytes.
std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
    // Keyed by file name, so comparing two of these maps shows a file that was added, removed or
    // changed.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(file), {});
    }
    return files;
}

// Another program's database in WAL mode: 30 rows in table t, the last 10 of them still in its log
// when `logLeft` (the log, and its shared memory when `sharedMemoryLeft`, stay beside it as a
// process killed while it had the file open leaves them).
void writeForeignDatabase(const std::string& path, bool logLeft, bool sharedMemoryLeft) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // The recursive query counts from 1 to 20, one row each. The checkpoint then moves them into
    // the main file and leaves the log empty.
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                                "INSERT INTO t(name) SELECT 'row' || i FROM n; PRAGMA wal_checkpoint(TRUNCATE);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    if (logLeft) {
        // Closing the last connection normally moves the log into the database and deletes it.
        // This switches that off, so the log stays as it would after a kill.
        ASSERT_EQ(sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
        // With automatic checkpoints off, rows 21 to 30 stay in the log and the main file keeps
        // only the first 20.
        ASSERT_EQ(sqlite3_exec(raw, "PRAGMA wal_autocheckpoint=0;"
                                    "WITH RECURSIVE n(i) AS (SELECT 21 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                                    "INSERT INTO t(name) SELECT 'row' || i FROM n;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    ASSERT_EQ(sqlite3_close(raw), SQLITE_OK);
    // After a clean close SQLite has already removed this file; removing one that does not exist
    // is not an error.
    if (!sharedMemoryLeft) std::filesystem::remove(path + "-shm");
}

}  // namespace

// A file that may not be ours is read without a file made or changed beside it, whatever its log
// holds: the rows of its log are read too.
TEST(StoreDatabase, AFileReadAsItStandsGetsNothingBesideIt) {
    struct Case {
        const char* name;
        bool logLeft, sharedMemoryLeft;
        std::int64_t rows;
    };
    for (const Case& c : {Case{"closed cleanly", false, false, 20}, Case{"its log left", true, false, 30},
                          Case{"its log and shared memory left", true, true, 30}}) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string path = (dir.path() / "Other.db").string();
        writeForeignDatabase(path, c.logLeft, c.sharedMemoryLeft);
        // Taken before the store opens anything, as the state that must still hold while the file
        // is open and after it is closed.
        const auto before = filesIn(dir.path());
        // Makes sure the fixture is what the case says: without a log there, the cases with 30
        // rows would prove nothing.
        ASSERT_EQ(before.count("Other.db-wal"), c.logLeft ? 1u : 0u);
        {
            auto opened = store::Database::open(path, {.asItStands = true});
            ASSERT_TRUE(opened) << opened.error().localizedDescription;
            std::int64_t rows = 0;
            ASSERT_TRUE((*opened)->forEachRow("SELECT count(*) FROM t", {},
                                              [&](const store::Statement& row) { rows = row.columnInteger(0); }));
            // 30 is reached only by adding the 10 rows in the log to the 20 in the main file;
            // reading the main file alone gives 20.
            EXPECT_EQ(rows, c.rows);
            auto checked = (*opened)->quickCheck(10);
            ASSERT_TRUE(checked);
            EXPECT_TRUE(checked->problems.empty());
            EXPECT_FALSE((*opened)->execute("INSERT INTO t(name) VALUES('mine')")) << "written into";
            // Compared while the connection is open as well, because a log or shared memory file
            // made on opening could be gone again after the close.
            EXPECT_EQ(filesIn(dir.path()), before) << "while open";
        }
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}
