// The flash selector: which modes the open row offers for each device capability, picking and
// switching modes off, the auto-flash signal and the buttons' turn with the device.
#include "camera/ui/ZOVFlashModeControl.h"

#include <cmath>

#include "CameraUiTestSupport.h"

namespace {

using cameratest::CameraUiTest;

// Holds one control, placed in the root view at its closed size of 44 by 46, and counts the
// ValueChanged events it sends.
class ZOVFlashModeControlTest : public CameraUiTest {
protected:
    void SetUp() override {
        CameraUiTest::SetUp();
        control = ZOVFlashModeControl::create(base::Rect(20, 60, 44, 46));
        root->view()->addSubview(control);
        control->addTarget([this] { ++valueChanges; }, ui::ControlEvent::ValueChanged);
    }
    // Reads the modes from the buttons' tags in row order, so comparing the result checks both
    // which modes are offered and their sequence. A closed row gives an empty list.
    std::vector<std::uint64_t> rowModes() const {
        std::vector<std::uint64_t> modes;
        for (const auto& button : control->flashModeButtons()) modes.push_back(std::uint64_t(button->tag()));
        return modes;
    }

    std::shared_ptr<ZOVFlashModeControl> control;
    int valueChanges = 0;
};

// What the camera switches off for a device: no flash leaves Off and the torch modes without flash,
// no torch leaves the flash modes, neither leaves Off alone.
TEST_F(ZOVFlashModeControlTest, TheOpenRowOffersTheModesTheDeviceHas) {
    struct Case {
        const char* device;
        bool hasFlash, hasTorch;
        std::vector<std::uint64_t> modes;
    };
    // Modes 1, 2 and 5 need the flash, 3 needs the torch and 4 needs both, while 0 is in each row.
    // Flash only therefore leaves {0, 1, 2, 5}.
    const Case cases[] = {
        {"flash and torch", true, true, {0, 1, 2, 3, 4, 5}},
        {"flash only", true, false, {0, 1, 2, 5}},
        {"torch only", false, true, {0, 3}},
        {"neither", false, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // One control serves all the cases, so modes 1 to 5 are set afresh each time, whether on
        // or off; otherwise a mode switched off by one case would stay off in the next. This is
        // done while the row is closed.
        for (std::uint64_t mode : {1, 2, 5}) control->setMode(mode, c.hasFlash);
        control->setMode(3, c.hasTorch);
        control->setMode(4, c.hasFlash && c.hasTorch);
        control->open();
        advance(0.3);
        EXPECT_EQ(rowModes(), c.modes);
        // Each offered mode adds 44 points: six modes make a row 264 wide, and Off alone keeps the
        // closed width of 44.
        EXPECT_DOUBLE_EQ(control->frame().width(), 44.0 * double(c.modes.size()));
        EXPECT_EQ(control->intrinsicContentSize(), (base::Size{44.0 * double(c.modes.size()), 46}));
        for (std::size_t k = 0; k < c.modes.size(); ++k)
            EXPECT_DOUBLE_EQ(control->flashModeButtons()[k]->frame().minX(), 44.0 * double(k));
        control->close();
        advance(0.3);
        EXPECT_TRUE(control->flashModeButtons().empty());
        // Closing must restore the origin as well as the size given at creation.
        EXPECT_EQ(control->frame(), base::Rect(20, 60, 44, 46));
        EXPECT_EQ(control->intrinsicContentSize(), (base::Size{44, 46}));
    }
}

TEST_F(ZOVFlashModeControlTest, PickingAModeSelectsItSendsValueChangedAndCloses) {
    tapCentre(*control->mainButton());
    advance(0.3);
    ASSERT_TRUE(control->isOpen());
    // Indexing the row by mode number works only while no mode is switched off, because then
    // position and number agree. With mode 3 off, for example, index 4 would hold mode 5. The
    // local handle lets the button be checked after the row has been emptied.
    auto autoButton = control->flashModeButtons()[ZOVFlashModeAuto];
    tapCentre(*autoButton);
    EXPECT_EQ(control->value(), std::uint64_t(ZOVFlashModeAuto));
    EXPECT_EQ(valueChanges, 1);
    // The control counts as closed as soon as the tap is handled; the buttons are checked for
    // removal only after 0.3 s more.
    EXPECT_FALSE(control->isOpen());
    advance(0.3);
    EXPECT_TRUE(control->flashModeButtons().empty());
    EXPECT_EQ(autoButton->superview(), nullptr);
    EXPECT_EQ(control->mainButton()->alpha(), 1);

    // Set by the screen: no event.
    control->setValue(ZOVFlashModeTorch);
    EXPECT_EQ(valueChanges, 1);
    // A second open or close changes nothing.
    control->open();
    const std::size_t rowSize = control->flashModeButtons().size();
    control->open();
    EXPECT_EQ(control->flashModeButtons().size(), rowSize);
    // The mode was set while the row was closed, so opening has to mark the button of the current
    // value.
    EXPECT_TRUE(control->flashModeButtons()[ZOVFlashModeTorch]->isSelected());
}

TEST_F(ZOVFlashModeControlTest, SwitchingOffTheCurrentModeSelectsOffSilentlyAndClosesTheRow) {
    control->setValue(ZOVFlashModeFlashBracketing);
    control->open();
    advance(0.3);
    // The current mode disappears while the row is open, so the control has to close the row and
    // fall back to Off. No event goes out, as the user picked nothing.
    control->setMode(ZOVFlashModeFlashBracketing, false);
    EXPECT_FALSE(control->isOpen());
    EXPECT_EQ(control->value(), std::uint64_t(ZOVFlashModeOff));
    EXPECT_EQ(valueChanges, 0);
    // Switching off another mode keeps the value.
    control->setValue(ZOVFlashModeOn);
    control->setMode(ZOVFlashModeTorch, false);
    EXPECT_EQ(control->value(), std::uint64_t(ZOVFlashModeOn));
}

TEST_F(ZOVFlashModeControlTest, AutoFlashActiveTintsTheMainButtonOnlyInAutoMode) {
    control->setValue(ZOVFlashModeAuto);
    control->setAutoFlashActive(true);
    EXPECT_EQ(control->mainButton()->tintColor(), ui::Color::yellow());
    control->setAutoFlashActive(false);
    EXPECT_EQ(control->mainButton()->tintColor(), ui::Color::white());

    control->setValue(ZOVFlashModeOff);
    EXPECT_EQ(control->mainButton()->tintColor(), ui::Color::white());
    control->setAutoFlashActive(true);
    EXPECT_TRUE(control->autoFlashActive());
    // The flag is kept outside auto mode but has no effect on the tint there.
    EXPECT_EQ(control->mainButton()->tintColor(), ui::Color::white());
    control->setValue(ZOVFlashModeOn);
    // The flag is still true here, yet On takes the window's tint and not yellow.
    EXPECT_EQ(control->mainButton()->tintColor(), window->tintColor());
}

TEST_F(ZOVFlashModeControlTest, TheButtonsTurnWithTheDeviceAndKeepTheirTurnFaceUp) {
    // The order of the cases matters: orientation 5 follows 3 and so expects the quarter turn that
    // 3 left behind.
    struct Case {
        std::int64_t orientation;
        double angle;
    };
    // 5 (face up) keeps the last turn.
    for (const Case& c :
         {Case{3, M_PI / 2}, Case{5, M_PI / 2}, Case{2, M_PI}, Case{4, -M_PI / 2}, Case{1, 0}}) {
        SCOPED_TRACE(c.orientation);
        control->setDeviceOrientaiton(c.orientation);
        advance(0.3);
        const base::AffineTransform turn = control->mainButton()->transform();
        // A pure rotation has a = cos and b = sin of its angle, so atan2(b, a) gives the angle
        // back. For the half turn b must not be negative, or the result would be -pi instead of
        // pi.
        EXPECT_NEAR(std::atan2(turn.b, turn.a), c.angle, 1e-9);
    }
    // A pad's buttons never turn.
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Pad, 2);
    // Orientation 1 was set last and gives no turn on a phone either, so the telling check is the
    // one after orientation 3, which turned the phone's buttons by a quarter.
    EXPECT_TRUE(control->transformForCurrentDeviceOrientation().isIdentity());
    control->setDeviceOrientaiton(3);
    EXPECT_TRUE(control->transformForCurrentDeviceOrientation().isIdentity());
    // The main screen is shared by the whole process, so the phone setting is put back for the
    // tests that run later.
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
}

}  // namespace
