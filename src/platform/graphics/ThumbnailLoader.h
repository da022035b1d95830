#pragma once
// Thumbnails made on worker threads and kept while the program runs. A request is answered on
// the main run loop (workers reach it only through RunLoop::post); a request whose owner has
// gone is dropped, before its decode when it has not started. The cache holds at most a byte
// budget of thumbnails (least recently used go first) and remembers unreadable files; an entry
// is tied to the file's modification time and size, so a changed file is decoded again.
// clear() starts a new generation: a decode under way at that moment is neither cached nor
// answered.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/graphics/Image.h"

namespace plat {

class ThumbnailLoader {
public:
    // Receives the thumbnail, or null when the file cannot be read as a picture.
    using Callback = std::function<void(const ImagePtr&)>;
    // Makes the thumbnail of a file (null when it is no picture); called on the workers.
    using Decoder = std::function<ImagePtr(const std::string& path, int side)>;
    enum class Lookup { Missing, Ready, Unreadable };

    // The program's loader (two to four workers, 64 MB of thumbnails).
    static ThumbnailLoader& shared();

    // Without a decoder the thumbnails are decodeThumbnail's.
    ThumbnailLoader(int workers, std::size_t cacheBytes, Decoder decoder = {});
    ~ThumbnailLoader();  // drops what is queued and waits for the decodes under way
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // What the cache holds for the file at this side (the thumbnail in *image when Ready).
    Lookup lookup(const std::filesystem::path& file, int side, ImagePtr* image);
    // Queues a decode (one per file and side, however often asked) unless the cache holds it,
    // in which case the callback still comes through the run loop.
    void request(const std::filesystem::path& file, int side, std::weak_ptr<const void> owner, Callback callback);

    void clear();  // empties the cache and the queue, and drops the decodes under way (tests, benchmarks)
    std::size_t cachedBytes() const;

private:
    struct Key {
        std::string path;
        int side = 0;
        std::int64_t modified = 0;
        std::uint64_t size = 0;
        bool operator<(const Key& o) const {
            return std::tie(path, side, modified, size) < std::tie(o.path, o.side, o.modified, o.size);
        }
    };
    struct Entry {
        ImagePtr image;  // null: unreadable
        std::size_t bytes = 0;
        std::list<Key>::iterator age;
    };
    struct Waiter {
        std::weak_ptr<const void> owner;
        Callback callback;
    };

    static bool keyFor(const std::filesystem::path& file, int side, Key* key);
    void run();
    void store(const Key& key, ImagePtr image);  // with the lock held
    // Posts the answers to the main loop; never with the lock held.
    static void deliver(std::vector<Waiter> waiters, const ImagePtr& image);

    Decoder decoder_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::uint64_t generation_ = 0;  // bumped by clear()
    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::map<Key, Entry> cache_;
    std::list<Key> ages_;  // most recently used first
    std::list<Key> queue_;
    std::map<Key, std::vector<Waiter>> waiting_;  // queued or being decoded
    std::vector<std::thread> workers_;
};

}  // namespace plat
