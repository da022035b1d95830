/*
 * Turns image files into square thumbnails on background threads and remembers the results in a
 * byte-bounded cache, least recently used out first. A request is answered from the cache when it
 * can be; otherwise it joins the waiters for its key, and a worker takes the key from the queue,
 * decodes it and stores the result. Answers go out through postToMain. One mutex guards queue,
 * waiters, cache and generation counter, and is released while decoding and delivering.
 */
#include "platform/graphics/ThumbnailLoader.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/base/RunLoop.h"
#include "platform/graphics/Thumbnail.h"

namespace plat {

ThumbnailLoader& ThumbnailLoader::shared() {
    // Half the hardware threads, held to 2..4: 6 threads give 3 workers, 16 give 4, and an unknown
    // count (0) gives 2.
    static ThumbnailLoader loader(std::clamp(int(std::thread::hardware_concurrency()) / 2, 2, 4), std::size_t(64) << 20);
    return loader;
}

ThumbnailLoader::ThumbnailLoader(int workers, std::size_t cacheBytes, Decoder decoder)
    : decoder_(std::move(decoder)), budget_(cacheBytes) {
    // Set before any worker starts, since workers read decoder_ without the lock.
    if (!decoder_) decoder_ = [](const std::string& path, int side) { return decodeThumbnail(path, side); };
    for (int i = 0; i < std::max(1, workers); ++i) workers_.emplace_back([this] { run(); });
}

ThumbnailLoader::~ThumbnailLoader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // A worker in mid-decode sees the changed generation and drops its result; join() still
        // waits for that decode to end.
        ++generation_;
        queue_.clear();
        waiting_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

bool ThumbnailLoader::keyFor(const std::filesystem::path& file, int side, Key* key) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    key->path = file.string();
    key->side = std::clamp(side, 1, kMaxThumbnailSide);
    // Nanoseconds since the epoch. With the size it makes an edited file a new key, so its old
    // thumbnail is no longer found and simply ages out.
    key->modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key->size = std::uint64_t(st.st_size);
    return true;
}

// Never starts a decode. On Missing, *image is left untouched; a remembered failure sets it to
// null and reports Unreadable.
ThumbnailLoader::Lookup ThumbnailLoader::lookup(const std::filesystem::path& file, int side, ImagePtr* image) {
    Key key;
    if (!keyFor(file, side, &key)) return Lookup::Unreadable;
    std::lock_guard lock(mutex_);
    auto it = cache_.find(key);
    if (it == cache_.end()) return Lookup::Missing;
    // Moves the entry to the newest end; splice keeps the iterator held in the entry valid.
    ages_.splice(ages_.begin(), ages_, it->second.age);
    if (image) *image = it->second.image;
    return it->second.image ? Lookup::Ready : Lookup::Unreadable;
}

// An owner that has expired, or was never set, gets no callback. Failure arrives as a null image.
void ThumbnailLoader::request(const std::filesystem::path& file, int side, std::weak_ptr<const void> owner,
                              Callback callback) {
    Key key;
    if (!keyFor(file, side, &key)) {
        deliver({{std::move(owner), std::move(callback)}}, nullptr);
        return;
    }
    std::unique_lock lock(mutex_);
    if (auto it = cache_.find(key); it != cache_.end()) {
        ages_.splice(ages_.begin(), ages_, it->second.age);
        ImagePtr image = it->second.image;
        lock.unlock();
        deliver({{std::move(owner), std::move(callback)}}, image);
        return;
    }
    // A key with waiters is already queued or being decoded, so later requests only join its list
    // and one decode answers them all.
    auto [it, added] = waiting_.try_emplace(key);
    it->second.push_back({std::move(owner), std::move(callback)});
    if (!added) return;
    queue_.push_back(key);
    lock.unlock();
    wake_.notify_one();
}

void ThumbnailLoader::clear() {
    std::lock_guard lock(mutex_);
    ++generation_;
    cache_.clear();
    ages_.clear();
    bytes_ = 0;
    // The waiters of a decode under way go too: a request made after this one decodes anew.
    waiting_.clear();
    queue_.clear();
}

std::size_t ThumbnailLoader::cachedBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void ThumbnailLoader::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        const Key key = queue_.front();
        queue_.pop_front();
        auto waiting = waiting_.find(key);
        if (waiting == waiting_.end()) continue;
        // Nobody left to show it to: not worth a decode.
        auto& list = waiting->second;
        list.erase(std::remove_if(list.begin(), list.end(), [](const Waiter& w) { return w.owner.expired(); }),
                   list.end());
        if (list.empty()) {
            waiting_.erase(waiting);
            continue;
        }
        const std::uint64_t generation = generation_;
        lock.unlock();
        ImagePtr image = decoder_(key.path, key.side);
        lock.lock();
        // Cleared meanwhile: the answer belongs to a cache and to requests that are gone.
        if (generation != generation_) continue;
        store(key, image);
        std::vector<Waiter> waiters;
        // Looked up afresh: requests may have joined, or the map changed, while the lock was
        // released.
        if (auto done = waiting_.find(key); done != waiting_.end()) {
            waiters = std::move(done->second);
            waiting_.erase(done);
        }
        if (waiters.empty()) continue;
        lock.unlock();
        deliver(std::move(waiters), image);
        lock.lock();
    }
}

void ThumbnailLoader::store(const Key& key, ImagePtr image) {
    // Every entry counts at least its bookkeeping, so remembered failures are bounded too.
    const std::size_t bytes =
        std::max<std::size_t>(256, image ? image->bytesPerRow() * std::size_t(image->pixelHeight()) : 0);
    // Too big for the whole budget: not cached, though the waiters still get it. An image of 256
    // rows at 1,024 bytes counts 262,144, so 256 such images fill 64 MiB.
    if (bytes > budget_) return;
    if (auto old = cache_.find(key); old != cache_.end()) {
        bytes_ -= old->second.bytes;
        ages_.erase(old->second.age);
        cache_.erase(old);
    }
    // Evicts from the back, the least recently used, until the new entry fits.
    while (bytes_ + bytes > budget_ && !ages_.empty()) {
        auto oldest = cache_.find(ages_.back());
        bytes_ -= oldest->second.bytes;
        cache_.erase(oldest);
        ages_.pop_back();
    }
    ages_.push_front(key);
    cache_[key] = Entry{std::move(image), bytes, ages_.begin()};
    bytes_ += bytes;
}

void ThumbnailLoader::deliver(std::vector<Waiter> waiters, const ImagePtr& image) {
    postToMain([waiters = std::move(waiters), image] {
        // Held, the owner lives through its answer even when the answer lets it go.
        for (const Waiter& w : waiters)
            if (auto owner = w.owner.lock(); owner && w.callback) w.callback(image);
    });
}

}  // namespace plat
