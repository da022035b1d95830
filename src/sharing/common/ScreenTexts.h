#pragma once
// Small helpers the information screens share: localised interface texts, case-blind text
// search and the stretched button backgrounds.
#include <string>
#include <string_view>

#include "app/util/Utility.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace sharing {

// Interface files name their texts by localisation key; this swaps every label text and
// button title that is a key ("ID_...") for its localised text, through the whole tree.
void localizeInterfaceTexts(plat::View& root);

// Case-blind search, shared with the main screen.
using ::containsNoCase;

// Whether the address is http or https (any case), the only schemes a web panel fetches.
bool isWebAddress(std::string_view url);

// A picture widened to the given width the way the phone platform stretches a button
// background: the leftCap columns stay, the column after them is repeated, the rest of the
// right side stays; rows are scaled to the height (a top cap of 0). Null for a missing image.
plat::ImagePtr stretchedImage(const plat::ImagePtr& image, int leftCap, plat::Size size);

}  // namespace sharing
