// Loading the shape model file and the face-detection cascade into the engine.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <opencv2/objdetect.hpp>

#include "fitting/engine/ZEVTracking.h"
#include "fitting/model/IO.h"
#include "fitting/model/ModelFile.h"

namespace {

// Reads the model after its signature, checking every count against what the search needs and
// against the bytes left in the file before anything is allocated.
class ModelReader {
public:
    ModelReader(std::istream& in, std::int64_t remaining) : in_(in), remaining_(remaining) {}

    bool readInt(std::int32_t& v) {
        if (!take(4)) return false;
        char b[4] = {};
        in_.read(b, 4);
        std::memcpy(&v, b, 4);
        return static_cast<bool>(in_);
    }
    bool readReal(double& v) {
        if (!take(8)) return false;
        char b[8] = {};
        in_.read(b, 8);
        std::memcpy(&v, b, 8);
        return static_cast<bool>(in_);
    }
    bool readByte(unsigned char& v) {
        if (!take(1)) return false;
        const int c = in_.get();
        v = static_cast<unsigned char>(c);
        return c != std::char_traits<char>::eof();
    }
    bool readMat(cv::Mat& m) {
        if (!take(std::int64_t(m.rows) * m.cols * 8)) return false;
        in_ >> m;
        return static_cast<bool>(in_);
    }
    // True when `count` items of `bytes` bytes each are still in the file.
    bool fits(std::int64_t count, std::int64_t bytes) const {
        std::int64_t total = 0;
        return count >= 0 && !__builtin_mul_overflow(count, bytes, &total) && total <= remaining_;
    }
    std::int64_t remaining() const { return remaining_; }

private:
    bool take(std::int64_t bytes) {
        if (bytes > remaining_) return false;
        remaining_ -= bytes;
        return true;
    }
    std::istream& in_;
    std::int64_t remaining_;
};

bool allFinite(const cv::Mat& m, double bound) {
    for (int r = 0; r < m.rows; ++r) {
        const double* row = m.ptr<double>(r);
        for (int c = 0; c < m.cols; ++c)
            if (!(std::fabs(row[c]) <= bound)) return false;  // NaN fails too
    }
    return true;
}

// Values no trained model holds: anything not finite, and magnitudes far beyond what the
// trainer's frame gives (shapes are scaled to the reference width, shape modes are unit
// vectors, profiles are normalised). The bounds are generous; they keep the search's
// arithmetic finite and its conversions to pixel positions defined.
bool valuesATrainedModelCanHold(const ZEVTracking& m) {
    const double width = m.m_dRefWidth;
    if (!(width > 0 && width <= 1e5)) return false;
    const double extent = 1000 * width;  // largest coordinate of a shape in the model's frame
    const double params = 100 * extent * std::sqrt(2.0 * m.m_nPoints);
    if (!allFinite(m.m_pMean, extent) || !allFinite(m.m_pEigenVectors, 1.01)) return false;
    if (!allFinite(m.m_pModeValues, params * params) || !allFinite(m.m_pParamCenter, params) ||
        !allFinite(m.m_pParamRange, params))
        return false;
    for (int k = 0; k < m.m_nEigens; ++k)
        if (m.m_pModeValues.at<double>(k) < 0 || m.m_pParamRange.at<double>(k) < 0) return false;
    for (int level = 0; level < m.m_nLevels; ++level) {
        for (const ZEVTemplate& t : m.m_vMeanProfile[level])
            for (double v : t.Values())
                if (!(std::fabs(v) <= 1e6)) return false;
        for (const cv::Mat& d : m.m_vDistanceMatrix[level])
            if (!allFinite(d, 1e12)) return false;
    }
    return true;
}

bool readModel(ModelReader& r, ZEVTracking& m) {
    std::int32_t N = 0;
    if (!r.readInt(N) || N < kZEVModelMinPoints || N > INT_MAX / 2 || !r.fits(N, 16)) return false;
    m.m_nPoints = N;
    m.m_kMeanShape.Resize(N);
    m.m_pMean = cv::Mat::zeros(1, 2 * N, CV_64F);
    m.m_vBestDistance.assign(N, 0.0);
    if (!r.readMat(m.m_pMean)) return false;
    m.m_kMeanShape.Mat2Point(m.m_pMean);

    std::int32_t A = 0, B = 0, M = 0;
    if (!r.readInt(A) || !r.readInt(B) || A < 0 || A >= N || B < 0 || B >= N) return false;
    if (!(m.m_kMeanShape.GetWidth(A, B) > 0)) return false;
    m.m_nRefIndexA = A;
    m.m_nRefIndexB = B;
    if (!r.readInt(M) || M < 0 || !r.fits(M, 8)) return false;
    m.m_vMesh.reserve(M);
    for (std::int32_t k = 0; k < M; ++k) {
        ZEVMesh pair;
        if (!r.readInt(pair.nFirst) || !r.readInt(pair.nSecond)) return false;
        m.m_vMesh.push_back(pair);
    }

    std::int32_t E = 0;
    if (!r.readReal(m.m_dRefWidth) || !(m.m_dRefWidth > 0)) return false;
    if (!r.readInt(E) || E < 1 || !r.fits(E, 24 + 16 * std::int64_t(N))) return false;
    m.m_nEigens = E;
    m.m_pModeValues = cv::Mat::zeros(1, E, CV_64F);
    m.m_pEigenVectors = cv::Mat::zeros(E, 2 * N, CV_64F);
    m.m_pParamCenter = cv::Mat::zeros(1, E, CV_64F);
    m.m_pParamRange = cv::Mat::zeros(1, E, CV_64F);
    if (!r.readMat(m.m_pModeValues) || !r.readMat(m.m_pEigenVectors) || !r.readMat(m.m_pParamCenter) ||
        !r.readMat(m.m_pParamRange))
        return false;

    std::int32_t P = 0, L = 0;
    unsigned char bilinear = 0;
    if (!r.readInt(P) || !r.readByte(bilinear) || !r.readInt(L)) return false;
    if (P < kZEVModelMinProfile || L < 1) return false;
    // Exactly the level blocks must be left.
    const std::int64_t head = ZEVModelFileSize(N, 0, 0, P, L);
    const std::int64_t none = ZEVModelFileSize(N, 0, 0, 0, 0);
    if (head < 0 || head - none != r.remaining()) return false;
    m.m_nProfLength = P;
    m.m_bBilinear = bilinear != 0;
    m.m_nLevels = L;
    m.m_vMeanProfile.assign(L, {});
    m.m_vDistanceMatrix.assign(L, {});

    cv::Mat row(1, P, CV_64F);
    for (int level = L - 1; level >= 0; --level) {
        m.m_vMeanProfile[level].assign(N, ZEVTemplate());
        for (int i = 0; i < N; ++i) {
            if (!r.readMat(row)) return false;
            m.m_vMeanProfile[level][i].Mat2PTemplate(row);
        }
        m.m_vDistanceMatrix[level].resize(N);
        for (int i = 0; i < N; ++i) {
            m.m_vDistanceMatrix[level][i] = cv::Mat(P, P, CV_64F);
            if (!r.readMat(m.m_vDistanceMatrix[level][i])) return false;
        }
    }
    m.m_pShapeRow = cv::Mat::zeros(1, 2 * N, CV_64F);
    m.m_pParams = cv::Mat::zeros(1, E, CV_64F);
    return r.remaining() == 0 && valuesATrainedModelCanHold(m);
}

}  // namespace

int ZEVTracking::LoadModelFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::printf("Can not load ASM Model File: %s\n", path.c_str());
        return kLoadCannotOpen;
    }
    in.seekg(0, std::ios::end);
    const std::int64_t length = static_cast<std::int64_t>(in.tellg());
    in.seekg(0, std::ios::beg);
    if (length < 0 || !in) return kLoadBadModel;

    ModelReader reader(in, length);
    std::int32_t signature = 0;
    if (!reader.readInt(signature) || signature != m_nMagic) return kLoadBadModel;

    // Parse into a fresh engine so that a bad file leaves the loaded model whole.
    ZEVTracking fresh;
    if (!readModel(reader, fresh)) return kLoadBadModel;

    m_pMean = std::move(fresh.m_pMean);
    m_pEigenVectors = std::move(fresh.m_pEigenVectors);
    m_pModeValues = std::move(fresh.m_pModeValues);
    m_pParamCenter = std::move(fresh.m_pParamCenter);
    m_pParamRange = std::move(fresh.m_pParamRange);
    m_vDistanceMatrix = std::move(fresh.m_vDistanceMatrix);
    m_vMesh = std::move(fresh.m_vMesh);
    m_kMeanShape = std::move(fresh.m_kMeanShape);
    m_vMeanProfile = std::move(fresh.m_vMeanProfile);
    m_nPoints = fresh.m_nPoints;
    m_nRefIndexA = fresh.m_nRefIndexA;
    m_nRefIndexB = fresh.m_nRefIndexB;
    m_dRefWidth = fresh.m_dRefWidth;
    m_nProfLength = fresh.m_nProfLength;
    m_bBilinear = fresh.m_bBilinear;
    m_vBestDistance = std::move(fresh.m_vBestDistance);
    m_nEigens = fresh.m_nEigens;
    m_nLevels = fresh.m_nLevels;
    m_pShapeRow = std::move(fresh.m_pShapeRow);
    m_pParams = std::move(fresh.m_pParams);
    return kLoadOk;
}

int ZEVTracking::LoadCascadeFile(const std::string& path) {
    // A file that cannot be read is refused here, before OpenCV logs its own complaint.
    if (std::FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else
        return kLoadCannotOpen;
    auto cascade = std::make_unique<cv::CascadeClassifier>();
    bool loaded = false;
    try {
        loaded = cascade->load(path) && !cascade->empty();
    } catch (const cv::Exception&) {
        loaded = false;
    }
    // A cascade that cannot be loaded leaves the detector as it was.
    if (!loaded) return kLoadCannotOpen;
    m_pCascade = std::move(cascade);
    m_pStorage = std::make_unique<std::vector<cv::Rect>>();
    return kLoadOk;
}
