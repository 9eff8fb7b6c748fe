/*
 * Shows the information drawer: a table whose rows, icons and actions all come from tableData_,
 * plus a header with the version and account button and a footer with the companion button. A tap
 * on a row puts its selector string on the main queue, and performAction turns that string into a
 * method call, which opens a link, starts an e-mail or presents a screen. The What's New badge
 * depends on a checksum of the bundled page: closing the page stores the checksum in the user
 * defaults, and the table reload that follows removes the badge. Callbacks that can outlive the
 * controller hold it weakly and do nothing once it is gone.
 */
#include "app/ui/ZOVInfoViewController.h"


#include <array>
#include <cctype>

#include "app/core/GAManager.h"
#include "app/ui/ZOVIDViewController.h"
#include "app/ui/ZOVLegalViewController.h"
#include "app/ui/ZOVUISkin.h"
#include "common/UIDeviceHardware.h"
#include "platform/base/Bundle.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RichTextView.h"

using namespace GAManagerText;

namespace {

// These are the fallbacks for addressFor, used when the user defaults hold no string under the
// same key. A key without an entry here falls back to an empty address.
const std::map<std::string, std::string>& defaultAddresses() {
    // The map is built once and returned by reference. addressFor calls this function repeatedly
    // and compares iterators from those calls, which is valid only because they belong to the same
    // map; returning a copy would break it.
    static const std::map<std::string, std::string> addresses = {
        {"Info.SupportURL", "https://pixqua.example.org/support"},
        {"Info.WebsiteURL", "https://pixqua.example.org/"},
        {"Info.FacebookURL", "https://www.facebook.com/pixqua"},
        {"Info.TwitterURL", "https://twitter.com/pixqua"},
        {"Info.SupportMail", "support@pixqua.example.org"},
    };
    return addresses;
}

// Works byte by byte, so a UTF-8 character of several bytes becomes several escapes: a space gives
// %20, a newline %0A and "é" %C3%A9.
std::string percentEncode(const std::string& text) {
    std::string out;
    // The unsigned type matters for bytes above 127: a negative value passed to std::isalnum is
    // undefined, and as a signed char the byte C3 would be formatted as FFFFFFC3.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out.push_back(static_cast<char>(c));
        else
            out += base::format("%%%02X", c);
    }
    return out;
}

std::string infoString(const char* key) {
    return base::Bundle::main().objectForInfoDictionaryKey(key).toString();
}

// Returns what follows the last dot: "2.1.345" gives "345". Text without a dot comes back whole,
// and text ending in a dot gives an empty string.
std::string lastComponent(const std::string& version) {
    auto dot = version.rfind('.');
    return dot == std::string::npos ? version : version.substr(dot + 1);
}

}  // namespace

ZOVInfoViewController::ZOVInfoViewController() = default;

// The common reflected CRC-32, as used by zip and zlib: it starts from all ones and inverts the
// result at the end. The text "123456789" gives 0xCBF43926. A length of zero gives 0 and never
// touches the pointer. Results are kept in the user defaults between runs, so changing the
// algorithm would make the page count as unread again.
std::uint32_t ZOVInfoViewController::crc32(const std::uint8_t* bytes, std::size_t length) {
    // The table is computed on the first call and then reused. Entry n is n after eight single-bit
    // steps, so the main loop can take a whole byte at a time. For n = 128, seven plain shifts
    // leave 1 and the eighth step yields 0xEDB88320.
    static const auto table = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            values[n] = c;
        }
        return values;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t index = 0; index < length; ++index)
        crc = table[(crc ^ bytes[index]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::optional<std::string> ZOVInfoViewController::whatsNewHTMLPath() {
    return base::Bundle::main().pathForResourcePath("WhatsNew/WhatsNew.html");
}

// Gives 0 when the page is absent or cannot be read. Nothing is cached: every call reads the file
// again, and that includes each time the What's New cell is configured.
std::uint32_t ZOVInfoViewController::whatsNewCRC32() {
    auto path = whatsNewHTMLPath();
    if (!path) return 0;
    auto data = base::File::read(*path, 16 * 1024 * 1024);
    if (!data) return 0;
    return crc32(data->data(), data->size());
}

// What is compared is the page's content, not a version number: a release with an unchanged page
// stays read, while any edit to the page brings the badge back. A missing or non-numeric stored
// value counts as unread.
bool ZOVInfoViewController::didShowWhatsNewForThisVersion() {
    base::Value stored = base::UserDefaults::standard().value(kWhatsNewViewedKey);
    if (!stored.isNumber()) return false;
    // Both this comparison and the stored value use 64 bits, so a checksum above the signed 32-bit
    // range, such as 3421780262, keeps its positive value.
    return stored.toInt() == static_cast<std::int64_t>(whatsNewCRC32());
}

// The checksum is taken at the moment of the call, so it describes the page as it is on disk when
// the user closes it.
void ZOVInfoViewController::setDidShowWhatsNewForThisVersion() {
    auto& defaults = base::UserDefaults::standard();
    defaults.setValue(kWhatsNewViewedKey, static_cast<std::int64_t>(whatsNewCRC32()));
    defaults.synchronize();
}

// Either 0 or 1. The cell tests it only for being non-zero and does not display the number.
int ZOVInfoViewController::badgeCount() {
    return didShowWhatsNewForThisVersion() ? 0 : 1;
}

// A short version "2.1" with the build "2.1.345" gives "Version: 2.1 (345)".
std::string ZOVInfoViewController::versionText(const std::string& shortVersion,
                                               const std::string& buildVersion) {
    return base::format("Version: %s (%s)", shortVersion.c_str(), lastComponent(buildVersion).c_str());
}

// A value in the user defaults wins over the built-in address. With neither, the result is empty,
// which callers take as "no such link": openWebPage does nothing and the companion button is
// hidden.
std::string ZOVInfoViewController::addressFor(const std::string& key) {
    auto fallback = defaultAddresses().find(key);
    return base::UserDefaults::standard().stringForKey(
        key, fallback == defaultAddresses().end() ? "" : fallback->second);
}

void ZOVInfoViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 280, 600});
    root->setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
    // The header (version and account) is the first section's and scrolls with the rows: in a window too
    // short for the whole list it never stays pinned over the rows that pass beneath it. With the heights
    // the drawer gives every header and footer, the grouped style lays the rows out as the plain one does.
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    // The 280 by 600 frame is only a starting size; the mask lets the table follow the root view
    // when that is resized.
    tableView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    tableView_->setBackgroundColor(ui::Color::clear());
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    root->addSubview(tableView_);
    setView(root);
}

// Each row holds a name (also the key for its translation), an image name and a selector. The
// selector must match a string in performAction, or the tap has no effect. Position matters too:
// the header belongs to section 0 and the footer to the last section, so a section appended here
// takes over the footer.
void ZOVInfoViewController::viewDidLoad() {
    tableData_ = {
        {{"What's New", "Info-News", "whatsNewAction:"}},
        {{"Support", "Support", "supportAction:"},
         {"Legal Notices", "Legal", "legalAction:"},
         {"Contact Us", "Contact", "contactAction:"}},
        {{"Facebook", "Facebook", "facebookAction:"},
         {"Twitter", "Twitter", "twitterAction:"},
         {"Website", "Website", "websiteAction:"}},
    };
    auto self = std::static_pointer_cast<ZOVInfoViewController>(shared_from_this());
    tableView_->registerCell("Cell", [](const std::string& identifier) {
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    });
    // The data source is set after the rows are filled in and the cell is registered, since from
    // here on the table may ask for both.
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
}

// The path is empty until the first tap. It is not cleared afterwards, so later appearances
// deselect the same row again, which is harmless for a row already deselected.
void ZOVInfoViewController::viewWillAppear(bool animated) {
    if (selectedIndexPath_) tableView_->deselectRowAtIndexPath(*selectedIndexPath_, animated);
}

void ZOVInfoViewController::viewDidAppear(bool) {
    GAManager::trackScreen(std::string(kScreenInfo));
}

int ZOVInfoViewController::numberOfSectionsInTableView(ui::TableView&) {
    return static_cast<int>(tableData_.size());
}

// An unknown section has no rows. The check comes before the cast because a negative section would
// turn into a huge index. cellForRowAtIndexPath and didSelectRowAtIndexPath index tableData_
// unchecked and rely on the counts given here.
int ZOVInfoViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section >= 0 && section < static_cast<int>(tableData_.size())
               ? static_cast<int>(tableData_[static_cast<std::size_t>(section)].size())
               : 0;
}

std::shared_ptr<ui::TableViewCell> ZOVInfoViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                ui::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell", indexPath);
    const Row& row =
        tableData_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row())];
    // Cells are reused among rows, so everything that shows is set again here and nothing is
    // assumed from the cell's previous use.
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setBackgroundColor(ui::Color::clear());
    cell->textLabel()->setFont(ui::Font::fontWithName("Avenir", 20));
    cell->textLabel()->setTextColor(ui::Color::white());
    cell->textLabel()->setText(base::localized(row.name));
    cell->imageView()->setImage(ui::Image::named(row.icon));
    // While the page is unread, a badge is created and remembered in badge_. After the page is
    // closed, the reload comes back here with a count of 0 and badge_ still set, which triggers
    // the shrinking animation once; with badge_ empty, later reloads skip both branches.
    if (row.selector == "whatsNewAction:") {
        if (badgeCount() != 0) {
            badge_ = std::make_shared<ui::BadgeView>();
            // The single space makes a badge without a number. It is sized before it is centred, 4
            // points in from the image view's right edge: for a width of 30 the centre is at x =
            // 26, y = 9.
            badge_->setText(" ");
            badge_->sizeToFit();
            badge_->setCenter({cell->imageView()->bounds().size.width - 4, 9});
            cell->imageView()->addSubview(badge_);
        } else if (badge_) {
            // The closures share this local copy, which keeps the badge alive until the animation
            // has removed it, although badge_ is reset straight away.
            auto badge = badge_;
            ui::View::animate(
                0.3, [badge] { badge->setTransform(base::AffineTransform::scale(0.01, 0.01)); },
                [badge](bool) { badge->removeFromSuperview(); });
            badge_.reset();
        }
    }
    return cell;
}

void ZOVInfoViewController::didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) {
    selectedIndexPath_ = indexPath;
    // The string is copied because the queued closure runs after this method has returned.
    std::string selector =
        tableData_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row())]
            .selector;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Queued work on the main queue runs once the current callback is over, so the row starts to
    // deselect before any screen is presented.
    base::Queue::main().async([weak, selector] {
        if (auto strong = std::static_pointer_cast<ZOVInfoViewController>(weak.lock()))
            strong->performAction(selector);
    });
    tableView.deselectRowAtIndexPath(indexPath, true);
}

// The header is built once and kept, so the version and the button title are read a single time in
// the controller's life.
std::shared_ptr<ui::View> ZOVInfoViewController::viewForHeaderInSection(ui::TableView&, int section) {
    if (section != 0) return nullptr;
    if (!header_) {
        header_ = std::make_shared<ui::View>(base::Rect{0, 0, 280, 64});
        auto label = std::make_shared<ui::Label>();
        label->setTag(1);
        // The version ends before the account button on the same line.
        label->setFrame({16, 20, 184 - 8 - 16, 30});
        // The frame runs from 16 to 176, 160 points wide, which leaves 8 before the button at 184.
        // A longer version text is shrunk to fit.
        label->setAdjustsFontSizeToFitWidth(true);
        label->setTextColor(ui::Color::lightGray());
        label->setText(versionText(infoString("CFBundleShortVersionString"), infoString("CFBundleVersion")));
        header_->addSubview(label);
        auto account = ui::Button::create(ui::ButtonType::System);
        account->setTag(2);
        account->setFrame({184, 20, 80, 30});
        account->setTitle(base::localized("zovID"));
        // The controller owns the header, which owns the button and its closure. A strong pointer
        // captured here would close that circle and the controller would never be freed.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        account->addTarget(
            [weak] {
                if (auto strong = std::static_pointer_cast<ZOVInfoViewController>(weak.lock())) strong->zovIDAction();
            },
            ui::ControlEvent::TouchUpInside);
        header_->addSubview(account);
    }
    return header_;
}

// The 64 must stay equal to the height of the view built in viewForHeaderInSection.
double ZOVInfoViewController::heightForHeaderInSection(ui::TableView&, int section) {
    return section == 0 ? 64 : 0;
}

std::shared_ptr<ui::View> ZOVInfoViewController::viewForFooterInSection(ui::TableView&, int section) {
    if (section != static_cast<int>(tableData_.size()) - 1) return nullptr;
    if (!footer_) {
        footer_ = std::make_shared<ui::View>(base::Rect{0, 0, 280, 88});
        auto label = std::make_shared<ui::Label>();
        // The tags run the other way round from the header: here the label is 2 and the button 1.
        // A search by tag must therefore start from the right one of the two views.
        label->setTag(2);
        label->setFrame({16, 12, 248, 22});
        label->setFont(ui::Font::fontWithName("Avenir", 14));
        label->setTextColor(ui::Color::lightGray());
        label->setText(base::localized("Pixqua Pro"));
        footer_->addSubview(label);
        auto companion = ui::Button::create(ui::ButtonType::System);
        companion->setTag(1);
        companion->setFrame({16, 42, 248, 32});
        companion->setTitle(base::localized("Get Our Camera App"));
        // Decided once, when the footer is built: an address set later does not reveal the button
        // in this controller. The footer keeps its full height of 88 even when the button is
        // hidden.
        companion->setHidden(addressFor(kCompanionAppKey).empty());
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        companion->addTarget(
            [weak] {
                if (auto strong = std::static_pointer_cast<ZOVInfoViewController>(weak.lock())) strong->vantrelAction();
            },
            ui::ControlEvent::TouchUpInside);
        footer_->addSubview(companion);
    }
    return footer_;
}

// The size is cast before 1 is subtracted, so an empty table gives -1, which matches no section,
// instead of wrapping around to a huge unsigned number.
double ZOVInfoViewController::heightForFooterInSection(ui::TableView&, int section) {
    return section == static_cast<int>(tableData_.size()) - 1 ? 88 : 0;
}

// Maps the selector strings of tableData_ to methods; an unknown string is ignored. A new row
// needs a branch here as well. The account and companion buttons call their methods directly and
// do not pass through this chain.
void ZOVInfoViewController::performAction(const std::string& selector) {
    if (selector == "whatsNewAction:")
        whatsNewAction();
    else if (selector == "supportAction:")
        supportAction();
    else if (selector == "legalAction:")
        legalAction();
    else if (selector == "contactAction:")
        contactAction();
    else if (selector == "facebookAction:")
        facebookAction();
    else if (selector == "twitterAction:")
        twitterAction();
    else if (selector == "websiteAction:")
        websiteAction();
    else if (selector == "zovIDAction:")
        zovIDAction();
    else if (selector == "vantrelAction:")
        vantrelAction();
}

// Opening the page does not mark it as read; that happens in whatsNewDoneAction. If the page is
// absent, nothing is shown.
void ZOVInfoViewController::whatsNewAction() {
    auto path = whatsNewHTMLPath();
    if (!path) return;
    auto screen = std::make_shared<ui::ViewController>();
    auto content = screen->view();
    content->setBackgroundColor(ui::Color::white(0.2, 1));
    // The page is inset by 8 points on every side: content 400 wide gives a page 384 wide. The
    // flexible mask below keeps those margins when the content is resized.
    auto page = std::make_shared<ui::RichTextView>(
        base::Rect{8, 8, content->bounds().size.width - 16, content->bounds().size.height - 16});
    page->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    page->setBackgroundColor(ui::Color::white(0.2, 1));
    page->setTextColor(ui::Color::white());
    // The page is loaded before anything is presented, so a failure is only logged and the user
    // stays in the drawer instead of facing an empty screen.
    if (auto loaded = page->loadHTMLFile(*path); !loaded) {
        base::log("Failed to load " + *path + ": " + loaded.error().localizedDescription);
        return;
    }
    content->addSubview(page);
    screen->navigationItem()->setTitle(base::localized("What's New"));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    screen->navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withTitle(
        base::localized("Done"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
            if (auto strong = std::static_pointer_cast<ZOVInfoViewController>(weak.lock()))
                strong->whatsNewDoneAction();
        }));
    auto navigation = std::make_shared<ui::NavigationController>();
    // Escape takes the same path as the Done button, so closing the page by keyboard also marks it
    // as read.
    screen->addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Done"), [weak] {
                               if (auto strong = std::static_pointer_cast<ZOVInfoViewController>(weak.lock()))
                                   strong->whatsNewDoneAction();
                           }});
    navigation->setViewControllers({screen});
    navigation->navigationBar()->setBarTintColor(ZOVUISkin::sharedSkin().themeColor());
    navigation->view()->setTintColor(ZOVUISkin::sharedSkin().tintColor());
    presentViewController(navigation, true);
}

// The order matters. The checksum is stored first, because the reload compares against it to
// decide whether the badge goes. The reload waits until the dismissal has completed, so the badge
// shrinks when the table is back in view.
void ZOVInfoViewController::whatsNewDoneAction() {
    setDidShowWhatsNewForThisVersion();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dismissViewController(true, [weak] {
        if (auto strong = std::static_pointer_cast<ZOVInfoViewController>(weak.lock()))
            strong->tableView_->reloadData();
    });
}

namespace {

// Opens a web page in the desktop's browser; when none can be started the user is told where to go.
void openWebPage(ZOVInfoViewController& controller, const std::string& address) {
    // An empty address ends here without a message, before the launcher is tried. The alert is for
    // a launcher that reports failure, and it includes the address so that the user can open it by
    // other means.
    if (address.empty() || ui::DesktopLauncher::shared().openURL(address)) return;
    controller.showErrorAlertWithTitle(
        base::localized("Unable to Open the Page"),
        base::substitute(base::localized("No web browser could be started. The page is at %s"), {address}));
}

}  // namespace

void ZOVInfoViewController::supportAction() {
    GAManager::trackEvent(kCategoryUI, kActionInfo, kLabelSupport);
    openWebPage(*this, addressFor("Info.SupportURL"));
}

void ZOVInfoViewController::legalAction() {
    GAManager::trackEvent(kCategoryUI, kActionInfo, kLabelSupport);
    auto legal = std::make_shared<ZOVLegalViewController>();
    legal->navigationItem()->setTitle(base::localized("Legal Notices"));
    legal->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    // Passes the screen's callback on to this controller through a weak pointer, so the legal
    // screen does not keep the controller alive.
    struct Forwarder : ZOVLegalViewControllerDelegate {
        std::weak_ptr<ui::ViewController> owner;
        void legalViewControllerDidFinish(ZOVLegalViewController& controller) override {
            if (auto strong = std::static_pointer_cast<ZOVInfoViewController>(owner.lock()))
                strong->legalViewControllerDidFinish(controller);
        }
    };
    auto forwarder = std::make_shared<Forwarder>();
    forwarder->owner = weak_from_this();
    legal->delegate = forwarder;
    legalDelegate_ = forwarder;
    presentInNavigationController(legal);
}

// Shared by the legal and account screens. The navigation controller supplies the bar that shows
// the title the caller has put in the screen's navigation item, so that title is set before this
// call.
void ZOVInfoViewController::presentInNavigationController(const std::shared_ptr<ui::ViewController>& screen) {
    auto navigation = std::make_shared<ui::NavigationController>();
    navigation->setViewControllers({screen});
    navigation->navigationBar()->setTranslucent(true);
    navigation->view()->setTintColor(ZOVUISkin::sharedSkin().selectionColor());
    presentViewController(navigation, true);
}

// The argument is not used: the call dismisses whatever this controller is presenting.
void ZOVInfoViewController::legalViewControllerDidFinish(ZOVLegalViewController&) {
    dismissViewController(true);
}

void ZOVInfoViewController::vantrelAction() {
    std::string address = addressFor(kCompanionAppKey);
    openWebPage(*this, address);
}

// Follows the same pattern as legalAction: a forwarder takes the end of the account screen back to
// zovIDViewControllerDidFinish, which closes it.
void ZOVInfoViewController::zovIDAction() {
    GAManager::trackEvent(kCategoryUI, kActionInfo, kLabelSupport);
    auto account = std::make_shared<ZOVIDViewController>();
    account->navigationItem()->setTitle(base::localized("zovID"));
    account->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    struct Forwarder : ZOVIDViewControllerDelegate {
        std::weak_ptr<ui::ViewController> owner;
        void zovIDViewControllerDidFinish(ZOVIDViewController& controller) override {
            if (auto strong = std::static_pointer_cast<ZOVInfoViewController>(owner.lock()))
                strong->zovIDViewControllerDidFinish(controller);
        }
    };
    auto forwarder = std::make_shared<Forwarder>();
    forwarder->owner = weak_from_this();
    account->delegate = forwarder;
    // The account screen holds its delegate weakly, so the forwarder needs another owner once this
    // method returns. Without one it would be destroyed here and the finished screen would never
    // be dismissed.
    accountDelegate_ = forwarder;
    presentInNavigationController(account);
}

void ZOVInfoViewController::zovIDViewControllerDidFinish(ZOVIDViewController&) {
    dismissViewController(true);
}

// Composes a feedback message as a mailto address and hands it to the desktop; nothing is sent
// from here.
void ZOVInfoViewController::contactAction() {
    GAManager::trackEvent(kCategoryUI, kActionInfo, kLabelContact);
    // The machine: its model where the device table knows it, else its operating system.
    const std::string device = UIDeviceHardware::platformTypeIsUnknown() ? UIDeviceHardware::systemName()
                                                                         : UIDeviceHardware::platformString();
    std::string subject = base::format("%s for Linux Feedback", ZOVAppConfig::productNameLocalized().c_str());
    // The body ends with "Message:" and a newline, so the user's own text comes after the
    // technical details.
    std::string body = base::format(
        "App: %s\nVersion: %s (%s)\nDevice: %s\nLinux Version: %s\nLanguage: %s\nMessage:\n",
        ZOVAppConfig::productNameLocalized().c_str(), infoString("CFBundleShortVersionString").c_str(),
        lastComponent(infoString("CFBundleVersion")).c_str(), device.c_str(),
        UIDeviceHardware::systemVersion().c_str(), base::currentLanguage().c_str());
    // Subject and body must be encoded, because a bare "&" would end the field early: "A&B"
    // becomes "A%26B". The separators "?subject=" and "&body=" are added unencoded, since they
    // structure the address.
    std::string url = "mailto:" + addressFor("Info.SupportMail") + "?subject=" + percentEncode(subject) +
                      "&body=" + percentEncode(body);
    if (!ui::DesktopLauncher::shared().openURL(url))
        showErrorAlertWithTitle(base::localized("Unable to Send Email"),
                                base::localized("This device is not configured for sending email."));
}

// Like the other link actions, this looks the address up at each tap, so a changed setting takes
// effect without rebuilding the drawer.
void ZOVInfoViewController::facebookAction() {
    GAManager::trackEvent(kCategoryUI, kActionInfo, kLabelFacebook);
    openWebPage(*this, addressFor("Info.FacebookURL"));
}

void ZOVInfoViewController::twitterAction() {
    GAManager::trackEvent(kCategoryUI, kActionInfo, kLabelTwitter);
    openWebPage(*this, addressFor("Info.TwitterURL"));
}

void ZOVInfoViewController::websiteAction() {
    GAManager::trackEvent(kCategoryUI, kActionInfo, kLabelWebsite);
    openWebPage(*this, addressFor("Info.WebsiteURL"));
}

// The free function openWebPage calls this through a controller reference, so it has to stay
// accessible from outside the class. The OK button has no handler: nothing further happens after
// the message.
void ZOVInfoViewController::showErrorAlertWithTitle(const std::string& title, const std::string& message) {
    auto alert = ui::AlertController::create(title, message, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel));
    presentViewController(alert, true);
}
