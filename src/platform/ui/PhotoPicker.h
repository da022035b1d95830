#pragma once
// The photo picker: the pictures of a folder and its subfolders as a grid, newest first, the way
// a phone's library shows them. Thumbnails are made on workers and fill their cells as they
// come. A pick hands the delegate the file, its media type and its pixel size read from the
// header; the pixels are decoded only when the delegate asks for them, so an oversized photo can
// be refused without decoding it. Every offered file can be picked: one whose header cannot be
// read comes with a size of 0 x 0 and fails to decode, so the delegate tells the user.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace plat {

struct PickedMedia {
    std::string mediaType;  // "public.image"
    std::filesystem::path path;
    int pixelWidth = 0, pixelHeight = 0;  // stored size from the header (orientation not applied; 0: unreadable)
    // Decodes the photo (null with error set when it cannot be read).
    [[nodiscard]] ImagePtr loadOriginalImage(std::string* error = nullptr) const;
};

class PhotoPicker;
class PhotoPickerDelegate {
public:
    virtual ~PhotoPickerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(PhotoPicker*, const PickedMedia&) {}
    virtual void imagePickerControllerDidCancel(PhotoPicker*) {}
};

class PhotoPicker : public ViewController {
public:
    explicit PhotoPicker(std::filesystem::path folder);
    std::weak_ptr<PhotoPickerDelegate> delegate;
    // The walk's bounds: folders deeper than this are not entered, at most so many entries are
    // looked at, and the newest so many pictures are offered. Hidden files and folders are
    // skipped and links to folders are not followed, so a link loop cannot trap the walk.
    static constexpr int kMaxDepth = 8;
    static constexpr std::size_t kMaxEntries = 100000;
    static constexpr std::size_t kMaxPhotos = 5000;
    // Cell size in points; thumbnails are asked for at this size times the window's scale.
    static constexpr float kCellSide = 75;

    const std::filesystem::path& folder() const { return folder_; }
    // The pictures offered (JPEG, PNG and BMP files by their names), newest first.
    const std::vector<std::filesystem::path>& photos() const { return photos_; }
    void reload();
    // As if the user tapped a photo / Cancel. pick returns false only when the file is not
    // offered.
    bool pick(const std::filesystem::path& file);
    void cancel();

    void loadView() override;

private:
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> photos_;
};

}  // namespace plat
