#include "platform/ui/PhotoPicker.h"

#include <algorithm>
#include <cctype>

#include "platform/graphics/Drawing.h"

namespace plat {

ImagePtr PickedMedia::loadOriginalImage(std::string* error) const { return Image::decodeFile(path.string(), error); }

PhotoPicker::PhotoPicker(std::filesystem::path folder) : folder_(std::move(folder)) { reload(); }

void PhotoPicker::reload() {
    photos_.clear();
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder_, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp") photos_.push_back(it->path());
    }
    std::sort(photos_.begin(), photos_.end());
}

bool PhotoPicker::pick(const std::filesystem::path& file) {
    auto it = std::find_if(photos_.begin(), photos_.end(), [&](const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::equivalent(p, file, ec);
    });
    if (it == photos_.end()) return false;
    PickedMedia m;
    m.mediaType = "public.image";
    m.path = *it;
    if (!Image::probeFileSize(it->string(), &m.pixelWidth, &m.pixelHeight)) return false;
    if (auto d = delegate.lock()) d->imagePickerControllerDidFinishPickingMediaWithInfo(this, m);
    return true;
}

void PhotoPicker::cancel() {
    if (auto d = delegate.lock()) d->imagePickerControllerDidCancel(this);
}

namespace {
// One grid cell: a thumbnail drawn from the file, decoded when first shown.
class PhotoCell : public Control {
public:
    explicit PhotoCell(std::filesystem::path p) : path_(std::move(p)) {}
    const char* className() const override { return "PhotoCell"; }
    void drawRect(GraphicsContext& ctx, Rect) override {
        if (!thumb_ && !failed_) {
            ImagePtr full = Image::decodeFile(path_.string());
            if (full) thumb_ = resizeImage(*full, {75, 75}, Interpolation::High);
            failed_ = !thumb_;
        }
        if (thumb_) ctx.drawImage(thumb_, bounds(), drawn_);
        else ctx.fillRect(bounds());
    }

private:
    std::filesystem::path path_;
    ImagePtr thumb_;
    DrawnImageCache drawn_;
    bool failed_ = false;
};
}  // namespace

void PhotoPicker::loadView() {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    root->setBackgroundColor(Color::white());
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, 320, 44));
    auto item = std::make_shared<NavigationItem>();
    item->title = "Photos";
    item->rightBarButtonItem = std::make_shared<BarButtonItem>(
        "Cancel", BarButtonItem::Style::Bordered,
        whileControllerAlive(this, [](PhotoPicker& picker, BarButtonItem*) { picker.cancel(); }));
    bar->pushNavigationItem(item);
    root->addSubview(bar);
    auto scroll = std::make_shared<ScrollView>(Rect(0, 44, 320, 436));
    root->addSubview(scroll);
    for (std::size_t i = 0; i < photos_.size(); ++i) {
        auto cell = std::make_shared<PhotoCell>(photos_[i]);
        cell->setFrame(Rect(4 + float(i % 4) * 79, 4 + float(i / 4) * 79, 75, 75));
        std::filesystem::path p = photos_[i];
        cell->addTarget(ControlEvent::TouchUpInside,
                        whileControllerAlive(this, [p](PhotoPicker& picker, View*) { picker.pick(p); }));
        scroll->addSubview(cell);
    }
    scroll->setContentSize({320, 8 + float((photos_.size() + 3) / 4) * 79});
    setView(root);
}

}  // namespace plat
