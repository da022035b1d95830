#include "fitting/engine/ZEVTracking.h"

#include <opencv2/objdetect.hpp>

ZEVTracking::ZEVTracking() = default;

// Releases the model matrices, the per-level tables, the mesh and mean shape, the work row, the
// detector and the previous frame, in that order.
ZEVTracking::~ZEVTracking() {
    m_pMean.release();
    m_pEigenVectors.release();
    m_pModeValues.release();
    m_pParamCenter.release();
    m_pParamRange.release();
    for (std::size_t level = 0; level < m_vDistanceMatrix.size(); ++level) {
        for (std::size_t i = 0; i < m_vDistanceMatrix[level].size(); ++i) {
            m_vDistanceMatrix[level][i].release();
            if (level < m_vMeanProfile.size() && i < m_vMeanProfile[level].size())
                m_vMeanProfile[level][i].Values().clear();
        }
    }
    m_vMesh.clear();
    m_kMeanShape.Clear();
    m_pShapeRow.release();
    m_pStorage.reset();
    m_pCascade.reset();
    m_pParams.release();
    m_pPrevImage.release();
}
