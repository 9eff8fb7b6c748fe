// The picker's Files row, pressed where the source list draws it, opens the desktop's file dialog on the
// picture kinds the library reads: a dialog that shows only the files its filter matches offers a BMP
// beside a PNG, and both are picked.
#include "BrowserUiTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <filesystem>

#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "platform/ui/DocumentPicker.h"
#include "support/WindowGestures.h"

namespace {

// A file dialog on one folder: it answers with every file there whose name one of the request's
// filter patterns matches, as the desktop's dialog lists them.
class FolderDialog : public ui::FileDialogProvider {
public:
    explicit FolderDialog(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void run(const ui::FileDialogRequest& request,
             std::function<void(std::vector<std::string>)> completion) override {
        ++runs;
        QStringList patterns;
        for (const auto& filter : request.nameFilters) {
            const auto open = filter.find('('), close = filter.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            patterns += QString::fromStdString(filter.substr(open + 1, close - open - 1))
                            .split(' ', Qt::SkipEmptyParts);
        }
        std::vector<std::string> shown;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (QDir::match(patterns, QString::fromStdString(entry.path().filename().string())))
                shown.push_back(entry.path().string());
        completion(shown);
    }
    int runs = 0;

private:
    std::filesystem::path folder_;
};

class PickerFilesTest : public browsertest::BrowserUiTest {
protected:
    void TearDown() override {
        ui::DocumentPicker::setProvider(nullptr);
        browsertest::BrowserUiTest::TearDown();
    }
};

TEST_F(PickerFilesTest, TheFilesRowOffersEveryPictureKindTheLibraryReads) {
    const auto folder = scopedHome.path() / "pictures";
    std::filesystem::create_directories(folder);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 90));
    ASSERT_TRUE(image.save(QString::fromStdString((folder / "scan.bmp").string()), "BMP"));
    ASSERT_TRUE(image.save(QString::fromStdString((folder / "photo.png").string()), "PNG"));
    auto dialog = std::make_shared<FolderDialog>(folder);
    ui::DocumentPicker::setProvider(dialog);

    auto picker = std::make_shared<ZOVMultiImagePickerViewController>();
    picker->setMaximumImageCount(9);
    window->setRootViewController(picker);
    window->makeKeyAndVisible();
    settle(0.1);
    auto list = std::dynamic_pointer_cast<ZOVMIPLibraryViewController>(
        picker->embeddedNavigationController()->viewControllers().front());
    ASSERT_TRUE(list);
    const auto& rows = ZOVMIPLibraryViewController::rows();
    int files = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].tag == ZOVMIPLibraryViewController::kFilesRowTag) files = int(i);
    ASSERT_GE(files, 0);
    window->layoutIfNeeded();
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, list->tableView()->cellForRowAtIndexPath({0, files})));
    ASSERT_TRUE(waitFor([&] { return dialog->runs == 1 && !picker->pickedAssets().empty(); }));
    std::vector<std::string> names;
    for (const auto& asset : picker->pickedAssets())
        names.push_back(std::filesystem::path(asset->persistentIdentifier().value_or("")).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"photo.png", "scan.bmp"}));
}

}  // namespace
