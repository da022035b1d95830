// The review page on its own: layout for each kind of shot, Save at most once, Use's order.
#include <sys/stat.h>

#include <fstream>
#include <numbers>

#include "CameraScreenFixture.h"
#include "platform/base/Localization.h"
#include "camera/CCameraPreviewController.h"

using namespace camtest;

namespace {

// Keeps the names of the callbacks in the order they arrive, so a test can check both which came
// and that no other did.
class RecordingPageDelegate : public CCameraPreviewControllerDelegate {
public:
    std::vector<std::string> heard;
    void doneCloseCameraPreview() override { heard.push_back("doneCloseCameraPreview"); }
    void doneRetake() override { heard.push_back("doneRetake"); }
};

plat::ImagePtr plainImage(int w, int h, plat::ImageOrientation o) {
    // Every byte is 128, alpha included, which gives an even grey with nothing for face detection
    // to find.
    return plat::Image::fromRGBA(w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 128), o);
}

// Puts the review page straight into the window with the main screen as its parent. No camera
// screen takes part, so the tests set the shot and the state of the Save button themselves.
class ReviewPageTest : public CameraScreenTest {
protected:
    void SetUp() override {
        CameraScreenTest::SetUp();
        // The main screen must exist first, since the page is given a plain pointer to it.
        launch();
        page = std::make_shared<CCameraPreviewController>();
        page->m_pParent = screen.get();
        page->delegate = pageDelegate;
        window->addSubview(page->view());
        ASSERT_TRUE(page->loadError().empty()) << page->loadError();
    }
    std::shared_ptr<CCameraPreviewController> page;
    // Created with the fixture, so it is ready when SetUp hands it to the page, and held here so
    // that it lasts through the test.
    std::shared_ptr<RecordingPageDelegate> pageDelegate = std::make_shared<RecordingPageDelegate>();
};

TEST_F(ReviewPageTest, LayoutTurnsLandscapeShotsAndReportsTheirOrientation) {
    EXPECT_EQ(page->m_pBtnRetake->title(), "Retake");
    EXPECT_EQ(page->m_pBtnSave->title(), "Save");
    EXPECT_EQ(page->m_pBtnUse->title(), "Use");
    EXPECT_EQ(page->m_pActIndicatorSaveImg->alpha(), 0.0f);
    const float quarter = std::numbers::pi_v<float> / 2;
    struct Case {
        const char* name;
        int w, h;
        plat::ImageOrientation orientation;
        float angle;
        int reported;  // 0: left as it was
    };
    // Width and height are stored pixels, and a left or right orientation swaps them for display:
    // 480 x 640 turned left is shown as 640 x 480, a landscape. The square case settles the tie,
    // as equal sides are treated as landscape.
    const Case cases[] = {
        {"landscape up", 640, 480, plat::kOrientationUp, quarter, 3},
        {"landscape down", 640, 480, plat::kOrientationDown, quarter, 3},
        {"landscape left", 480, 640, plat::kOrientationLeft, -quarter, 4},
        {"portrait", 480, 640, plat::kOrientationUp, 0, 0},
        {"portrait from a turned sensor", 640, 480, plat::kOrientationRight, 0, 0},
        {"square", 300, 300, plat::kOrientationUp, quarter, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are reset to something no case expects from the page, so a result left by
        // the case before cannot pass. The portrait cases must undo the rotation of 1.0 and leave
        // the orientation at 1.
        screen->m_nTakePhotoOrientation = 1;
        page->m_pPreview->setTransform(plat::AffineTransform::rotation(1.0f));
        page->setPreviewFrameWithPreviewImg(plainImage(c.w, c.h, c.orientation));
        EXPECT_EQ(page->m_pPreview->transform(), plat::AffineTransform::rotation(c.angle));
        EXPECT_EQ(screen->m_nTakePhotoOrientation, c.reported ? c.reported : 1);
        // The frame is measured after the turn, so a landscape picture laid out as 427 x 320 also
        // covers 320 x 427.
        const plat::Rect f = page->m_pPreview->frame();
        EXPECT_NEAR(f.origin.x, 0, 1e-3);
        EXPECT_NEAR(f.origin.y, 0, 1e-3);
        EXPECT_NEAR(f.size.width, 320, 1e-3);
        EXPECT_NEAR(f.size.height, 427, 1e-3);
        EXPECT_EQ(page->m_pPreview->contentMode(), plat::ContentMode::ScaleAspectFit);
    }
}

TEST_F(ReviewPageTest, SaveWritesTheShotOnceAndGivesTheButtonsBack) {
    page->m_pOriImg = plainImage(64, 48, plat::kOrientationUp);
    page->m_pBtnSave->setEnabled(true);
    // Files are commonly created with 0666, and a mask of 022 turns that into 0644, the mode
    // expected below. The mask belongs to the whole process, so the old one is put back after the
    // save.
    const mode_t umaskBefore = ::umask(022);
    page->pressSave();
    EXPECT_TRUE(page->m_pActIndicatorSaveImg->isAnimating());
    EXPECT_FALSE(page->m_pBtnUse->isEnabled());
    EXPECT_FALSE(page->m_pBtnRetake->isEnabled());
    EXPECT_FALSE(page->m_pBtnSave->isEnabled());
    // pressSave only starts the work; the save and the return of the buttons happen when the run
    // loop handles what is pending.
    plat::RunLoop::main().runPending();
    ::umask(umaskBefore);
    EXPECT_FALSE(page->m_pActIndicatorSaveImg->isAnimating());
    EXPECT_TRUE(page->m_pBtnUse->isEnabled());
    EXPECT_TRUE(page->m_pBtnRetake->isEnabled());
    // Save stays off after a success, which keeps the same shot from being stored twice.
    EXPECT_FALSE(page->m_pBtnSave->isEnabled());
    std::vector<std::filesystem::path> saved;
    for (const auto& e : std::filesystem::directory_iterator(plat::photoLibraryDirectory())) saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    const plat::ImagePtr back = plat::Image::decodeFile(saved[0].string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 64);
    // A photo among the user's pictures, readable as the umask lets the user's other files be.
    struct stat st {};
    ASSERT_EQ(::stat(saved[0].c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions along with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A save that fails says so with the main screen's alert for a failed save, gives every button
// back, Save included, and writes nothing; a second try that works is kept.
TEST_F(ReviewPageTest, FailedSaveShowsTheMainScreensAlertAndLeavesSaveOn) {
    namespace fs = std::filesystem;
    std::string why = "disk full";
    // Makes the main screen raise its own alert, to serve as the model for the page's alert.
    screen->imageSavedToPhotosAlbum(nullptr, &why);
    const auto mainAlert = plat::topAlert();
    ASSERT_TRUE(mainAlert);
    // Closed before the page saves, so that topAlert later finds the page's alert and not this
    // one.
    mainAlert->dismissWithClickedButtonIndex(0, false);

    const plat::ImagePtr shot = plainImage(64, 48, plat::kOrientationUp);
    const fs::path library = plat::photoLibraryDirectory();
    // The suffix is added to the name, not as a path below it, so the folder is moved aside to a
    // sibling.
    const fs::path kept = library.string() + ".kept";
    struct Case {
        const char* name;
        plat::ImagePtr image;
        bool libraryIsAFile;
    };
    const Case cases[] = {{"no shot", nullptr, false}, {"library cannot be written", shot, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.libraryIsAFile) {
            fs::rename(library, kept);
            // A plain file in the folder's place makes writing below it fail whatever the user's
            // rights are. The temporary stream closes at the end of the statement, before the save
            // starts.
            std::ofstream(library) << "not a folder";
        }
        page->m_pOriImg = c.image;
        page->m_pBtnSave->setEnabled(true);
        page->pressSave();
        plat::RunLoop::main().runPending();
        auto alert = plat::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), mainAlert->title());
        EXPECT_EQ(alert->message(), mainAlert->message());
        EXPECT_EQ(alert->message(), plat::localizedString("ID_VELLOMI_EXPORT_FAILED"));
        ASSERT_EQ(alert->numberOfButtons(), mainAlert->numberOfButtons());
        EXPECT_EQ(alert->buttonTitleAtIndex(0), mainAlert->buttonTitleAtIndex(0));
        // Closes this case's alert; otherwise the next case, or the final check for no alert,
        // would find it.
        alert->clickButtonAtIndex(0);
        EXPECT_FALSE(page->m_pActIndicatorSaveImg->isAnimating());
        EXPECT_TRUE(page->m_pBtnUse->isEnabled());
        EXPECT_TRUE(page->m_pBtnRetake->isEnabled());
        EXPECT_TRUE(page->m_pBtnSave->isEnabled());
        if (c.libraryIsAFile) {
            // The file has to go first, because a folder cannot be renamed onto a plain file.
            fs::remove(library);
            fs::rename(kept, library);
        }
        EXPECT_TRUE(fs::is_empty(library));
    }

    // Save again, now that it can work: the shot is kept and Save goes off, without an alert.
    page->m_pOriImg = shot;
    // Save is not switched on by hand here: the failed attempt must have left it enabled.
    page->pressSave();
    plat::RunLoop::main().runPending();
    EXPECT_FALSE(plat::topAlert());
    EXPECT_FALSE(page->m_pBtnSave->isEnabled());
    EXPECT_EQ(std::distance(fs::directory_iterator(library), fs::directory_iterator()), 1);
}

TEST_F(ReviewPageTest, UseWritesIntoTheMainScreenAfterTheDelayAndRetakeReports) {
    // Larger than the preview limit on both sides, so the copy has to shrink: 1600 x 1200 becomes
    // 760 wide.
    const plat::ImagePtr big = plainImage(1600, 1200, plat::kOrientationUp);
    page->m_pOriImg = big;
    // Set to true beforehand, so that finding it false later proves Use cleared it.
    screen->m_bManualFit = true;
    page->pressUse();
    EXPECT_TRUE(page->m_pBtnUse->isEnabled());  // the buttons stay on meanwhile
    // The two steps, 0.24 and then 0.01, close in on the delay of 0.25: nothing may arrive before
    // it, and everything must be there when it ends.
    advance(0.24);
    EXPECT_NE(screen->m_pOriImage, big);
    advance(0.01);
    EXPECT_EQ(screen->m_pOriImage, big);
    EXPECT_FALSE(screen->m_bManualFit);
    ASSERT_TRUE(screen->m_pPreviewOriImg);
    EXPECT_EQ(screen->m_pPreviewOriImg->pixelWidth(), 760);  // the 760-limited copy, not the review image
    EXPECT_FALSE(screen->m_bFaceDetected);                   // a plain grey picture has no face
    // Comparing the whole list also shows that Use reported once and sent no retake.
    EXPECT_EQ(pageDelegate->heard, std::vector<std::string>{"doneCloseCameraPreview"});
    EXPECT_FALSE(page->m_pActIndicatorSaveImg->isAnimating());

    page->pressRetake();
    EXPECT_EQ(pageDelegate->heard.back(), "doneRetake");
}

}  // namespace
