// The thumbnail loader: answers on the main loop only, one decode per file and size, a cache
// within its budget that notices changed files, and nothing decoded for owners that have gone.
#include "platform/graphics/ThumbnailLoader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "TestImages.h"
#include "platform/base/RunLoop.h"

using namespace testimg;

namespace {

using Lookup = plat::ThumbnailLoader::Lookup;

Picture solid(int w, int h, Rgb c) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, c);
    return p;
}

class ThumbnailLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { plat::RunLoop::main().useManualClock(); }
    std::string photo(const std::string& name, Rgb c, int w = 64, int h = 48) {
        const std::string path = dir.file(name);
        writeBytes(path, encodeJpeg(solid(w, h, c)));
        return path;
    }
    struct Answers {
        std::vector<plat::ImagePtr> images;
        std::vector<std::thread::id> threads;
    };
    // A request whose answer is kept in *answers.
    void ask(plat::ThumbnailLoader& loader, const std::string& path, int side, const std::shared_ptr<Answers>& answers) {
        loader.request(path, side, answers, [a = answers.get()](const plat::ImagePtr& img) {
            a->images.push_back(img);
            a->threads.push_back(std::this_thread::get_id());
        });
    }
    TempDir dir;
};

}  // namespace

TEST_F(ThumbnailLoaderTest, AnswersOnTheMainLoopAndCachesPicturesAndFailures) {
    plat::ThumbnailLoader loader(2, 1 << 20);
    const std::string red = photo("red.jpg", {220, 10, 10}), blue = photo("blue.jpg", {10, 10, 220});
    const std::string text = dir.file("notes.jpg");
    { std::ofstream(text) << "not a photo"; }
    auto answers = std::make_shared<Answers>();
    for (const std::string& f : {red, blue, text, red}) ask(loader, f, 32, answers);
    EXPECT_TRUE(answers->images.empty());  // never from inside request
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return answers->images.size() == 4; }, 20));
    for (std::thread::id id : answers->threads) EXPECT_EQ(id, std::this_thread::get_id());
    // red asked twice: one decode, two answers with the same thumbnail.
    int reds = 0, nulls = 0;
    for (const plat::ImagePtr& img : answers->images) {
        if (!img) ++nulls;
        else if (img->pixels()[0] > 150) ++reds;
    }
    EXPECT_EQ(reds, 2);
    EXPECT_EQ(nulls, 1);
    plat::ImagePtr cached;
    EXPECT_EQ(loader.lookup(red, 32, &cached), Lookup::Ready);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->pixelWidth(), 32);
    EXPECT_EQ(loader.lookup(text, 32, nullptr), Lookup::Unreadable);
    EXPECT_EQ(loader.lookup(red, 64, nullptr), Lookup::Missing);  // another size is another thumbnail

    // A cached answer still comes through the loop.
    ask(loader, blue, 32, answers);
    EXPECT_EQ(answers->images.size(), 4u);
    plat::RunLoop::main().runPending();
    ASSERT_EQ(answers->images.size(), 5u);
    EXPECT_GT(answers->images.back()->pixels()[2], 150);
}

TEST_F(ThumbnailLoaderTest, ChangedFileIsDecodedAgain) {
    plat::ThumbnailLoader loader(1, 1 << 20);
    const std::string path = photo("photo.jpg", {220, 10, 10});
    auto answers = std::make_shared<Answers>();
    ask(loader, path, 16, answers);
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return answers->images.size() == 1; }, 20));
    writeBytes(path, encodeJpeg(solid(80, 60, {10, 200, 10})));
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(loader.lookup(path, 16, nullptr), Lookup::Missing);
    ask(loader, path, 16, answers);
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return answers->images.size() == 2; }, 20));
    ASSERT_TRUE(answers->images[1]);
    EXPECT_GT(answers->images[1]->pixels()[1], 150);
}

TEST_F(ThumbnailLoaderTest, CacheKeepsToItsBudgetDroppingTheLeastRecentlyUsed) {
    const std::size_t one = 32 * 32 * 4;
    plat::ThumbnailLoader loader(1, 2 * one);
    const std::string a = photo("a.jpg", {200, 0, 0}), b = photo("b.jpg", {0, 200, 0}), c = photo("c.jpg", {0, 0, 200});
    auto answers = std::make_shared<Answers>();
    for (const std::string& f : {a, b}) ask(loader, f, 32, answers);
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return answers->images.size() == 2; }, 20));
    EXPECT_EQ(loader.lookup(a, 32, nullptr), Lookup::Ready);  // a is now the most recently used
    ask(loader, c, 32, answers);
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return answers->images.size() == 3; }, 20));
    EXPECT_EQ(loader.lookup(a, 32, nullptr), Lookup::Ready);
    EXPECT_EQ(loader.lookup(b, 32, nullptr), Lookup::Missing);
    EXPECT_EQ(loader.lookup(c, 32, nullptr), Lookup::Ready);
    EXPECT_LE(loader.cachedBytes(), 2 * one);
}

TEST_F(ThumbnailLoaderTest, RequestsOfAnOwnerThatHasGoneAreNeitherDecodedNorAnswered) {
    plat::ThumbnailLoader loader(1, 8 << 20);
    std::vector<std::string> queued;
    for (char i = 0; i < 5; ++i) queued.push_back(photo(std::string("q") + char('0' + i) + ".jpg", {10, 10, 10}));
    // The one worker is busy with a large PNG (read whole, row by row) while the others wait.
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(plat::Image::fromRGBA(3000, 3000, std::vector<std::uint8_t>(3000 * 3000 * 4, 255))->encodePNG(&png));
    const std::string large = dir.file("large.png");
    writeBytes(large, png);
    auto keeper = std::make_shared<Answers>();
    ask(loader, large, 64, keeper);
    auto gone = std::make_shared<Answers>();
    for (const std::string& f : queued) ask(loader, f, 64, gone);
    gone.reset();
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return keeper->images.size() == 1; }, 20));
    // The queue has been worked through once a later request of a live owner is answered.
    ask(loader, photo("last.jpg", {10, 10, 10}), 64, keeper);
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return keeper->images.size() == 2; }, 20));
    for (const std::string& f : queued) EXPECT_EQ(loader.lookup(f, 64, nullptr), Lookup::Missing) << f;
}

TEST_F(ThumbnailLoaderTest, AnOwnerLetGoInItsOwnAnswerLivesUntilTheAnswerReturns) {
    plat::ThumbnailLoader loader(1, 8 << 20);
    const std::string file = photo("own.jpg", {200, 10, 10});
    auto owner = std::make_shared<Answers>();
    const std::weak_ptr<Answers> seen = owner;
    bool answered = false, aliveAfterLettingGo = false;
    loader.request(file, 32, owner, [&](const plat::ImagePtr&) {
        owner.reset();  // the screen that asked closes when its picture comes
        aliveAfterLettingGo = !seen.expired();
        answered = true;
    });
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return answered; }, 20));
    EXPECT_TRUE(aliveAfterLettingGo);
    EXPECT_TRUE(seen.expired());  // and gone once the answer is over
}
