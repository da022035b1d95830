// The photo picker on the desktop: the Pictures folder named by user-dirs.dirs with its
// subfolders, newest first; thumbnails that fill their cells as they arrive, sharp at the
// window's scale; the texts from the strings table, and a line where the library is empty.
#include "platform/ui/PhotoPicker.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/base/Files.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/base/TestEnv.h"
#include "platform/graphics/ThumbnailLoader.h"
#include "platform/render/DesktopInput.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Window.h"

namespace {
namespace fs = std::filesystem;
using plat::ThumbnailLoader;

// Fills every pixel with one opaque colour, four bytes each in the order red, green, blue, alpha.
// A single known colour lets a test tell whose thumbnail a cell shows from one pixel.
plat::ImagePtr solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return plat::Image::fromRGBA(w, h, std::move(px));
}

// Sets the file's modification time back by whole hours, so a smaller number means a newer photo.
// Files written one after another in a test would otherwise differ by too little to fix their
// order.
void touch(const fs::path& p, int hoursAgo) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
}

// Searches depth first, the view itself before its subviews, and returns the first one that is a V
// or derives from it, or null if the tree has none. The root must not be null, since its subviews
// are read when it does not match.
template <class V>
std::shared_ptr<V> find(const plat::ViewPtr& root) {
    if (auto v = std::dynamic_pointer_cast<V>(root)) return v;
    for (const auto& s : root->subviews())
        if (auto v = find<V>(s)) return v;
    return nullptr;
}

class PhotoPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Time in the loop moves when a test advances it, so scrolling does not depend on how fast
        // the machine runs.
        plat::RunLoop::main().useManualClock();
        EXPECT_TRUE(plat::loadDefaultStringsTable(OMBRIX_BUNDLE_DIR));
        // The loader is shared by the whole process; clearing it here and in TearDown keeps one
        // test's thumbnails from answering another's lookups.
        ThumbnailLoader::shared().clear();
        fs::create_directories(home.root() / ".config");
        // The folder is called Bilder, not Pictures, so a picker that finds it must have read this
        // setting rather than fallen back on a usual name.
        ASSERT_TRUE(plat::writeFileAtomically(home.root() / ".config/user-dirs.dirs",
                                              std::string_view("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n")));
        pictures = home.root() / "Bilder";
        fs::create_directories(pictures);
        window = std::make_shared<plat::Window>();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        ThumbnailLoader::shared().clear();
        // The default strings table belongs to the process, and one test replaces it with its own,
        // so the shipped one is loaded again for whatever runs next.
        EXPECT_TRUE(plat::loadDefaultStringsTable(OMBRIX_BUNDLE_DIR));
    }
    // Waits until every offered photo has its thumbnail (or is known unreadable) at this side.
    bool waitForThumbnails(const plat::PhotoPicker& picker, int side) {
        // Unreadable ends the wait for a photo just as Ready does; only Missing keeps it going.
        // The side is in pixels and must be the one the cells were rendered for, 150 at scale 2.
        // False means that the time limit passed first.
        const bool done = plat::RunLoop::main().runUntil(
            [&] {
                for (const fs::path& p : picker.photos())
                    if (ThumbnailLoader::shared().lookup(p, side, nullptr) == ThumbnailLoader::Lookup::Missing)
                        return false;
                return true;
            },
            60);
        // The loop above stops as soon as the condition holds, so work already queued behind it
        // gets its turn here, before the caller renders again.
        plat::RunLoop::main().runPending();
        return done;
    }
    // Declared before the window and built before SetUp, which needs its root; being the first
    // member, it is also the last destroyed.
    testenv::ScopedHome home;
    fs::path pictures;
    std::shared_ptr<plat::Window> window;
};

}  // namespace

TEST_F(PhotoPickerTest, ListsTheNestedPicturesFolderNewestFirstWithinItsBounds) {
    ASSERT_EQ(plat::picturesDirectory(), pictures);
    fs::create_directories(pictures / "Urlaub/2024");
    fs::create_directories(pictures / ".thumbnails");
    fs::path deep = pictures;
    // Twenty nested folders put deep.jpg beyond the depth the picker searches, so it must be
    // absent from the list below.
    for (int i = 0; i < 20; ++i) deep /= "d";
    fs::create_directories(deep);
    const fs::path beach = pictures / "Urlaub/2024/beach.PNG", saved = plat::photoLibraryDirectory() / "Ombrix-1.jpg",
                   old = pictures / "old.jpeg";
    for (const fs::path& p : {beach, saved, old, pictures / ".thumbnails/x.jpg", deep / "deep.jpg"})
        ASSERT_TRUE(solid(8, 8, 1, 2, 3)->writePNG(p.string()));
    { std::ofstream(pictures / "notes.txt") << "not a photo"; }
    // If the link were followed, beach.PNG would be found a second time under loop/, and the exact
    // comparison at the end would fail.
    fs::create_directory_symlink(pictures, pictures / "loop");  // a link back up is not followed
    // Times are set after the files are written, because writing would renew them. The hidden and
    // the deep photo keep their fresh times, so if either were listed it would come first.
    touch(old, 3);
    touch(saved, 2);
    touch(beach, 1);
    plat::PhotoPicker picker(plat::picturesDirectory());
    // Comparing the whole list checks order, exclusions and duplicates at once. It also shows that
    // beach.PNG counts despite its upper-case extension.
    EXPECT_EQ(picker.photos(), (std::vector<fs::path>{beach, saved, old}));
}

TEST_F(PhotoPickerTest, TextsComeFromTheStringsTableAndAnEmptyLibrarySaysWhereItLooks) {
    {
        // This part runs while the shipped table is still in place, so the picture shows the real
        // texts. The picker leaves the window again before the table is replaced.
        auto shipped = std::make_shared<plat::PhotoPicker>(pictures);
        window->addSubview(shipped->view());
        std::string error;
        fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
        EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/photo_picker_empty.png", 2, &error))
            << error;
        shipped->view()->removeFromSuperview();
    }
    plat::StringsTable table;
    table.set("ID_PHOTO_PICKER_TITLE", "Fotos");
    table.set("ID_PHOTO_PICKER_CANCEL", "Abbrechen");
    table.set("ID_PHOTO_PICKER_EMPTY", "Keine Fotos in %@.");
    plat::setDefaultStringsTable(table);
    auto picker = std::make_shared<plat::PhotoPicker>(pictures);
    auto bar = find<plat::NavigationBar>(picker->view());
    ASSERT_TRUE(bar && bar->topItem());
    EXPECT_EQ(bar->topItem()->title, "Fotos");
    ASSERT_TRUE(bar->topItem()->rightBarButtonItem);
    EXPECT_EQ(bar->topItem()->rightBarButtonItem->title, "Abbrechen");
    // The first label in the tree can only be the empty-library line: the last check of this test
    // finds no label at all in a picker that has photos.
    auto line = find<plat::Label>(picker->view());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), "Keine Fotos in ~/Bilder.");  // below the home folder, as the user knows it
    // A folder that does not exist counts as an empty library, not an error, and a path outside
    // the home folder is shown in full, without the tilde.
    auto elsewhere = std::make_shared<plat::PhotoPicker>("/nonexistent/photos");
    line = find<plat::Label>(elsewhere->view());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), "Keine Fotos in /nonexistent/photos.");

    // With a photo there is no such line.
    ASSERT_TRUE(solid(8, 8, 1, 2, 3)->writeJPEG((pictures / "a.jpg").string(), 0.9f));
    auto filled = std::make_shared<plat::PhotoPicker>(pictures);
    EXPECT_FALSE(find<plat::Label>(filled->view()));
}

TEST_F(PhotoPickerTest, CellsFillInAsThumbnailsArriveSharpAtTheWindowScale) {
    const fs::path red = pictures / "red.jpg", blue = pictures / "sub/blue.png", text = pictures / "text.jpg";
    fs::create_directories(blue.parent_path());
    // One photo is wide and the other tall, so both have to be cropped to fill a square cell. The
    // ages set below put red in cell 0, blue in cell 1 and the broken file in cell 2.
    ASSERT_TRUE(solid(600, 400, 220, 20, 20)->writeJPEG(red.string(), 0.9f));
    ASSERT_TRUE(solid(300, 500, 20, 20, 220)->writePNG(blue.string()));
    { std::ofstream(text) << "not a photo"; }
    touch(red, 1);
    touch(blue, 2);
    touch(text, 3);
    auto picker = std::make_shared<plat::PhotoPicker>(pictures);
    ASSERT_EQ(picker->photos(), (std::vector<fs::path>{red, blue, text}));
    window->addSubview(picker->view());

    // Cell i lies at (4 + 79 i, 48) in window points; at scale 2 its middle is this pixel.
    const auto middle = [](const plat::RenderedFrame& f, int i) { return f.pixelAt((4 + 79 * i + 37) * 2, (48 + 37) * 2); };
    const plat::RenderedFrame first = plat::renderWindow(*window, 2);  // asks for the thumbnails
    // The placeholder colour is taken from the frame itself, so the test holds for whatever grey
    // the cells use. Cell 0 is read at pixel (82, 170) and cell 1 at (240, 170).
    const std::uint32_t grey = middle(first, 0);
    EXPECT_EQ(middle(first, 1), grey);
    ASSERT_TRUE(waitForThumbnails(*picker, 150));
    plat::ImagePtr thumb;
    ASSERT_EQ(ThumbnailLoader::shared().lookup(red, 150, &thumb), ThumbnailLoader::Lookup::Ready);
    EXPECT_EQ(thumb->pixelWidth(), 150);  // 75 points at 2 pixels a point
    EXPECT_EQ(ThumbnailLoader::shared().lookup(text, 150, nullptr), ThumbnailLoader::Lookup::Unreadable);

    const plat::RenderedFrame filled = plat::renderWindow(*window, 2);
    // Shifts bind tighter than the mask, so each channel is moved down first and then cut to eight
    // bits: 0xFFDC1414 gives 220, 20, 20.
    const auto rgb = [](std::uint32_t argb) { return std::array<int, 3>{int(argb >> 16 & 255), int(argb >> 8 & 255), int(argb & 255)}; };
    // Bounds instead of exact values, because JPEG is lossy and the thumbnail is scaled.
    EXPECT_GT(rgb(middle(filled, 0))[0], 180);
    EXPECT_LT(rgb(middle(filled, 0))[2], 60);
    EXPECT_GT(rgb(middle(filled, 1))[2], 180);
    EXPECT_LT(rgb(middle(filled, 1))[0], 60);
    EXPECT_EQ(middle(filled, 2), grey);  // the unreadable file keeps its grey square
    std::string error;
    fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/photo_picker_filled.png", 2, &error))
        << error;
}

// On the desktop: the wheel over the grid scrolls it (to its end and no further), and Esc is the
// Cancel button.
TEST_F(PhotoPickerTest, TheWheelScrollsTheGridAndEscCancels) {
    // A fifth cell in a row would start at 4 + 4 x 79 = 320, the window's right edge, so a row
    // holds at most four. Thirty photos then need at least eight rows of 75 points, 600 in all,
    // more than the 480 of the window.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(solid(8, 8, 1, 2, 3)->writePNG((pictures / ("p" + std::to_string(i) + ".png")).string()));
    struct Answers : plat::PhotoPickerDelegate {
        int cancels = 0;
        void imagePickerControllerDidCancel(plat::PhotoPicker*) override { ++cancels; }
    };
    auto answers = std::make_shared<Answers>();
    auto picker = std::make_shared<plat::PhotoPicker>(pictures);
    picker->delegate = answers;
    window->addSubview(picker->view());
    auto grid = find<plat::ScrollView>(picker->view());
    ASSERT_TRUE(grid);
    // The furthest offset is the content's height less the part in view. It has to exceed one
    // wheel step, or the first turn would already be stopped at the end and the check for a full
    // step would fail.
    const float end = grid->contentSize().height - grid->bounds().size.height;
    ASSERT_GT(end, plat::ScrollView::kWheelStep);
    EXPECT_TRUE(window->handleWheel({{160, 300}, 0, 1}));
    EXPECT_FLOAT_EQ(grid->contentOffset().y, plat::ScrollView::kWheelStep);
    EXPECT_FALSE(window->handleWheel({{160, 20}, 0, 1})) << "the navigation bar does not scroll";
    window->handleWheel({{160, 300}, 0, 50});
    EXPECT_FLOAT_EQ(grid->contentOffset().y, end);
    EXPECT_TRUE(window->handleKey({plat::Key::Escape}));
    EXPECT_EQ(answers->cancels, 1);
}

// A long library scrolled by the wheel or by a drag: the grid shows only below the title bar;
// no cell covers "Photos" or Cancel.
TEST_F(PhotoPickerTest, TheScrolledGridStaysBelowItsTitleBar) {
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(solid(8, 8, 1, 2, 3)->writePNG((pictures / ("p" + std::to_string(i) + ".png")).string()));
    struct Case {
        const char* name;
        const char* snapshot;  // file name of the scrolled picker, less the scale
        void (*scroll)(plat::Window&);
    } cases[] = {
        {"wheel", "photo_picker_scrolled_wheel", [](plat::Window& w) { w.handleWheel({{160, 300}, 0, 20}); }},
        {"desktop wheel", "photo_picker_scrolled_desktop_wheel", [](plat::Window& w) {
             // As the desktop delivers it: turned towards the user, over the grid.
             plat::DesktopInput input(w, [](float x, float y, plat::Point* p) {
                 *p = {x, y};
                 return true;
             });
             // SDL counts turns towards the user as negative, while handleWheel scrolls down for
             // positive amounts, so -20 here matches the 20 of the first case. The pointer
             // position matters too: over the title bar nothing would scroll.
             SDL_Event e{};
             e.type = SDL_MOUSEWHEEL;
             e.wheel.preciseY = -20;
             e.wheel.y = -20;
             e.wheel.mouseX = 160;
             e.wheel.mouseY = 300;
             input.handle(e);
         }},
        {"drag", "photo_picker_scrolled_drag", [](plat::Window& w) {
             w.touchDown(0, {160, 420});
             // Six moves of 50 points take the finger from 420 up to 120, still below the title
             // bar. The 300 points travelled leave room above the 200 the test demands.
             for (int i = 1; i <= 6; ++i) w.touchMove(0, {160, 420 - 50.0f * float(i)});
             w.touchUp(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new picker for each case starts at the top; the last one is removed at the end of the
        // loop, so it neither shows in the next frames nor takes the next input.
        auto picker = std::make_shared<plat::PhotoPicker>(pictures);
        ASSERT_EQ(picker->photos().size(), 300u);
        window->addSubview(picker->view());
        auto grid = find<plat::ScrollView>(picker->view());
        ASSERT_TRUE(grid);
        // Taken before scrolling, one frame for each scale, and found again below as before[scale
        // - 1].
        const plat::RenderedFrame before[] = {plat::renderWindow(*window, 1), plat::renderWindow(*window, 2)};
        c.scroll(*window);
        plat::RunLoop::main().advance(1);
        // Without this a scroll that did nothing would pass, since the title bar would of course
        // be unchanged.
        ASSERT_GT(grid->contentOffset().y, 200.0f);  // the first rows have moved up behind the bar
        for (int scale : {1, 2}) {
            SCOPED_TRACE(scale);
            const plat::RenderedFrame after = plat::renderWindow(*window, float(scale));
            // The bar is 44 points high, so the count covers 320 x 44 pixels at scale 1 and 640 x
            // 88 at scale 2; a single differing pixel fails.
            int changed = 0;
            for (int y = 0; y < 44 * scale; ++y)
                for (int x = 0; x < 320 * scale; ++x) changed += after.pixelAt(x, y) != before[scale - 1].pixelAt(x, y);
            EXPECT_EQ(changed, 0) << "pixels of the title bar drawn over";
            const std::string name = "/" + std::string(c.snapshot) + "_" + std::to_string(scale) + "x.png";
            std::string error;
            EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + name, float(scale), &error)) << error;
        }
        picker->view()->removeFromSuperview();
    }
}

TEST_F(PhotoPickerTest, SnapshotOfRealPhotos) {
    const fs::path data = fs::path(OMBRIX_SHARED_DATA_DIR);
    if (!fs::is_directory(data / "faces/lfpw/test")) GTEST_SKIP() << "no shared data";
    int n = 0;
    // The last entry is a folder, and its .jpg files are copied one by one. Single files get a
    // running number in front, such as 0-image_0001.jpg, which keeps their names apart in the one
    // target folder.
    for (const char* f : {"faces/lfpw/test/image_0001.jpg", "faces/lfpw/test/image_0002.jpg",
                          "faces/lfpw/test/image_0003.jpg", "faces/lfpw/test/image_0004.jpg", "nonface/coffee.png",
                          "nonface/rocket.jpg", "sample/astronaut.png", "backlit"}) {
        const fs::path from = data / f;
        if (fs::is_directory(from)) {
            for (const auto& e : fs::directory_iterator(from))
                if (e.path().extension() == ".jpg") fs::copy_file(e.path(), pictures / ("backlit-" + e.path().filename().string()));
            continue;
        }
        fs::copy_file(from, pictures / (std::to_string(n++) + "-" + from.filename().string()));
    }
    auto picker = std::make_shared<plat::PhotoPicker>(pictures);
    window->addSubview(picker->view());
    plat::renderWindow(*window, 2);
    ASSERT_TRUE(waitForThumbnails(*picker, 150));
    // The wait also accepts unreadable files, so each photo is checked again here: all of these
    // must have decoded.
    for (const fs::path& p : picker->photos())
        EXPECT_EQ(ThumbnailLoader::shared().lookup(p, 150, nullptr), ThumbnailLoader::Lookup::Ready) << p;
    std::string error;
    fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/photo_picker_photos.png", 2, &error))
        << error;
}
