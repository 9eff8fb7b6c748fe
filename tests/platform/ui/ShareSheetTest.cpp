// The share sheet: which activities it offers, the desktop's Copy, Save to Files and Open With, item
// providers made on a background queue, the completion reported exactly once, and its picture.
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <thread>

#include "UiTestSupport.h"
#include "platform/base/File.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/DocumentPicker.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;
using ui::ActivityItem;
using ui::ActivityViewController;
namespace ActivityTypes = ui::ActivityTypes;

namespace {

// Answers the file dialogs as a user would, recording what was asked.
class AnsweringDialogs : public ui::FileDialogProvider {
public:
    // Answers inside the call, so with items that need no background work a test can check files
    // and reports right after chooseActivity. The request is recorded first and is there when the
    // completion runs. It does not call didShow.
    void run(const ui::FileDialogRequest& request,
             std::function<void(std::vector<std::string>)> completion) override {
        requests.push_back(request);
        completion(answer);
    }
    // The paths handed to each dialog until a test changes them. An empty list stands for a user
    // who cancels.
    std::vector<std::string> answer;
    std::vector<ui::FileDialogRequest> requests;
};

// One call of a sheet's completion handler. A sheet closed without a choice gives an empty type
// with completed false.
struct Report {
    ui::ActivityType type;
    bool completed = false;
    std::optional<base::Error> error;
};

// Replaces the two places where sharing leaves the program, the file dialogs and the start of
// desktop programs, by recorders. Both are shared by the whole process, so they are set before
// each test and taken back after it.
class ShareSheetTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        dialogs = std::make_shared<AnsweringDialogs>();
        ui::DocumentPicker::setProvider(dialogs);
        // The runner gets the program and its arguments as one list. Returning true says that the
        // program started, and a test that needs a failed start sets a runner of its own.
        ui::DesktopLauncher::shared().setRunner([this](const std::vector<std::string>& arguments) {
            launches.push_back(arguments);
            return true;
        });
    }
    // The runner holds a pointer to this fixture, so it has to be cleared before the fixture goes.
    // The base class is torn down last, the reverse of SetUp.
    void TearDown() override {
        ui::DocumentPicker::setProvider(nullptr);
        ui::DesktopLauncher::shared().setRunner(nullptr);
        UiTest::TearDown();
    }
    // Makes a sheet whose completion is recorded. The handler appends instead of overwriting, so a
    // completion reported twice shows up as a second entry in reports.
    std::shared_ptr<ActivityViewController> sheet(
        std::vector<ActivityItem> items, std::vector<std::shared_ptr<ui::Activity>> activities = {}) {
        auto controller = std::make_shared<ActivityViewController>(std::move(items), std::move(activities));
        controller->completionWithItemsHandler = [this](const ui::ActivityType& type, bool completed,
                                                        const std::optional<base::Error>& error) {
            reports.push_back({type, completed, error});
        };
        return controller;
    }
    // A screen shown in a window of the test's own, to present sheets and alerts over.
    std::shared_ptr<ui::ViewController> shownScreen() {
        // Kept in a member because the caller gets only the root controller, and a local window
        // would be gone on return. A second call replaces the first window.
        shownWindow = std::make_shared<ui::Window>(base::Rect(0, 0, 390, 844));
        auto root = std::make_shared<ui::ViewController>();
        shownWindow->setRootViewController(root);
        shownWindow->makeKeyAndVisible();
        return root;
    }
    std::shared_ptr<ui::Window> shownWindow;
    // The types in the sheet's own order, so comparisons check the order as well as the choice.
    static std::vector<std::string> offered(const ActivityViewController& controller) {
        std::vector<std::string> types;
        for (auto& activity : controller.availableActivities()) types.push_back(activity->activityType());
        return types;
    }
    // Wider than high, and red except for one blue corner, so swapped sides or a flipped picture
    // would show. The pixels are opaque, so the premultiplied format keeps their colours exactly.
    static ui::Image testImage() {
        QImage pixels(8, 6, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(QColor(200, 40, 20));
        pixels.setPixelColor(0, 0, QColor(0, 0, 255));
        return ui::Image(pixels);
    }
    // Reads the bytes unchanged. A file that cannot be opened gives an empty text and no error.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A directory is listed in no defined order, so the names are sorted to be compared. The sort
    // goes by character code and puts "Text 2.txt" before "Text.txt", as a space comes before a
    // dot.
    static std::vector<std::string> folderNames(const fs::path& folder) {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::ScopedHome home;
    std::shared_ptr<AnsweringDialogs> dialogs;
    // One entry for each program started: the program's name first, then its arguments.
    std::vector<std::vector<std::string>> launches;
    std::vector<Report> reports;
};

// An application activity that counts its runs and finishes twice.
class CountingActivity : public ui::Activity {
public:
    ui::ActivityType activityType() const override { return "test.counting"; }
    std::string activityTitle() const override { return "Count"; }
    // One image among the items is enough, so a list of an image and a text fits too.
    bool canPerformWithActivityItems(const std::vector<ActivityItem>& items) const override {
        for (auto& item : items)
            if (item.kind == ActivityItem::Kind::Image) return true;
        return false;
    }
    // Counts all the items and not only the images, which shows that the activity is given the
    // whole list.
    void prepareWithActivityItems(const std::vector<ActivityItem>& items) override {
        prepared = items.size();
    }
    // Finishes twice with opposite results on purpose. The first, true, is the one that has to be
    // reported, and the second must add nothing.
    void performActivity() override {
        ++performed;
        activityDidFinish(true);
        activityDidFinish(false);
    }
    int performed = 0;
    size_t prepared = 0;
};

// Stands for an item made on demand; records the thread and the activity it was made for.
class SlowProvider : public ui::ActivityItemProvider {
public:
    // The placeholder is an empty image while the real item is a file. Only the placeholder's kind
    // is needed to decide what to offer before the item is made.
    explicit SlowProvider(std::string path)
        : ActivityItemProvider(ActivityItem::withImage(ui::Image())), path_(std::move(path)) {}
    ActivityItem item() override {
        madeOnMainThread = base::Queue::isMain();
        madeFor = activityType();
        return ActivityItem::withFile(path_);
    }
    std::string path_;
    // Written on a worker and read by the test, hence atomic. It starts as true, so a provider
    // that is not asked for its item fails the test as well.
    std::atomic<bool> madeOnMainThread{true};
    // A plain text without a lock, so the test reads it only after the completion has been
    // reported.
    std::string madeFor;
};

}  // namespace

TEST_F(ShareSheetTest, OffersTheActivitiesThatFitTheItems) {
    auto custom = std::make_shared<CountingActivity>();
    struct Case {
        std::vector<ActivityItem> items;
        std::vector<std::string> expected;
    };
    // The app's own activity comes first, then Copy, Save to Files and Open With. A text has
    // nothing to open and a link no file to save. The file path need not exist, since only the
    // kind of item counts here, and an empty list offers nothing.
    std::vector<Case> cases = {
        {{ActivityItem::withImage(testImage())},
         {"test.counting", ActivityTypes::CopyToPasteboard, ActivityTypes::SaveToFiles,
          ActivityTypes::OpenWith}},
        {{ActivityItem::withText("hello")}, {ActivityTypes::CopyToPasteboard, ActivityTypes::SaveToFiles}},
        {{ActivityItem::withURL("https://example.org/")},
         {ActivityTypes::CopyToPasteboard, ActivityTypes::OpenWith}},
        {{ActivityItem::withFile("/tmp/x.jpg")},
         {ActivityTypes::CopyToPasteboard, ActivityTypes::SaveToFiles, ActivityTypes::OpenWith}},
        {{}, {}},
    };
    // The same custom activity goes into each sheet, but it appears only in the image case because
    // it asks for an image.
    for (auto& c : cases) EXPECT_EQ(offered(*sheet(c.items, {custom})), c.expected);
    auto excluding = sheet({ActivityItem::withImage(testImage())}, {custom});
    // The exclusion covers built-in and custom activities alike and is set after the sheet is
    // made, so it must be applied when the activities are asked for.
    excluding->excludedActivityTypes = {ActivityTypes::OpenWith, "test.counting"};
    EXPECT_EQ(offered(*excluding),
              (std::vector<std::string>{ActivityTypes::CopyToPasteboard, ActivityTypes::SaveToFiles}));
    // An excluded activity cannot be chosen by its type either. The refusal is only the false
    // returned here, with no entry in reports.
    EXPECT_FALSE(excluding->chooseActivity(ActivityTypes::OpenWith));
    EXPECT_TRUE(reports.empty());
}

TEST_F(ShareSheetTest, CopyPutsTheImageOrTheTextOnTheClipboard) {
    // The image comes second on purpose: it has to reach the clipboard although a text stands
    // before it.
    auto images = sheet({ActivityItem::withText("caption"), ActivityItem::withImage(testImage())});
    ASSERT_TRUE(images->chooseActivity(ActivityTypes::CopyToPasteboard));
    QImage copied = ui::Pasteboard::general().image().qimage();
    // The size is asserted first, as the pixels read below exist only in an image of 8 by 6. The
    // point (5, 5) lies in its last line.
    ASSERT_EQ(copied.size(), QSize(8, 6));
    EXPECT_EQ(copied.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(copied.pixelColor(5, 5), QColor(200, 40, 20));

    auto texts = sheet({ActivityItem::withText("first"), ActivityItem::withURL("https://example.org/a")});
    ASSERT_TRUE(texts->chooseActivity(ActivityTypes::CopyToPasteboard));
    // Without an image the texts and links are joined in the order of the items, one on each line.
    EXPECT_EQ(ui::Pasteboard::general().string(), "first\nhttps://example.org/a");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].type, ActivityTypes::CopyToPasteboard);
    EXPECT_TRUE(reports[0].completed && reports[1].completed);
}

// A photo's file copied: the clipboard holds its picture and names a copy that outlives the shared file,
// which goes when the share ends; the next copy takes that copy away.
TEST_F(ShareSheetTest, CopyOfAPhotoFileHoldsThePictureAndACopyThatOutlivesTheShare) {
    fs::path file = home.path() / "IMG_0001.JPG";
    { std::ofstream(file) << "the photo's bytes"; }
    auto photo = ActivityItem::withFile(file.string());
    // The file holds plain text and cannot be decoded as a picture, so the picture found on the
    // clipboard has to be this one.
    photo.image = testImage();
    ASSERT_TRUE(sheet({photo})->chooseActivity(ActivityTypes::CopyToPasteboard));
    // The file is copied in the background, so the report has to be waited for here, unlike in the
    // copy of plain items.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !reports.empty(); }, 10));
    EXPECT_TRUE(reports[0].completed);
    // Removes the shared file as the end of a share would. A clipboard that named the original
    // path would now point at nothing.
    fs::remove(file);

    auto& pasteboard = ui::Pasteboard::general();
    ASSERT_TRUE(pasteboard.hasImages());
    QImage pasted = pasteboard.image().qimage();
    ASSERT_EQ(pasted.size(), QSize(8, 6));
    EXPECT_EQ(pasted.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(pasted.pixelColor(5, 5), QColor(200, 40, 20));
    auto named = pasteboard.filePaths();
    ASSERT_EQ(named.size(), 1u);
    // The copy keeps the name of the original, since this is the name a pasted file gets.
    EXPECT_EQ(fs::path(named[0]).filename(), "IMG_0001.JPG");
    EXPECT_EQ(contents(named[0]), "the photo's bytes");

    // Two files of one name are both named.
    fs::path other = home.path() / "other";
    // A second folder is needed to have two files of the same name. Copies put into one folder
    // under their own names would overwrite each other.
    fs::create_directories(other);
    { std::ofstream(other / "IMG_0001.JPG") << "another photo"; }
    { std::ofstream(home.path() / "IMG_0001.JPG") << "the first photo"; }
    // Emptied so that the wait below ends with the new report and not at once with the old one.
    reports.clear();
    ASSERT_TRUE(sheet({ActivityItem::withFile((home.path() / "IMG_0001.JPG").string()),
                       ActivityItem::withFile((other / "IMG_0001.JPG").string())})
                    ->chooseActivity(ActivityTypes::CopyToPasteboard));
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !reports.empty(); }, 10));
    auto both = pasteboard.filePaths();
    ASSERT_EQ(both.size(), 2u);
    // The paths come in the order of the items, and each copy has its own content although the
    // names are equal.
    EXPECT_EQ(contents(both[0]), "the first photo");
    EXPECT_EQ(contents(both[1]), "another photo");
    // The earlier copy goes with the clipboard's content (removed on a worker).
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return !fs::exists(named[0]); }, 10));

    reports.clear();
    // A text brings no files of its own but still replaces the clipboard's content, so both copies
    // have to go.
    ASSERT_TRUE(sheet({ActivityItem::withText("next")})->chooseActivity(ActivityTypes::CopyToPasteboard));
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return !fs::exists(both[0]) && !fs::exists(both[1]); }, 10));
    EXPECT_EQ(pasteboard.string(), "next");
}

// A file dialog can take seconds to come up: progress shows over the window from the call until the
// dialog is on screen, and goes with the answer when the dialog never says it showed; the answer is
// delivered once.
TEST_F(ShareSheetTest, AFileDialogShowsProgressUntilItIsUp) {
    // Keeps the completion instead of calling it, so the test can look at the screen between the
    // call and the answer.
    struct HoldingDialogs : ui::FileDialogProvider {
        void run(const ui::FileDialogRequest& made,
                 std::function<void(std::vector<std::string>)> done) override {
            request = made;
            completion = std::move(done);
        }
        ui::FileDialogRequest request;
        std::function<void(std::vector<std::string>)> completion;
    };
    auto holding = std::make_shared<HoldingDialogs>();
    ui::DocumentPicker::setProvider(holding);
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Work queued by showing the window is finished first, so that the progress found later
    // belongs to the call under test.
    base::RunLoop::drain();

    // The first pass says that the dialog is up and then answers. The second only answers, so the
    // progress has to go with the answer alone.
    for (bool saysShown : {true, false}) {
        SCOPED_TRACE(saysShown ? "the dialog says it is up" : "the dialog only answers");
        int answers = 0;
        std::vector<std::string> answered;
        // The lambda refers to variables of this pass, so the answer has to be given before the
        // pass ends, as it is below.
        ui::DocumentPicker::pickDocuments({"Images (*.png)"}, false, [&](std::vector<std::string> paths) {
            ++answers;
            answered = std::move(paths);
        });
        // The call names no view. The progress has to find the window on screen and appear over
        // its root view.
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(root->view())) << "progress from the call";
        EXPECT_EQ(answers, 0);
        if (saysShown) {
            // The didShow function comes with the request, and the provider calls it once its
            // dialog is visible.
            ASSERT_TRUE(holding->request.didShow);
            holding->request.didShow();
            EXPECT_FALSE(ui::ProgressHUD::HUDForView(root->view())) << "gone once the dialog is up";
        }
        holding->completion({"/pictures/a.png"});
        EXPECT_FALSE(ui::ProgressHUD::HUDForView(root->view()));
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(answered, (std::vector<std::string>{"/pictures/a.png"}));
        // Lets anything still under way from this pass end, so that the next one starts with a
        // clean screen.
        advance(1);
        base::RunLoop::drain();
    }
    // The provider is shared by the whole process, so the fixture's one is put back in its place.
    ui::DocumentPicker::setProvider(dialogs);
}

TEST_F(ShareSheetTest, SaveToFilesReplacesTheChosenFileWhole) {
    fs::path target = home.path() / "Saved.txt";
    { std::ofstream(target) << "an older and much longer text that must not survive"; }
    // The older text is longer than the new one, so writing over it in place without cutting the
    // file would leave its tail behind.
    dialogs->answer = {target.string()};
    auto controller = sheet({ActivityItem::withText("new text")});
    ASSERT_TRUE(controller->chooseActivity(ActivityTypes::SaveToFiles));
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].mode, ui::FileDialogRequest::Mode::Save);
    // The suggestion is made from the kind of item. The path the user picks, Saved.txt, decides
    // where the text goes.
    EXPECT_EQ(dialogs->requests[0].suggestedName, "Text.txt");
    EXPECT_EQ(contents(target), "new text");
    // Written beside the target under a temporary name and renamed: nothing else is left there.
    for (auto& name : folderNames(home.path())) EXPECT_FALSE(base::File::isTemporaryName(name)) << name;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type, ActivityTypes::SaveToFiles);
    EXPECT_TRUE(reports[0].completed);
}

TEST_F(ShareSheetTest, SaveToFilesWritesAnImageAsPNGAndReportsCancelAndFailure) {
    fs::path target = home.path() / "Picture.png";
    dialogs->answer = {target.string()};
    ASSERT_TRUE(sheet({ActivityItem::withImage(testImage())})->chooseActivity(ActivityTypes::SaveToFiles));
    // Qt reads the file back. PNG keeps each pixel exactly, so the single blue corner can be
    // compared without a tolerance.
    QImage written(QString::fromStdString(target.string()));
    ASSERT_EQ(written.size(), QSize(8, 6));
    EXPECT_EQ(written.pixelColor(0, 0), QColor(0, 0, 255));

    dialogs->answer = {};  // the user cancels the dialog
    // Returns true although the user cancels: the value says that the activity was started, and
    // how it ended is told by the report.
    ASSERT_TRUE(sheet({ActivityItem::withText("x")})->chooseActivity(ActivityTypes::SaveToFiles));
    // The parent folder does not exist and saving does not create it, so the write fails.
    dialogs->answer = {(home.path() / "missing-folder" / "x.txt").string()};
    ASSERT_TRUE(sheet({ActivityItem::withText("x")})->chooseActivity(ActivityTypes::SaveToFiles));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports[0].completed);
    EXPECT_FALSE(reports[1].completed);
    // This is how a caller tells the two apart: cancelling gives completed false without an error,
    // a failed write gives completed false with one.
    EXPECT_FALSE(reports[1].error.has_value());
    EXPECT_FALSE(reports[2].completed);
    ASSERT_TRUE(reports[2].error.has_value());
    EXPECT_EQ(reports[2].error->domain, base::File::kErrorDomain);
}

TEST_F(ShareSheetTest, SavingSeveralItemsToAFolderNeverReplacesAFile) {
    fs::path folder = home.path() / "Out";
    fs::create_directories(folder);
    { std::ofstream(folder / "Text.txt") << "keep me"; }
    fs::path source = home.path() / "IMG_0001.JPG";
    { std::ofstream(source) << "jpeg bytes"; }
    // For several items the answer is a folder, asked for once, and not a path for each item.
    dialogs->answer = {folder.string()};
    auto controller = sheet({ActivityItem::withText("one"), ActivityItem::withText("two"),
                             ActivityItem::withFile(source.string())});
    ASSERT_TRUE(controller->chooseActivity(ActivityTypes::SaveToFiles));
    EXPECT_EQ(dialogs->requests.at(0).mode, ui::FileDialogRequest::Mode::Folder);
    // Text.txt is taken, so the first text becomes "Text 2.txt". That name is then taken too, and
    // the second text becomes "Text 3.txt". The photo's own name is free and is kept.
    EXPECT_EQ(folderNames(folder),
              (std::vector<std::string>{"IMG_0001.JPG", "Text 2.txt", "Text 3.txt", "Text.txt"}));
    EXPECT_EQ(contents(folder / "Text.txt"), "keep me");
    EXPECT_EQ(contents(folder / "Text 2.txt"), "one");
    EXPECT_EQ(contents(folder / "Text 3.txt"), "two");
    EXPECT_EQ(contents(folder / "IMG_0001.JPG"), "jpeg bytes");
    // Three files are written, but the activity ends once and so gives one report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].completed);
}

TEST_F(ShareSheetTest, OpenWithStartsTheDesktopHandlerWithOneArgument) {
    // The name has a leading dash, spaces, a semicolon and a tilde. It must arrive as one argument
    // that leads back to exactly this file.
    fs::path file = home.path() / "-n a photo; rm -rf ~.jpg";
    { std::ofstream(file) << "x"; }
    ASSERT_TRUE(sheet({ActivityItem::withFile(file.string())})->chooseActivity(ActivityTypes::OpenWith));
    ASSERT_EQ(launches.size(), 1u);
    // Exactly two entries, the program and one address, show that the spaces did not split the
    // name.
    ASSERT_EQ(launches[0].size(), 2u);
    EXPECT_EQ(launches[0][0], "xdg-open");
    // The path is encoded as a file address, so it is decoded before comparing. The encoded text
    // itself would differ, for example in its spaces.
    EXPECT_EQ(QUrl(QString::fromStdString(launches[0][1])).toLocalFile().toStdString(), file.string());
    EXPECT_EQ(launches[0][1].rfind("file://", 0), 0u);

    ASSERT_TRUE(sheet({ActivityItem::withURL("https://example.org/a b?q=$(id)")})
                    ->chooseActivity(ActivityTypes::OpenWith));
    ASSERT_EQ(launches.size(), 2u);
    // The space is encoded as %20 while $(id) stays as it is, because the address is passed on as
    // an argument and not as part of a command line.
    EXPECT_EQ(launches[1], (std::vector<std::string>{"xdg-open", "https://example.org/a%20b?q=$(id)"}));

    // Links that are not web or mail addresses are refused, and so reported.
    for (std::string link : {"javascript:alert(1)", "--help", "file:///etc/passwd", "https://"}) {
        reports.clear();
        ASSERT_TRUE(sheet({ActivityItem::withURL(link)})->chooseActivity(ActivityTypes::OpenWith));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].completed) << link;
    }
    // The count has not moved since the two accepted items, so none of the refused links reached
    // the runner.
    EXPECT_EQ(launches.size(), 2u);

    // An image is handed over as a file of its own.
    ASSERT_TRUE(sheet({ActivityItem::withImage(testImage())})->chooseActivity(ActivityTypes::OpenWith));
    ASSERT_EQ(launches.size(), 3u);
    // The image had no file before, so the one named here was written for the opener and has to be
    // still there when the opener reads it.
    std::string opened = QUrl(QString::fromStdString(launches[2][1])).toLocalFile().toStdString();
    EXPECT_EQ(QImage(QString::fromStdString(opened)).size(), QSize(8, 6));
}

// When the desktop's opener does not start, the user is told so in an alert over the screen that showed
// the sheet, naming the package that brings it; a refused link is only reported.
TEST_F(ShareSheetTest, OpenWithTellsTheUserWhenTheOpenerDoesNotStart) {
    // Replaces the fixture's runner by one that cannot start anything. TearDown clears it like the
    // other.
    ui::DesktopLauncher::shared().setRunner([](const std::vector<std::string>&) { return false; });
    auto root = shownScreen();
    fs::path file = home.path() / "photo.jpg";
    { std::ofstream(file) << "x"; }

    auto shown = sheet({ActivityItem::withFile(file.string())});
    // The sheet is presented here because the alert needs a screen to appear over, and the sheet
    // itself is gone by then.
    root->presentViewController(shown, false);
    ASSERT_TRUE(shown->chooseActivity(ActivityTypes::OpenWith));
    advance(1);  // the sheet goes away, then the activity runs
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !reports.empty(); }, 10));
    EXPECT_FALSE(reports[0].completed);
    ASSERT_TRUE(reports[0].error);
    // The alert may come after the report, so it is waited for by type. The cast below can then be
    // static.
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] { return std::dynamic_pointer_cast<ui::AlertController>(root->presentedViewController()) != nullptr; },
        10));
    auto alert = std::static_pointer_cast<ui::AlertController>(root->presentedViewController());
    EXPECT_EQ(alert->title(), "Open With\u2026");
    EXPECT_NE(alert->message().find("xdg-utils"), std::string::npos) << alert->message();
    ASSERT_EQ(alert->actions().size(), 1u);
    // Closing the alert and waiting until it is gone frees the root to present the next sheet.
    alert->performAction(alert->actions()[0]);
    advance(1);
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return root->presentedViewController() == nullptr; }, 10));

    reports.clear();
    auto refused = sheet({ActivityItem::withURL("javascript:alert(1)")});
    root->presentViewController(refused, false);
    ASSERT_TRUE(refused->chooseActivity(ActivityTypes::OpenWith));
    advance(1);
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !reports.empty(); }, 10));
    EXPECT_FALSE(reports[0].completed);
    // A refused link carries no error, unlike an opener that did not start, and this goes with
    // showing no alert.
    EXPECT_FALSE(reports[0].error);
    // Runs the queued work first, so that an alert on its way would be up before the check that
    // there is none.
    base::RunLoop::drain();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// The desktop's opener is waited for: one that starts but finds no application ends the activity
// failing, with what it said in an alert; one that hands the file over completes it. With two files
// each goes to an opener of its own, and one failing of the two is told once both have ended. (The
// opener here is a program of the test's own on PATH, run as the real one is.)
TEST_F(ShareSheetTest, OpenWithTellsWhatTheOpenerSaidWhenItFails) {
    // Without a runner of the test's own, the launcher starts a real process.
    ui::DesktopLauncher::shared().setRunner(nullptr);
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    // The test's folder stands first, so its xdg-open is found before an installed one. The system
    // folders stay for what the scripts need, and the old PATH returns when this object goes.
    testsupport::ScopedEnvironment path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
    auto root = shownScreen();
    fs::path file = home.path() / "photo.jpg", second = home.path() / "second.jpg";
    { std::ofstream(file) << "x"; }
    { std::ofstream(second) << "x"; }
    // One opener script for each pass and what is expected of it. An alert is looked for only when
    // completed is false, so told may be null in the other cases.
    struct Case {
        const char* name;
        const char* script;
        bool completed;
        const char* told;  // in the alert; none when completed
        bool twoFiles = false;
    } cases[] = {
        {"no application", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n", false,
         "no method available for opening"},
        {"silent failure", "exit 4\n", false, "status 4"},
        {"handed over", "exit 0\n", true, nullptr},
        {"the second of two has no application",
         "case \"$1\" in *second*) echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3;; esac\n"
         "exit 0\n",
         false, "second.jpg", true},
        {"both handed over", "exit 0\n", true, nullptr, true},
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        {
            // The file is emptied and written anew in each pass, and the inner block closes it, so
            // the whole script is on disk before it is run.
            std::ofstream opener(bin / "xdg-open", std::ios::trunc);
            opener << "#!/bin/sh\n" << test.script;
        }
        // A newly written file has no right to be executed, and without it the opener could not be
        // started.
        fs::permissions(bin / "xdg-open", fs::perms::owner_all, fs::perm_options::replace);
        reports.clear();
        std::vector<ActivityItem> items{ActivityItem::withFile(file.string())};
        if (test.twoFiles) items.push_back(ActivityItem::withFile(second.string()));
        auto shown = sheet(items);
        root->presentViewController(shown, false);
        ASSERT_TRUE(shown->chooseActivity(ActivityTypes::OpenWith));
        advance(1);
        // A real process has to start and end here, so the limit is longer than in the other
        // tests.
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return !reports.empty(); }, 20));
        advance(1);
        base::RunLoop::drain();
        // Two files start two openers, yet the sheet reports once, after both have ended.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].completed, test.completed);
        if (test.completed) {
            EXPECT_FALSE(reports[0].error);
            // Gives an alert time to appear before the absence of one is checked. The continue
            // then skips the part that reads the alert.
            advance(1);
            base::RunLoop::drain();
            EXPECT_EQ(root->presentedViewController(), nullptr);
            continue;
        }
        ASSERT_TRUE(base::RunLoop::runUntil(
            [&] { return std::dynamic_pointer_cast<ui::AlertController>(root->presentedViewController()) != nullptr; },
            10));
        auto alert = std::static_pointer_cast<ui::AlertController>(root->presentedViewController());
        EXPECT_EQ(alert->title(), "Open With\u2026");
        EXPECT_NE(alert->message().find(test.told), std::string::npos) << alert->message();
        alert->performAction(alert->actions()[0]);
        advance(1);
        // The next pass presents over the same root, so this alert has to be gone first.
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return root->presentedViewController() == nullptr; }, 10));
    }
}

TEST_F(ShareSheetTest, ProvidersMakeTheirItemsOffTheMainThreadForTheChosenActivity) {
    fs::path file = home.path() / "photo.jpg";
    { std::ofstream(file) << "x"; }
    auto provider = std::make_shared<SlowProvider>(file.string());
    auto controller = sheet({ActivityItem::withProvider(provider)});
    // The placeholder (an image) decides what is offered.
    EXPECT_EQ(offered(*controller),
              (std::vector<std::string>{ActivityTypes::CopyToPasteboard, ActivityTypes::SaveToFiles,
                                        ActivityTypes::OpenWith}));
    // Returns true before the item exists: the choice is accepted, and the provider then makes the
    // item on a worker.
    ASSERT_TRUE(controller->chooseActivity(ActivityTypes::OpenWith));
    EXPECT_FALSE(controller->chooseActivity(ActivityTypes::CopyToPasteboard));  // one at a time
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !reports.empty(); }, 10));
    EXPECT_FALSE(provider->madeOnMainThread);
    // The provider can ask which activity it works for, so the type has to be set before item() is
    // called.
    EXPECT_EQ(provider->madeFor, ActivityTypes::OpenWith);
    ASSERT_EQ(launches.size(), 1u);
    // The opener gets the file the provider made and not the placeholder image.
    EXPECT_EQ(QUrl(QString::fromStdString(launches[0][1])).toLocalFile().toStdString(), file.string());
}

TEST_F(ShareSheetTest, CompletionIsReportedExactlyOnce) {
    auto custom = std::make_shared<CountingActivity>();
    auto window = std::make_shared<ui::Window>(base::Rect(0, 0, 390, 844));
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    // Chosen while presented: the sheet goes away first, then the activity runs and finishes (twice).
    auto presented = sheet({ActivityItem::withImage(testImage()), ActivityItem::withText("t")}, {custom});
    root->presentViewController(presented, false);
    ASSERT_TRUE(presented->chooseActivity("test.counting"));
    advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(custom->performed, 1);
    // Both items arrive, although the activity accepts the list for its image alone.
    EXPECT_EQ(custom->prepared, 2u);
    // Together with the activity's two finishes this makes three chances to report, and only the
    // first may count.
    presented->cancel();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type, "test.counting");
    EXPECT_TRUE(reports[0].completed);

    // Closed: reported as no activity, once, however it goes away.
    reports.clear();
    auto closed = sheet({ActivityItem::withText("t")});
    root->presentViewController(closed, false);
    // The second call comes while the first may still be closing the sheet, and it must not add a
    // report.
    closed->cancel();
    closed->cancel();
    advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // A sheet that has been closed accepts no further choice and reports nothing for it.
    EXPECT_FALSE(closed->chooseActivity(ActivityTypes::CopyToPasteboard));
    auto dismissed = sheet({ActivityItem::withText("t")});
    root->presentViewController(dismissed, false);
    // Here the presenter takes the sheet away without a call on the sheet itself, and that has to
    // count as closing it too.
    root->dismissViewController(false);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].type, "");
    EXPECT_FALSE(reports[0].completed);
    EXPECT_EQ(reports[1].type, "");
}

// The wheel over the sheet (its card, its edge, the dimming around it) makes no touches there: the sheet
// stays up and no activity is chosen.
TEST_F(ShareSheetTest, AWheelNotchOverTheSheetLeavesItOpen) {
    auto window = std::make_shared<ui::Window>(base::Rect(0, 0, 390, 844));
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto shown = sheet({ActivityItem::withText("t")});
    root->presentViewController(shown, false);
    advance(1);
    window->layoutIfNeeded();
    std::shared_ptr<ui::View> card;
    // The card is recognised by its type, as the only view here that the test takes for one with a
    // visual effect.
    for (const auto& view : shown->view()->subviews())
        if (std::dynamic_pointer_cast<ui::VisualEffectView>(view)) card = view;
    ASSERT_TRUE(card);
    const base::Rect frame = card->convertRectToView(card->bounds(), nullptr);
    // The card's left edge, a point 30 above its bottom, and a point near the top of the window
    // outside the card. Each gets a notch in both directions, since scrolling might be taken for a
    // drag either way.
    for (base::Point place : {base::Point{frame.minX(), frame.midY()}, base::Point{frame.midX(), frame.maxY() - 30},
                              base::Point{195, 80}})
        for (double notches : {1.0, -1.0}) {
            window->wheel(place, notches, false);
            advance(1);
            base::RunLoop::drain();
        }
    // A touch begun by the wheel and not ended would still be active here, even with the sheet in
    // place.
    EXPECT_FALSE(window->hasActiveTouches());
    EXPECT_EQ(root->presentedViewController(), shown);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ShareSheetTest, RendersTheSheetOverAScreen) {
    auto window = std::make_shared<ui::Window>(base::Rect(0, 0, 390, 844));
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // A colourful screen behind, so that the blur shows.
    QImage backdrop(390, 844, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&backdrop);
        QLinearGradient gradient(0, 0, 390, 844);
        gradient.setColorAt(0, QColor(255, 120, 40));
        gradient.setColorAt(1, QColor(30, 90, 220));
        painter.fillRect(backdrop.rect(), gradient);
        // A white band from 600 to 640 gives a hard edge at a known height, which the blur has to
        // soften.
        painter.fillRect(QRect(0, 600, 390, 40), Qt::white);
    }
    auto backdropView = std::make_shared<ui::ImageView>(ui::Image(backdrop));
    backdropView->setFrame(root->view()->bounds());
    root->view()->addSubview(backdropView);
    // The counting activity accepts the image, so the picture shows an activity of the app's own
    // beside the built-in ones.
    auto controller = sheet({ActivityItem::withImage(testImage())}, {std::make_shared<CountingActivity>()});
    root->presentViewController(controller, false);
    ui::Image image = window->render(2);
    uitest::writeSnapshot(image, "share_sheet");
    // The white band under the card is blurred: its edge is no longer sharp.
    base::Rect card = controller->view()->subviews().at(1)->frame();
    // The band's edge must lie below the card's top, or the samples would not be seen through the
    // card.
    ASSERT_LT(card.minY(), 600);
    // Points are doubled for the scale of 2. The samples lie 4 points above and 4 points below the
    // band's edge, at pixel rows 1192 and 1208.
    QColor above = image.qimage().pixelColor(100 * 2, 596 * 2);
    QColor inside = image.qimage().pixelColor(100 * 2, 604 * 2);
    // In the plain backdrop the gradient has a lightness of about 127 at the upper point and the
    // white band has 255, a step of about 128. Staying below 60 shows that the edge has been
    // softened.
    EXPECT_LT(std::abs(above.lightness() - inside.lightness()), 60);
    controller->cancel();
}
