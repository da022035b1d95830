#pragma once
// The photo picker: the photo library folder's pictures as a grid. A pick hands the delegate the
// file, its media type and its pixel size read from the header; the pixels are decoded only
// when the delegate asks for them, so an oversized photo can be refused without decoding it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace plat {

struct PickedMedia {
    std::string mediaType;  // "public.image"
    std::filesystem::path path;
    int pixelWidth = 0, pixelHeight = 0;  // stored size from the header (orientation not applied)
    // Decodes the photo (null with error set when it cannot be read).
    ImagePtr loadOriginalImage(std::string* error = nullptr) const;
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
    // The pictures offered, sorted by name (JPEG, PNG and BMP files).
    const std::vector<std::filesystem::path>& photos() const { return photos_; }
    void reload();
    // As if the user tapped a photo / Cancel. pick returns false when the file is not offered or
    // its header cannot be read (the picker stays open).
    bool pick(const std::filesystem::path& file);
    void cancel();

    void loadView() override;

private:
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> photos_;
};

}  // namespace plat
