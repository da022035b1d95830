// The orientation tag of IFD0, read with libexif.
#include <libexif/exif-data.h>

#include "platform/graphics/codecs/Codecs.h"

namespace plat::codecs {

int exifOrientation(const std::uint8_t* segment, std::size_t size) {
    if (!segment || size < 14 || size > 65535) return 1;
    ExifData* ed = exif_data_new();
    if (!ed) return 1;
    // Read only: the library must not add or "repair" entries.
    exif_data_unset_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(ed, segment, static_cast<unsigned int>(size));
    int value = 1;
    ExifEntry* e = ed->ifd[EXIF_IFD_0] ? exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION) : nullptr;
    if (e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data && e->size >= 2) {
        int v = exif_get_short(e->data, exif_data_get_byte_order(ed));
        if (v >= 1 && v <= 8) value = v;
    }
    exif_data_unref(ed);
    return value;
}

}  // namespace plat::codecs
