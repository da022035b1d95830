// The thumbnail loader: answers on the main loop only, one decode per file and size, a cache
// within its budget that notices changed files, and nothing decoded for owners that have gone.
#include "platform/graphics/ThumbnailLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "TestImages.h"
#include "platform/base/RunLoop.h"
#include "platform/graphics/Thumbnail.h"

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

// Lets a held decode go however the test ends, so that the loader's workers can be joined.
struct Release {
    std::promise<void> promise;
    std::shared_future<void> future = promise.get_future().share();
    bool done = false;
    void operator()() {
        if (!done) promise.set_value();
        done = true;
    }
    ~Release() { (*this)(); }
};

// Run inside every post while installed as the main loop's wake function: whether another
// thread can take the loader's lock at that moment.
std::atomic<plat::ThumbnailLoader*> g_probedLoader{nullptr};
std::atomic<int> g_probedPosts{0}, g_postsUnderTheLock{0};
void probeTheLoaderLock() {
    plat::ThumbnailLoader* loader = g_probedLoader.load();
    if (!loader) return;
    ++g_probedPosts;
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    std::thread([loader, taken] {
        (void)loader->cachedBytes();
        taken->set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) ++g_postsUnderTheLock;
}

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

TEST_F(ThumbnailLoaderTest, ADecodeUnderWayWhenClearedIsNeitherCachedNorAnswered) {
    const std::string held = photo("held.jpg", {200, 10, 10}), next = photo("next.jpg", {10, 200, 10});
    std::promise<void> started;
    std::atomic<int> heldDecodes{0};
    Release release;
    plat::ThumbnailLoader loader(1, 1 << 20, [&, go = release.future](const std::string& path, int side) {
        if (path == held && heldDecodes++ == 0) {
            started.set_value();
            go.wait();
        }
        return plat::decodeThumbnail(path, side);
    });
    auto before = std::make_shared<Answers>();
    ask(loader, held, 32, before);
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    loader.clear();
    release();
    // One worker: once a request made after it is answered, the held decode has ended.
    auto after = std::make_shared<Answers>();
    ask(loader, next, 32, after);
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return after->images.size() == 1; }, 20));
    plat::RunLoop::main().runPending();
    EXPECT_TRUE(before->images.empty());
    EXPECT_EQ(loader.lookup(held, 32, nullptr), Lookup::Missing);
    const plat::ImagePtr& shown = after->images[0];
    ASSERT_TRUE(shown);
    EXPECT_EQ(loader.cachedBytes(), shown->bytesPerRow() * std::size_t(shown->pixelHeight()));

    // Asked again, the file is decoded anew and answered.
    ask(loader, held, 32, before);
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return before->images.size() == 1; }, 20));
    EXPECT_EQ(heldDecodes.load(), 2);
    EXPECT_EQ(loader.lookup(held, 32, nullptr), Lookup::Ready);
}

TEST_F(ThumbnailLoaderTest, AnswersArePostedWithTheLoaderUnlocked) {
    auto loader = std::make_unique<plat::ThumbnailLoader>(1, 1 << 20);
    const std::string file = photo("posted.jpg", {200, 10, 10});
    g_probedPosts = 0;
    g_postsUnderTheLock = 0;
    g_probedLoader = loader.get();
    plat::RunLoop::main().setWakeFunction(probeTheLoaderLock);
    auto answers = std::make_shared<Answers>();
    ask(*loader, file, 32, answers);  // decoded: the worker posts the answer
    const bool decoded = plat::RunLoop::main().runUntil([&] { return answers->images.size() == 1; }, 20);
    ask(*loader, file, 32, answers);  // cached: the request posts it
    plat::RunLoop::main().runPending();
    plat::RunLoop::main().setWakeFunction(nullptr);
    loader.reset();  // the worker is done with its posts
    g_probedLoader = nullptr;
    ASSERT_TRUE(decoded);
    EXPECT_EQ(answers->images.size(), 2u);
    EXPECT_GE(g_probedPosts.load(), 2);
    EXPECT_EQ(g_postsUnderTheLock.load(), 0);
}
