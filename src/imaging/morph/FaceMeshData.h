#pragma once
// Built-in face mesh, groups, mask mesh, morph targets and templates (constant tables, generated
// by tools/face_mesh). Model space: x to the right, y upward, vertices in the square -256..255.
// Texture coordinates: u = (x + 256) / 511, v = (255 - y) / 511, so texel (tx, ty) of the
// 256 x 340 face texture sits at model (tx * 511 / 256 - 256, 255 - ty * 511 / 340).
#include "imaging/morph/SorvelTypes.h"

inline constexpr int SRVLA_VERTEX_COUNT = 143;
inline constexpr int SRVLA_TRIANGLE_COUNT = 256;
inline constexpr int SRVLA_MASK_TRIANGLE_COUNT = 146;
inline constexpr int SRVLA_TEMPLATE_COUNT = 18;

// Template indices in GlobalTemplateData.
enum SRVLATemplateIndex : unsigned {
    SRVLA_TEMPLATE_BIGGEST = 0,
    SRVLA_TEMPLATE_THIN_FACE = 1,
};

extern const SRVLAGeomData* const pROMGeomData;
extern const SRVLAMorphTargetData* const pROMMorphTargetData;
extern const int* const pROMMaskIndex;                    // 3 x 146 indices
extern const SRVLATemplate* const GlobalTemplateData;     // 18 templates
