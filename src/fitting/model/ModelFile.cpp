#include "fitting/model/ModelFile.h"

#include <fstream>

#include "fitting/model/IO.h"

namespace {
bool mulAdd(std::int64_t& acc, std::int64_t a, std::int64_t b) {
    std::int64_t p = 0;
    if (__builtin_mul_overflow(a, b, &p)) return false;
    return !__builtin_add_overflow(acc, p, &acc);
}

void putInt(std::ostream& out, std::int32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void putReal(std::ostream& out, double v) { out.write(reinterpret_cast<const char*>(&v), 8); }
}  // namespace

std::int64_t ZEVModelFileSize(std::int64_t N, std::int64_t M, std::int64_t E, std::int64_t P, std::int64_t L) {
    if (N < 0 || M < 0 || E < 0 || P < 0 || L < 0) return -1;
    // signature, N, A, B, M, E, P, L: 8 ints; reference width: 1 real; bilinear: 1 byte.
    std::int64_t size = 8 * 4 + 8 + 1;
    std::int64_t perPoint = 0, p2 = 0;
    if (!mulAdd(perPoint, P, 1) || __builtin_mul_overflow(P, P, &p2) || __builtin_add_overflow(perPoint, p2, &perPoint))
        return -1;
    std::int64_t levelReals = 0, ln = 0;
    if (__builtin_mul_overflow(L, N, &ln) || !mulAdd(levelReals, ln, perPoint)) return -1;
    std::int64_t en = 0;
    if (__builtin_mul_overflow(E, N, &en)) return -1;
    if (!mulAdd(size, N, 16) || !mulAdd(size, M, 8) || !mulAdd(size, E, 24) || !mulAdd(size, en, 16) ||
        !mulAdd(size, levelReals, 8))
        return -1;
    return size;
}

bool WriteZEVModelFile(const std::string& path, const ZEVModelData& m) {
    const std::size_t n2 = m.mean.size();
    const int E = static_cast<int>(m.modeValues.size());
    const int L = static_cast<int>(m.meanProfiles.size());
    const int P = m.profLength;
    if (n2 % 2 || m.eigenVectors.rows != E || m.eigenVectors.cols != static_cast<int>(n2) ||
        m.eigenVectors.type() != CV_64F || m.paramCenter.size() != std::size_t(E) ||
        m.paramRange.size() != std::size_t(E) || m.distanceMatrices.size() != std::size_t(L))
        return false;
    const std::size_t N = n2 / 2;
    for (int l = 0; l < L; ++l) {
        if (m.meanProfiles[l].size() != N || m.distanceMatrices[l].size() != N) return false;
        for (std::size_t i = 0; i < N; ++i) {
            const cv::Mat& S = m.distanceMatrices[l][i];
            if (m.meanProfiles[l][i].size() != std::size_t(P) || S.rows != P || S.cols != P || S.type() != CV_64F)
                return false;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    putInt(out, m.signature);
    putInt(out, static_cast<std::int32_t>(N));
    for (double v : m.mean) putReal(out, v);
    putInt(out, m.refIndexA);
    putInt(out, m.refIndexB);
    putInt(out, static_cast<std::int32_t>(m.mesh.size()));
    for (const auto& pr : m.mesh) {
        putInt(out, pr.first);
        putInt(out, pr.second);
    }
    putReal(out, m.refWidth);
    putInt(out, E);
    for (double v : m.modeValues) putReal(out, v);
    WriteMatrix(out, m.eigenVectors);
    for (double v : m.paramCenter) putReal(out, v);
    for (double v : m.paramRange) putReal(out, v);
    putInt(out, P);
    out.put(static_cast<char>(m.bilinear));
    putInt(out, L);
    for (int l = L - 1; l >= 0; --l) {
        for (std::size_t i = 0; i < N; ++i)
            for (double v : m.meanProfiles[l][i]) putReal(out, v);
        for (std::size_t i = 0; i < N; ++i) WriteMatrix(out, m.distanceMatrices[l][i]);
    }
    out.close();
    return static_cast<bool>(out);
}
