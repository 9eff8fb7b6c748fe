/*
 * Fills the screen with the legal notices, from the bundled HTML page when it loads and from the
 * built-in text otherwise. The Done button and the Escape key both end in doneAction, which only
 * tells the delegate, so closing the screen is the delegate's work. The navigation bar is coloured
 * each time the screen appears.
 */
#include "app/ui/ZOVLegalViewController.h"

#include "app/core/GAManager.h"
#include "app/ui/ZOVUISkin.h"
#include "platform/base/Bundle.h"
#include "platform/base/Localized.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RichTextView.h"

const char* ZOVLegalViewController::legalNoticesText() {
    return "<h3>Pixqua Pro</h3>"
           "<p>Pixqua Pro is free software. It uses Qt, SQLite, libjpeg-turbo, libpng, libtiff, libheif, "
           "giflib, "
           "LibRaw, Exiv2, Little CMS, FFmpeg, libcurl, OpenSSL, ICU and nlohmann-json under their own "
           "licences, "
           "which are installed with each library in /usr/share/doc.</p>"
           "<p>The photos in your library stay on this computer. Usage reports are sent only when an "
           "analytics "
           "endpoint is configured and can be turned off with the setting Analytics.OptOut.</p>";
}

void ZOVLegalViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    root->setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
    auto text = std::make_shared<ui::RichTextView>(root->bounds());
    text->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    text->setTextColor(ui::Color::white());
    auto bundled = base::Bundle::main().pathForResourcePath("Legal/Legal.html");
    // The test for a path comes first, so a missing resource is never dereferenced. A missing page
    // and one that fails to load both fall back to the built-in notices.
    if (!bundled || !text->loadHTMLFile(*bundled)) text->setHTML(legalNoticesText());
    root->addSubview(text);
    textview_ = text;
    setView(root);
}

void ZOVLegalViewController::viewDidLoad() {
    // The controller's own bar item and key command keep these handlers; capturing it strongly
    // would make a cycle that keeps the screen alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withTitle(
        base::localized("Done"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
            if (auto strong = std::static_pointer_cast<ZOVLegalViewController>(weak.lock()))
                strong->doneAction();
        }));
    addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Done"), [weak] {
                       if (auto strong = std::static_pointer_cast<ZOVLegalViewController>(weak.lock()))
                           strong->doneAction();
                   }});
}

void ZOVLegalViewController::viewDidAppear(bool) {
    // Without a navigation controller there is no bar to colour, but the screen is still reported.
    if (auto* navigation = navigationController()) {
        navigation->navigationBar()->setBarTintColor(ZOVUISkin::sharedSkin().themeColor());
        navigation->navigationBar()->setTintColor(ui::Color::white());
    }
    GAManager::trackScreen(std::string(GAManagerText::kScreenLegal));
}

void ZOVLegalViewController::doneAction() {
    // The delegate is held weakly: once it has gone, Done has no effect.
    if (auto target = delegate.lock()) target->legalViewControllerDidFinish(*this);
}
