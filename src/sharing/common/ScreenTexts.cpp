/*
 * Prepares what the information screens display. One walk over a view tree swaps localisation keys
 * for texts, a prefix test sorts out web addresses, and a pixel copy builds stretched button
 * backgrounds as new images, leaving the source picture untouched.
 */
#include "sharing/common/ScreenTexts.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/base/Localization.h"
#include "platform/ui/Views.h"

namespace sharing {

namespace {
bool isKey(const std::string& text) { return text.rfind("ID_", 0) == 0; }
}  // namespace

void localizeInterfaceTexts(plat::View& root) {
    if (auto* label = dynamic_cast<plat::Label*>(&root)) {
        if (isKey(label->text())) label->setText(plat::localizedString(label->text()));
    } else if (auto* button = dynamic_cast<plat::Button*>(&root)) {
        // Both titles are read before either is set: a selected title that falls back to the
        // normal one would otherwise come back already localised and look like a title of its own.
        const std::string normal = button->title(plat::ControlState::Normal);
        const std::string selected = button->title(plat::ControlState::Selected);
        if (isKey(normal)) button->setTitle(plat::localizedString(normal));
        // A state without a title of its own reports the normal one; only own titles change.
        if (selected != normal && isKey(selected))
            button->setTitle(plat::localizedString(selected), plat::ControlState::Selected);
    }
    for (const plat::ViewPtr& child : root.subviews()) localizeInterfaceTexts(*child);
}

bool isWebAddress(std::string_view url) {
    auto starts = [&](std::string_view prefix) {
        return url.size() > prefix.size() && containsNoCase(url.substr(0, prefix.size()), prefix);
    };
    return starts("http://") || starts("https://");
}

plat::ImagePtr stretchedImage(const plat::ImagePtr& image, int leftCap, plat::Size size) {
    if (!image) return nullptr;
    const int sw = image->pixelWidth(), sh = image->pixelHeight();
    const float scale = image->scale() > 0 ? image->scale() : 1.f;
    const int dw = std::max(1, int(size.width * scale + 0.5f)), dh = std::max(1, int(size.height * scale + 0.5f));
    if (sw <= 0 || sh <= 0 || dw > plat::Image::kMaxSide || dh > plat::Image::kMaxSide) return nullptr;
    // The cap is given in points and scaled to pixels, and stays below the width so that one
    // column is left to repeat. A 20-pixel picture with cap 9 has 10 columns on the right; at
    // width 50, targets 0-8 copy columns 0-8, 9-39 repeat column 9 and 40-49 copy columns 10-19.
    const int cap = std::clamp(int(float(leftCap) * scale), 0, sw - 1);
    const int rightPart = sw - cap - 1;  // the columns right of the repeated one
    std::vector<std::uint8_t> out(std::size_t(dw) * std::size_t(dh) * 4);
    for (int y = 0; y < dh; ++y) {
        // Picks a source row by proportion, without blending; the 64-bit product cannot overflow
        // for large heights.
        const int sy = std::min(sh - 1, int((std::int64_t(y) * sh) / dh));
        const std::uint8_t* row = image->pixels() + std::size_t(sy) * image->bytesPerRow();
        for (int x = 0; x < dw; ++x) {
            int sx = cap;
            // The left cap is tested first, so it wins when the target is too narrow for both
            // sides.
            if (x < cap) sx = x;
            else if (x >= dw - rightPart) sx = sw - (dw - x);
            sx = std::clamp(sx, 0, sw - 1);
            std::copy_n(row + std::size_t(sx) * 4, 4,
                        out.data() + (std::size_t(y) * std::size_t(dw) + std::size_t(x)) * 4);
        }
    }
    return plat::Image::fromRGBA(dw, dh, std::move(out), plat::kOrientationUp, scale);
}

}  // namespace sharing
