/*
 * Drives the promotion dialog in a headless window with a manual clock and a home folder of its
 * own, and checks when it offers itself and what its buttons leave behind. Two things decide the
 * offer: a date limit read in the device's time zone, and whether anything exists at the marker
 * path. The tick box links the two halves, since joining or closing writes the marker only when it
 * is ticked. The fixture starts an hour before the limit with no marker, so an offer that is
 * refused later has a cause within the test.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "InfoScreenFixture.h"
#include "platform/base/Files.h"
#include "platform/base/TestEnv.h"
#include "platform/graphics/NamedImages.h"
#include "platform/ui/Views.h"
#include "sharing/promotion/FBActivityViewController.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// Counts how often the dialog reports that it is closing. One counter serves all dialogs of a
// test, so a test that builds several has to reset it.
struct Closes : FBActivityViewControllerDelegate {
    int closed = 0;
    void closeView() override { ++closed; }
};

// 2011-03-31 23:59:59 in UTC.
constexpr double kLimitUtc = 1301615999;

class PromotionDialogTest : public infotest::InfoScreenTest {
protected:
    void SetUp() override {
        // The base comes first: it creates the clock that the next line sets.
        InfoScreenTest::SetUp();
        setWallTime(kLimitUtc - 3600);
        dialog = std::make_shared<FBActivityViewController>();
        dialog->setDelegate(closes);
    }
    void setWallTime(double t) { clock->setWallTime(t); }
    void show() {
        window->addSubview(dialog->view());
        // A fatal assertion in a helper leaves only the helper, so the test itself goes on after a
        // failed load.
        ASSERT_TRUE(dialog->loadError().empty()) << dialog->loadError();
    }
    // The dialog's buttons by their localised titles.
    std::shared_ptr<Button> button(const std::string& title) {
        std::vector<ViewPtr> open{dialog->view()};
        while (!open.empty()) {
            ViewPtr v = open.back();
            open.pop_back();
            if (auto b = std::dynamic_pointer_cast<Button>(v); b && b->title() == title) return b;
            for (auto& s : v->subviews()) open.push_back(s);
        }
        ADD_FAILURE() << "no button " << title;
        return std::make_shared<Button>();
    }
    // Spelled out by hand rather than asked of the dialog, so that the dialog's own path can be
    // compared with it.
    fs::path marker() const { return home.root() / ".local/share/ombrix/Documents/AutoShow.plist"; }

    // The home folder and the time zone are in place before SetUp runs. Members are destroyed in
    // reverse order, so the dialog goes before either is restored.
    testenv::ScopedHome home;
    testenv::ScopedEnv tz{"TZ", "UTC0"};
    std::shared_ptr<Closes> closes = std::make_shared<Closes>();
    std::shared_ptr<FBActivityViewController> dialog;
};

TEST_F(PromotionDialogTest, OffersItselfUpToTheLastSecondOfTheDateLimitInDeviceTime) {
    struct Case {
        const char* zone;
        double wallTime;
        bool offered;
    };
    // In this notation the number counts hours west of Greenwich, so JST-9 is nine hours ahead of
    // UTC and EST5 five behind. The limit is the same wall-clock second everywhere: 23:59:59 in
    // the JST-9 zone is 14:59:59 UTC, which is 32400 seconds before the constant. That second
    // itself still counts as inside.
    const Case cases[] = {
        {"UTC0", kLimitUtc - 86400 * 200, true},
        {"UTC0", kLimitUtc, true},
        {"UTC0", kLimitUtc + 1, false},
        {"UTC0", kLimitUtc + 86400 * 365, false},
        // Nine hours ahead of UTC: the limit falls nine hours earlier.
        {"JST-9", kLimitUtc - 9 * 3600, true},
        {"JST-9", kLimitUtc - 9 * 3600 + 1, false},
        // Five hours behind.
        {"EST5", kLimitUtc + 5 * 3600, true},
        {"EST5", kLimitUtc + 5 * 3600 + 1, false},
    };
    for (const Case& c : cases) {
        // Replaces the fixture's zone for this row only. The same dialog answers all rows, so the
        // zone and time must be read afresh at each call.
        testenv::ScopedEnv zone("TZ", c.zone);
        setWallTime(c.wallTime);
        EXPECT_EQ(dialog->canAutoShow(), c.offered) << c.zone << " " << c.wallTime;
    }
}

TEST_F(PromotionDialogTest, AnythingAtTheMarkerPathStopsTheOfferWhateverTheDate) {
    setWallTime(kLimitUtc - 86400);
    EXPECT_EQ(dialog->getAutoShowingFilePath(), (documentsDirectory() / "AutoShow.plist").string());
    EXPECT_EQ(fs::path(dialog->getAutoShowingFilePath()), marker());
    // Shows that the date allows the offer, so each refusal below comes from the marker alone.
    ASSERT_TRUE(dialog->canAutoShow());
    std::error_code ec;
    // The target does not exist, so a check that followed the link would find nothing there.
    fs::create_symlink("/nonexistent/ombrix-target", marker(), ec);
    ASSERT_FALSE(ec);
    EXPECT_FALSE(dialog->canAutoShow());  // even a broken link counts
    fs::remove(marker());
    fs::create_directory(marker());
    EXPECT_FALSE(dialog->canAutoShow());
    fs::remove(marker());
    ASSERT_TRUE(writeFileAtomically(marker(), std::string_view("anything")));
    EXPECT_FALSE(dialog->canAutoShow());
    EXPECT_TRUE(dialog->deleteSentinelFile());
    EXPECT_FALSE(dialog->deleteSentinelFile());  // nothing left to remove
    EXPECT_TRUE(dialog->canAutoShow());
}

TEST_F(PromotionDialogTest, DialogMovesInAndTheCheckBoxFlipsItsPicture) {
    show();
    dialog->displayView();
    const Animation* in = dialog->view()->layer().animationForKey("transitionViewAnimation");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->type, "moveIn");
    EXPECT_EQ(in->subtype, "fromTop");
    EXPECT_DOUBLE_EQ(in->duration, 0.25);
    // Longer than the slide of 0.25, so the dialog is at rest before it is photographed and
    // tapped.
    RunLoop::main().advance(0.3);

    auto box = dialog->getM_pBtnCheckBox();
    ASSERT_TRUE(box);
    EXPECT_FALSE(dialog->isChecked());
    EXPECT_EQ(box->image(), imageNamed("checkbox_uncheck.png"));
    saveSnapshot("promotion_dialog");
    tap(*box);
    EXPECT_TRUE(dialog->isChecked());
    // Without this, a missing picture would make the next comparison pass with null on both sides.
    ASSERT_TRUE(imageNamed("checkbox_check.png"));
    EXPECT_EQ(box->image(), imageNamed("checkbox_check.png"));
    saveSnapshot("promotion_dialog_checked");
    tap(*box);
    EXPECT_FALSE(dialog->isChecked());
    EXPECT_EQ(box->image(), imageNamed("checkbox_uncheck.png"));
    EXPECT_TRUE(button("Join Now"));
    EXPECT_TRUE(button("Close"));
}

TEST_F(PromotionDialogTest, JoiningOpensThePageAndRemembersOnlyWhenTicked) {
    show();
    // Not Now in the join alert does nothing at all.
    tap(*button("Join Now"));
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), FBActivityViewController::kJoinAlertTag);
    EXPECT_EQ(alert->title(), "Join Our Community");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Not Now");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Open");
    saveSnapshot("promotion_join_alert");
    tapAlertButton(0);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(closes->closed, 0);
    EXPECT_FALSE(fs::exists(marker()));

    // Joining without the tick: the page opens, the dialog closes, nothing is remembered.
    tap(*button("Join Now"));
    tapAlertButton(1);
    EXPECT_EQ(opened, std::vector<std::string>{"https://social.test/ombrix"});
    EXPECT_EQ(closes->closed, 1);
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_TRUE(dialog->canAutoShow());

    // With the tick the marker is written; the dialog's view stays where it is.
    tap(*dialog->getM_pBtnCheckBox());
    tap(*button("Join Now"));
    tapAlertButton(1);
    // The second address and the second close add to those of the first join, since neither record
    // was cleared.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(closes->closed, 2);
    EXPECT_EQ(readTextFile(marker()), std::optional<std::string>("Mutable data"));
    EXPECT_FALSE(dialog->canAutoShow());
    RunLoop::main().advance(1);
    // Joining only tells the delegate; even well after a slide would have ended, the dialog has
    // not removed its own view, unlike with Close.
    EXPECT_EQ(dialog->view()->superview(), window.get());
}

TEST_F(PromotionDialogTest, CloseRemembersWhenTickedAndLeavesAfterTheSlide) {
    struct Case {
        bool ticked;
    };
    for (const Case& c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.ticked);
        fs::remove(marker());
        // A new dialog starts with an unticked box, and the marker was removed above, so neither
        // row sees what the other left.
        dialog = std::make_shared<FBActivityViewController>();
        dialog->setDelegate(closes);
        closes->closed = 0;
        show();
        if (c.ticked) tap(*dialog->getM_pBtnCheckBox());
        tap(*button("Close"));
        // The delegate hears of the close at once, before the slide has run.
        EXPECT_EQ(closes->closed, 1);
        EXPECT_EQ(fs::exists(marker()), c.ticked);
        EXPECT_EQ(dialog->canAutoShow(), !c.ticked);
        // At 0.2 the view must still be in the window, and at 0.3 it must be gone, which places
        // its removal between the two.
        RunLoop::main().advance(0.2);
        EXPECT_EQ(dialog->view()->superview(), window.get());
        RunLoop::main().advance(0.1);
        EXPECT_EQ(dialog->view()->superview(), nullptr);
    }
    // Without a delegate the dialog still closes.
    dialog = std::make_shared<FBActivityViewController>();
    // The marker from the ticked row is still there, but it only stops the automatic offer; a
    // dialog shown directly does not ask for it.
    show();
    tap(*button("Close"));
    RunLoop::main().advance(0.3);
    EXPECT_EQ(dialog->view()->superview(), nullptr);
    EXPECT_TRUE(opened.empty());
}

}  // namespace
