#pragma once
// The engine's shape model: everything LoadModelFromFile fills, with the work rows sized by it.
// The loader builds a whole one from the file and moves it into the engine in one assignment, so
// a field added here is carried with the rest.
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "fitting/profile/ZEVTemplate.h"
#include "fitting/shape/ZEVFacePoints.h"

// A pair of integers carried by the model file; the fitting does not use them.
struct ZEVMesh {
    std::int32_t nFirst = 0;
    std::int32_t nSecond = 0;
};

struct ZEVShapeModel {
    cv::Mat m_pMean;          // 1 x 2N, x0, y0, x1, y1, ...
    cv::Mat m_pEigenVectors;  // E x 2N, one shape mode per row
    cv::Mat m_pModeValues;    // 1 x E, carried by the file, unused by the fitting
    cv::Mat m_pParamCenter;   // 1 x E
    cv::Mat m_pParamRange;    // 1 x E, half-width of each parameter's range
    std::vector<std::vector<cv::Mat>> m_vDistanceMatrix;  // [level][point], P x P
    std::vector<ZEVMesh> m_vMesh;
    ZEVFacePoints m_kMeanShape;
    std::vector<std::vector<ZEVTemplate>> m_vMeanProfile;  // [level][point], 17 values
    int m_nPoints = 0;
    int m_nRefIndexB = 0;
    int m_nRefIndexA = 0;
    double m_dRefWidth = 0;  // the search scales the face so that x(B) - x(A) equals this
    int m_nProfLength = 0;
    bool m_bBilinear = false;
    std::vector<double> m_vBestDistance;  // per point, from the last matching step
    int m_nEigens = 0;
    int m_nLevels = 0;  // level 0 is the finest
    cv::Mat m_pShapeRow;  // 1 x 2N
    cv::Mat m_pParams;    // 1 x E, the shape parameters of the current fit
};
