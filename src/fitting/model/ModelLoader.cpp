// Loading the shape model file and the face-detection cascade into the engine.
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <opencv2/objdetect.hpp>

#include "fitting/engine/ZEVTracking.h"
#include "fitting/model/ModelFile.h"

namespace {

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
bool valuesATrainedModelCanHold(const ZEVShapeModel& m) {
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

// The engine's form of a file's contents: the counts the search needs checked, the profiles cut
// to the 17 values it reads, the work rows sized. False for a file the search cannot use.
bool shapeModelFromFile(ZEVModelData&& file, ZEVShapeModel& m) {
    const std::int64_t N = std::int64_t(file.mean.size() / 2);
    const std::int64_t E = std::int64_t(file.modeValues.size());
    const std::int64_t L = std::int64_t(file.meanProfiles.size());
    if (N < kZEVModelMinPoints || N > INT_MAX / 2 || E < 1 || file.profLength < kZEVModelMinProfile || L < 1)
        return false;
    const int A = file.refIndexA, B = file.refIndexB;
    if (A < 0 || A >= N || B < 0 || B >= N || !(file.refWidth > 0)) return false;

    m.m_nPoints = int(N);
    m.m_pMean = cv::Mat(file.mean, true).reshape(1, 1);
    m.m_kMeanShape.Resize(int(N));
    m.m_kMeanShape.Mat2Point(m.m_pMean);
    if (!(m.m_kMeanShape.GetWidth(A, B) > 0)) return false;
    m.m_nRefIndexA = A;
    m.m_nRefIndexB = B;
    m.m_vMesh.reserve(file.mesh.size());
    for (const auto& pr : file.mesh) m.m_vMesh.push_back({pr.first, pr.second});
    m.m_dRefWidth = file.refWidth;

    m.m_nEigens = int(E);
    m.m_pModeValues = cv::Mat(file.modeValues, true).reshape(1, 1);
    m.m_pEigenVectors = std::move(file.eigenVectors);
    m.m_pParamCenter = cv::Mat(file.paramCenter, true).reshape(1, 1);
    m.m_pParamRange = cv::Mat(file.paramRange, true).reshape(1, 1);

    m.m_nProfLength = file.profLength;
    m.m_bBilinear = file.bilinear != 0;
    m.m_nLevels = int(L);
    m.m_vMeanProfile.assign(std::size_t(L), {});
    for (std::int64_t level = 0; level < L; ++level) {
        m.m_vMeanProfile[level].assign(std::size_t(N), ZEVTemplate());
        for (std::int64_t i = 0; i < N; ++i)
            m.m_vMeanProfile[level][i].Mat2PTemplate(cv::Mat(file.meanProfiles[level][i], false).reshape(1, 1));
    }
    m.m_vDistanceMatrix = std::move(file.distanceMatrices);

    m.m_vBestDistance.assign(std::size_t(N), 0.0);
    m.m_pShapeRow = cv::Mat::zeros(1, int(2 * N), CV_64F);
    m.m_pParams = cv::Mat::zeros(1, int(E), CV_64F);
    return true;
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

    // Parse into a fresh model so that a bad file leaves the loaded one whole.
    ZEVModelData file;
    if (!ReadZEVModelFile(in, length, &file) || file.signature != m_nMagic) return kLoadBadModel;
    ZEVShapeModel fresh;
    if (!shapeModelFromFile(std::move(file), fresh) || !valuesATrainedModelCanHold(fresh)) return kLoadBadModel;
    static_cast<ZEVShapeModel&>(*this) = std::move(fresh);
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
