/*
 * Lists the photos under a folder and shows them as a four-column grid of thumbnails. The
 * constructor scans the folder into photos_, newest first, and loadView builds the grid from that
 * list as it then stands. Tapping a cell passes its path to pick, which reports the photo and its
 * pixel size to the delegate; the bar button goes to cancel. Cells ask for their thumbnails when
 * first drawn, and the full image is decoded only through loadOriginalImage.
 */
#include "platform/ui/PhotoPicker.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/base/Files.h"
#include "platform/base/Localization.h"
#include "platform/graphics/ThumbnailLoader.h"

namespace plat {

ImagePtr PickedMedia::loadOriginalImage(std::string* error) const { return Image::decodeFile(path.string(), error); }

PhotoPicker::PhotoPicker(std::filesystem::path folder) : folder_(std::move(folder)) { reload(); }

// Rebuilds the list from disk. A folder that cannot be opened sets ec, so the loop never runs and
// the list is empty; an error midway ends the walk but keeps what was found.
void PhotoPicker::reload() {
    namespace fs = std::filesystem;
    photos_.clear();
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec);
    std::size_t visited = 0;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Counts every entry visited, folders and skipped files too, so a huge tree of other files
        // cannot keep the walk going.
        if (++visited > kMaxEntries) break;
        const fs::path& p = it->path();
        std::error_code entryError;
        const bool folder = it->is_directory(entryError);
        const std::string name = p.filename().string();
        // Entries directly in the folder have depth 0, so a subfolder at depth kMaxDepth - 1 is
        // not entered. Hidden folders are not entered either, and recursion must be switched off
        // before the loop advances.
        if (name.empty() || name[0] == '.' || (folder && it.depth() + 1 >= kMaxDepth)) {
            if (folder) it.disable_recursion_pending();
            continue;
        }
        if (folder || !it->is_regular_file(entryError)) continue;
        std::string ext = p.extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".jpg" && ext != ".jpeg" && ext != ".png" && ext != ".bmp") continue;
        const fs::file_time_type modified = it->last_write_time(entryError);
        // A file whose time cannot be read gets the earliest time, which places it last instead of
        // dropping it.
        found.emplace_back(entryError ? fs::file_time_type::min() : modified, p);
    }
    // Newest first, with the path settling equal times so the order is the same on every scan.
    // Sorting comes before the cut to kMaxPhotos, so the cut drops the oldest.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    if (found.size() > kMaxPhotos) found.resize(kMaxPhotos);
    photos_.reserve(found.size());
    for (auto& f : found) photos_.push_back(std::move(f.second));
}

// Accepts only a file in the current list and returns false for others. It compares paths first,
// then asks the file system whether another spelling names the same file; the delegate gets the
// list's own path.
bool PhotoPicker::pick(const std::filesystem::path& file) {
    auto it = std::find(photos_.begin(), photos_.end(), file);
    if (it == photos_.end())
        it = std::find_if(photos_.begin(), photos_.end(), [&](const std::filesystem::path& p) {
            std::error_code ec;
            return std::filesystem::equivalent(p, file, ec);
        });
    if (it == photos_.end()) return false;
    PickedMedia m;
    m.mediaType = "public.image";
    m.path = *it;
    // A file whose size cannot be probed is still reported, with 0 by 0 pixels.
    if (!Image::probeFileSize(it->string(), &m.pixelWidth, &m.pixelHeight)) m.pixelWidth = m.pixelHeight = 0;
    if (auto d = delegate.lock()) d->imagePickerControllerDidFinishPickingMediaWithInfo(this, m);
    return true;
}

void PhotoPicker::cancel() {
    if (auto d = delegate.lock()) d->imagePickerControllerDidCancel(this);
}

namespace {
// One grid cell: the photo's thumbnail, asked of the thumbnail loader when the cell is first
// drawn (at the window's scale) and drawn once it arrives; a grey square until then, and for a
// file that cannot be read.
class PhotoCell : public Control {
public:
    explicit PhotoCell(std::filesystem::path p) : path_(std::move(p)) {}
    const char* className() const override { return "PhotoCell"; }
    const ImagePtr& thumbnail() const { return thumb_; }
    void drawRect(GraphicsContext& ctx, Rect) override {
        // Rounds up so the bitmap is not smaller than the cell: 75 points at 1.5 pixels per point
        // is 112.5, so 113 is asked for.
        const int side = int(std::ceil(bounds().size.width * ctx.pixelsPerPoint()));
        if (side != side_ && side > 0) {
            // Recorded before the lookup, so later draws at this size do not ask again while a
            // request is pending or after the file proved unreadable. An earlier thumbnail goes on
            // being drawn meanwhile.
            side_ = side;
            ThumbnailLoader& loader = ThumbnailLoader::shared();
            ImagePtr cached;
            switch (loader.lookup(path_, side, &cached)) {
                case ThumbnailLoader::Lookup::Ready: thumb_ = cached; break;
                case ThumbnailLoader::Lookup::Unreadable: break;
                case ThumbnailLoader::Lookup::Missing: {
                    // The answer may arrive after the grid is gone, so the callback holds the cell
                    // weakly and does nothing if it has been destroyed.
                    std::weak_ptr<View> me = weak_from_this();
                    loader.request(path_, side, me, [me](const ImagePtr& image) {
                        auto cell = std::static_pointer_cast<PhotoCell>(me.lock());
                        if (!cell || !image) return;
                        cell->thumb_ = image;
                        cell->setNeedsDisplay();
                    });
                    break;
                }
            }
        }
        if (thumb_) {
            ctx.drawImage(thumb_, bounds(), drawn_);
        } else {
            ctx.setFillColor(Color(0.85f, 0.85f, 0.85f, 1));
            ctx.fillRect(bounds());
        }
    }

private:
    std::filesystem::path path_;
    ImagePtr thumb_;
    DrawnImageCache drawn_;
    int side_ = 0;  // the pixel size asked for
};
}  // namespace

void PhotoPicker::loadView() {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    root->setBackgroundColor(Color::white());
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, 320, 44));
    auto item = std::make_shared<NavigationItem>();
    item->title = localizedString("ID_PHOTO_PICKER_TITLE");
    item->rightBarButtonItem = std::make_shared<BarButtonItem>(
        localizedString("ID_PHOTO_PICKER_CANCEL"), BarButtonItem::Style::Bordered,
        whileControllerAlive(this, [](PhotoPicker& picker, BarButtonItem*) { picker.cancel(); }));
    item->rightBarButtonItem->keyEquivalent = KeyEquivalent::Cancel;
    bar->pushNavigationItem(item);
    root->addSubview(bar);
    auto scroll = std::make_shared<ScrollView>(Rect(0, 44, 320, 436));
    root->addSubview(scroll);
    if (photos_.empty()) {
        // An empty library says where it looks, so the user knows where to put photos.
        auto empty = std::make_shared<Label>(Rect(20, 40, 280, 120));
        // Below the home folder it reads as the user knows it: "~/Pictures".
        std::string where = folder_.lexically_normal().string();
        const std::string home = homeDirectory().lexically_normal().string();
        // Checking for the slash stops "/home/me" from matching "/home/meg/Pictures". The home
        // folder itself is not longer than home, so it is shown in full.
        if (home.size() > 1 && where.size() > home.size() && where.compare(0, home.size(), home) == 0 &&
            where[home.size()] == '/')
            where = "~" + where.substr(home.size());
        empty->setText(format(localizedString("ID_PHOTO_PICKER_EMPTY"), where));
        empty->textColor = Color(0.4f, 0.4f, 0.4f, 1);
        empty->alignment = TextAlignment::Center;
        empty->numberOfLines = 0;
        scroll->addSubview(empty);
    }
    for (std::size_t i = 0; i < photos_.size(); ++i) {
        auto cell = std::make_shared<PhotoCell>(photos_[i]);
        // Cells step by 79 points from a margin of 4: photo 5 is in column 1, row 1, at (83, 83).
        cell->setFrame(Rect(4 + float(i % 4) * 79, 4 + float(i / 4) * 79, kCellSide, kCellSide));
        // The handler owns a copy of the path rather than an index, so a reload cannot make the
        // cell pick a different photo.
        std::filesystem::path p = photos_[i];
        cell->addTarget(ControlEvent::TouchUpInside,
                        whileControllerAlive(this, [p](PhotoPicker& picker, View*) { picker.pick(p); }));
        scroll->addSubview(cell);
    }
    // Adding 3 before dividing rounds up to whole rows: 5 photos make 2 rows and a height of 8 +
    // 158 = 166.
    scroll->setContentSize({320, 8 + float((photos_.size() + 3) / 4) * 79});
    setView(root);
}

}  // namespace plat
