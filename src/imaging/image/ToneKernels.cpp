/*
 * Recolours raw pixel buffers in place through 256-entry tables. Callers fold successive table
 * steps into a ToneTables value, then run one pass over the RGBA pixels, with or without a
 * saturation matrix between a pre and a post table set. Both RGBA passes end with the optional
 * mask weighting, whose mask is stretched to the image by MaskSampler. The saturation pass turns
 * its multiplications into table lookups before it touches a pixel. The grey conversion stands
 * apart and expects the row-planar layout instead.
 */
#include "imaging/image/ToneKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace qzimage {

ToneTables::ToneTables() {
    for (int i = 0; i < 256; ++i) r[i] = g[i] = b[i] = static_cast<unsigned char>(i);
}

// Chains by looking up the current output in the new table, so call order matters: if r[10] is 20
// and table[20] is 35, r[10] becomes 35. Each entry depends on its own old value alone, which is
// why the update can run in place.
bool ToneTables::compose(const unsigned char* table, int channel) {
    if (!table) return false;
    const bool red = channel == kChannelRGB || channel == kChannelRed;
    const bool green = channel == kChannelRGB || channel == kChannelGreen;
    const bool blue = channel == kChannelRGB || channel == kChannelBlue;
    if (!red && !green && !blue) return false;
    for (int i = 0; i < 256; ++i) {
        if (red) r[i] = table[r[i]];
        if (green) g[i] = table[g[i]];
        if (blue) b[i] = table[b[i]];
    }
    return true;
}

// The three weights of an output add up to about 1 for any s within the limit, so greys keep their
// value. At s = 0 each output is the luma; at s = 2 red becomes 1.701 R - 0.587 G - 0.114 B.
SaturationMatrix SaturationMatrix::forSaturation(float s) {
    // Each coefficient: double, rounded to float, scaled by 65536 in float, truncated. Limited
    // to +-32 so that three products of 255 stay inside an int.
    auto fixed = [](double c) {
        const float scaled = float(c) * 65536.0f;
        const float limit = float(1 << 21);
        return int(std::clamp(scaled, -limit, limit));
    };
    // NaN would pass through the clamp unchanged, and converting it to int is undefined behaviour.
    const double sd = std::isnan(s) ? 1.0 : s;  // no number: no change
    return {fixed(0.299 + 0.701 * sd), fixed(0.587 + 0.413 * sd), fixed(0.114 + 0.886 * sd),
            fixed(0.299 * (1 - sd)),   fixed(0.587 * (1 - sd)),   fixed(0.114 * (1 - sd))};
}

bool isEmptyMask(const _tmpMaskImgData& mask) { return !mask.pData || mask.width <= 0 || mask.height <= 0; }

namespace {

// Mask sampling: a column table and the 16.16 row position.
class MaskSampler {
  public:
    // Leaves the sampler inactive for an empty mask, an empty image or a failed allocation; the
    // passes then run their tables without weighting. The mask record is copied but its pixels are
    // not, so pData must outlive the sampler.
    MaskSampler(const _tmpMaskImgData& mask, int width, int height) : mask_(mask) {
        if (isEmptyMask(mask) || width <= 0 || height <= 0) return;
        // Steps in single precision, as the weighting has always been computed.
        stepX_ = std::int64_t(float(mask.width) / float(width) * 65536.0f);
        stepY_ = std::int64_t(float(mask.height) / float(height) * 65536.0f);
        cols_.reset(new (std::nothrow) int[std::size_t(width)]);
        if (!cols_) return;
        // A mask 100 wide on an image 200 wide steps by 32768, so x = 5 is at 163840 and reads
        // mask column 2. The limit to the last column catches a step that single precision rounded
        // up.
        std::int64_t position = 0;
        for (int x = 0; x < width; ++x, position += stepX_)
            cols_[x] = int(std::min<std::int64_t>(position >> 16, mask.width - 1));
    }
    bool active() const { return bool(cols_); }
    const int* columns() const { return cols_.get(); }
    const unsigned char* row(int y) const {
        // The product is taken in 64 bits because y times the step can exceed an int on tall
        // images. Mask rows are packed, one byte a sample.
        const std::int64_t r = std::min<std::int64_t>((std::int64_t(y) * stepY_) >> 16, mask_.height - 1);
        return mask_.pData + std::size_t(r) * std::size_t(mask_.width);
    }

  private:
    _tmpMaskImgData mask_;
    std::int64_t stepX_ = 0, stepY_ = 0;
    std::unique_ptr<int[]> cols_;
};

// Tables on one row of RGBA pixels, alpha left alone. Byte loads and stores keep the work on
// the load and store ports, which measured faster than packing whole pixels.
inline void applyTablesToRow(unsigned char* p, std::size_t count, const unsigned char* tr,
                             const unsigned char* tg, const unsigned char* tb) {
    for (std::size_t x = 0; x < count; ++x, p += 4) {
        const unsigned char r = tr[p[0]], g = tg[p[1]], b = tb[p[2]];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
}

void logMaskWeighting() { std::fputs("Start Apply Mask Image Weighting\n", stderr); }

}  // namespace

// Colour channels are independent here, so each needs one lookup. The mask choice is made per row,
// which keeps the unmasked loop free of it.
void applyTonesRGBA(unsigned char* rgba, int width, int height, const ToneTables& t,
                    const _tmpMaskImgData& mask) {
    if (!rgba || width <= 0 || height <= 0) return;
    const std::size_t w = std::size_t(width);
    MaskSampler sampler(mask, width, height);
    if (!isEmptyMask(mask)) logMaskWeighting();
    const unsigned char* tr = t.r;
    const unsigned char* tg = t.g;
    const unsigned char* tb = t.b;
    for (int y = 0; y < height; ++y) {
        unsigned char* p = rgba + std::size_t(y) * w * 4;
        if (sampler.active()) {
            const unsigned char* m = sampler.row(y);
            const int* cols = sampler.columns();
            for (std::size_t x = 0; x < w; ++x, p += 4) {
                // The shift divides by 256, not 255, so even a full weight of 255 lowers a nonzero
                // value by one: 200 * 255 >> 8 is 199. Weight 128 halves the value and 0 gives
                // black.
                const unsigned weight = m[cols[x]];
                p[0] = static_cast<unsigned char>((tr[p[0]] * weight) >> 8);
                p[1] = static_cast<unsigned char>((tg[p[1]] * weight) >> 8);
                p[2] = static_cast<unsigned char>((tb[p[2]] * weight) >> 8);
            }
        } else {
            applyTablesToRow(p, w, tr, tg, tb);
        }
    }
}

namespace {

// Per-pixel work of the saturation pass. Sums are pre-biased so that sum >> 16 indexes the
// output tables directly, with the clamping to 0..255 folded into them.
template <bool kMasked>
void saturationRows(unsigned char* rgba, std::size_t w, int height, const int* DR, const int* DG,
                    const int* DB, const int* OR, const int* OG, const int* OB, const unsigned char* outR,
                    const unsigned char* outG, const unsigned char* outB, const MaskSampler& sampler) {
    // The masked variant needs an active sampler, since it reads the column table for each pixel.
    // The unmasked one may receive a null column table because it never looks into it. The casts
    // to unsigned rely on the bias having made each sum non-negative.
    for (int y = 0; y < height; ++y) {
        unsigned char* p = rgba + std::size_t(y) * w * 4;
        const unsigned char* m = kMasked ? sampler.row(y) : nullptr;
        const int* cols = sampler.columns();
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            const unsigned r = p[0], g = p[1], b = p[2];
            const int og = OG[g], ob = OB[b], orr = OR[r];
            unsigned nr = outR[unsigned(DR[r] + og + ob) >> 16];
            unsigned ng = outG[unsigned(orr + DG[g] + ob) >> 16];
            unsigned nb = outB[unsigned(orr + og + DB[b]) >> 16];
            if constexpr (kMasked) {
                const unsigned weight = m[cols[x]];
                nr = (nr * weight) >> 8;
                ng = (ng * weight) >> 8;
                nb = (nb * weight) >> 8;
            }
            p[0] = static_cast<unsigned char>(nr);
            p[1] = static_cast<unsigned char>(ng);
            p[2] = static_cast<unsigned char>(nb);
        }
    }
}

// Largest span of sum >> 16 the folded output tables cover; saturations far outside the usual
// range exceed it and clamp per pixel instead.
constexpr int kMaxFoldedEntries = 4096;

}  // namespace

// Finds the smallest and largest sum the tables can produce, then picks between two loops with the
// same result: one with clamping and post table folded into lookups, and one that clamps per pixel
// when the folded tables would be too large.
void applyTonesSaturationRGBA(unsigned char* rgba, int width, int height, const ToneTables& pre,
                              const SaturationMatrix& k, const ToneTables& post,
                              const _tmpMaskImgData& mask) {
    if (!rgba || width <= 0 || height <= 0) return;
    // Products of each coefficient with each pre-table value, so that a pixel costs lookups
    // and adds only: R' = DR[r] + OG[g] + OB[b], G' = OR[r] + DG[g] + OB[b], B' = OR[r] + OG[g] + DB[b].
    int DR[256], DG[256], DB[256], OR[256], OG[256], OB[256];
    for (int i = 0; i < 256; ++i) {
        DR[i] = k.dR * pre.r[i];
        OR[i] = k.oR * pre.r[i];
        DG[i] = k.dG * pre.g[i];
        OG[i] = k.oG * pre.g[i];
        DB[i] = k.dB * pre.b[i];
        OB[i] = k.oB * pre.b[i];
    }
    auto range = [](const int* t) { return std::minmax_element(t, t + 256); };
    auto [dr0, dr1] = range(DR);
    auto [dg0, dg1] = range(DG);
    auto [db0, db1] = range(DB);
    auto [or0, or1] = range(OR);
    auto [og0, og1] = range(OG);
    auto [ob0, ob1] = range(OB);
    // Adding the extremes of the separate tables bounds each output for any pixel, whether or not
    // the image contains such a colour.
    const std::int64_t lo = std::min({std::int64_t(*dr0) + *og0 + *ob0, std::int64_t(*or0) + *dg0 + *ob0,
                                      std::int64_t(*or0) + *og0 + *db0});
    const std::int64_t hi = std::max({std::int64_t(*dr1) + *og1 + *ob1, std::int64_t(*or1) + *dg1 + *ob1,
                                      std::int64_t(*or1) + *og1 + *db1});
    // Whole steps of 65536 that lift the smallest sum to 0 or above (floor division).
    const std::int64_t biasSteps = lo < 0 ? (-lo + 65535) >> 16 : 0;
    // With identity pre tables and saturation 2, the lowest sum is about -225.9 and the highest
    // about 480.9 in whole levels. That gives 226 bias steps and 707 entries.
    const std::int64_t entries = ((hi + (biasSteps << 16)) >> 16) + 1;

    const std::size_t w = std::size_t(width);
    MaskSampler sampler(mask, width, height);
    if (!isEmptyMask(mask)) logMaskWeighting();

    if (entries <= kMaxFoldedEntries) {
        const int bias = int(biasSteps << 16);
        // The off-diagonal tables are shared between two outputs and stay unbiased. Adding the
        // bias there as well would shift sums twice and index past the output tables.
        for (int i = 0; i < 256; ++i) {  // each output sums exactly one diagonal table
            DR[i] += bias;
            DG[i] += bias;
            DB[i] += bias;
        }
        // A negative sum counts as 0, 255 and above as 255, then the post table.
        unsigned char outR[kMaxFoldedEntries], outG[kMaxFoldedEntries], outB[kMaxFoldedEntries];
        for (int i = 0; i < int(entries); ++i) {
            // Undoes the bias: with 226 steps, index 200 is level -26 and becomes 0, while index
            // 326 is level 100. The post table sees the clamped level, as it would in a separate
            // step.
            const int v = std::clamp(i - int(biasSteps), 0, 255);
            outR[i] = post.r[v];
            outG[i] = post.g[v];
            outB[i] = post.b[v];
        }
        if (sampler.active())
            saturationRows<true>(rgba, w, height, DR, DG, DB, OR, OG, OB, outR, outG, outB, sampler);
        else
            saturationRows<false>(rgba, w, height, DR, DG, DB, OR, OG, OB, outR, outG, outB, sampler);
        return;
    }

    // The coefficient limit keeps these unbiased sums inside an int. Saturation 10 over identity
    // pre tables would need about 4320 entries and so takes this route.
    auto toByte = [](int sum) { return sum < 0 ? 0 : std::min(sum >> 16, 255); };
    for (int y = 0; y < height; ++y) {
        unsigned char* p = rgba + std::size_t(y) * w * 4;
        const unsigned char* m = sampler.active() ? sampler.row(y) : nullptr;
        const int* cols = sampler.columns();
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            const unsigned r = p[0], g = p[1], b = p[2];
            const int og = OG[g], ob = OB[b], orr = OR[r];
            unsigned nr = post.r[toByte(DR[r] + og + ob)];
            unsigned ng = post.g[toByte(orr + DG[g] + ob)];
            unsigned nb = post.b[toByte(orr + og + DB[b])];
            if (m) {
                const unsigned weight = m[cols[x]];
                nr = (nr * weight) >> 8;
                ng = (ng * weight) >> 8;
                nb = (nb * weight) >> 8;
            }
            p[0] = static_cast<unsigned char>(nr);
            p[1] = static_cast<unsigned char>(ng);
            p[2] = static_cast<unsigned char>(nb);
        }
    }
}

// The buffer must already be row-planar; RGBA bytes would be mixed across pixels. Each row takes 3
// * width bytes, and the fourth quarter of a 4-byte-per-pixel buffer stays untouched.
void greyPlanar(unsigned char* planar, int width, int height) {
    if (!planar || width <= 0 || height <= 0) return;
    float fr[256], fg[256], fb[256];
    for (int i = 0; i < 256; ++i) {
        fr[i] = float(0.1 * i);
        fg[i] = float(0.6 * i);
        fb[i] = float(0.3 * i);
    }
    const std::size_t w = std::size_t(width);
    for (int y = 0; y < height; ++y) {
        unsigned char* red = planar + std::size_t(y) * 3 * w;
        unsigned char* green = red + w;
        unsigned char* blue = green + w;
        for (std::size_t x = 0; x < w; ++x) {
            const float sum = fr[red[x]] + fg[green[x]] + fb[blue[x]];
            // Truncates: R 200, G 100, B 50 gives 20 + 60 + 15 = 95. The weights add up to 1, so
            // the sum fits a byte.
            const unsigned char grey = static_cast<unsigned char>(int(sum));
            red[x] = green[x] = blue[x] = grey;
        }
    }
}

}  // namespace qzimage
