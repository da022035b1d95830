#pragma once
// The fitting engine: an active shape model search of one still image, started from a Haar
// cascade face detection. One object holds the shape model read from the model file, the face
// detector, the settings, the state of the last detection and fit, and the work matrices.
//
// All matrices are one-channel CV_64F cv::Mat objects owned by the engine; an empty matrix is
// one that does not exist yet. Images handed to the engine are 8-bit cv::Mat objects (three
// channels for a still fit, whose bytes the engine takes as blue, green, red; one channel for
// the grey levels). The engine record is plain data: its fields are public so that the loaders'
// and the search's results can be inspected, but only the facade owns a process-wide engine.
// Not reentrant: two fits must never run at the same time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "fitting/engine/ZEVShapeModel.h"
#include "fitting/profile/ZEVTemplate.h"
#include "fitting/shape/ZEVFacePoints.h"

namespace cv {
class CascadeClassifier;
}

class ZEVTracking : public ZEVShapeModel {
public:
    // The model signature the loader expects (bytes 95 47 AB 3B in the file).
    static constexpr int kModelMagic = 0x3BAB4795;

    // Results of LoadModelFromFile and LoadCascadeFile.
    static constexpr int kLoadOk = 0;
    static constexpr int kLoadCannotOpen = -1;
    // Wrong signature, or a file that is not a complete, consistent model (the engine then keeps
    // the model it had).
    static constexpr int kLoadBadModel = -2;

    ZEVTracking();
    ~ZEVTracking();
    ZEVTracking(const ZEVTracking&) = delete;
    ZEVTracking& operator=(const ZEVTracking&) = delete;

    // --- Model and cascade (model/ModelLoader.cpp) ---
    // 0 when the model was read, -1 when the file cannot be opened (with a console line), -2 when
    // the signature is wrong or the file is truncated, too long or holds counts the search cannot
    // use. On failure the engine keeps the model it had.
    [[nodiscard]] int LoadModelFromFile(const std::string& path);
    // 0 when the cascade was loaded, -1 otherwise (the engine then keeps the cascade it had).
    [[nodiscard]] int LoadCascadeFile(const std::string& path);
    bool HasModel() const { return m_nPoints > 0 && !m_pMean.empty(); }
    bool HasCascade() const { return m_pCascade != nullptr; }

    // --- Settings (settings/FittingSettings.cpp) ---
    // -1 when the file cannot be opened for reading (every setting keeps its value), else 0.
    [[nodiscard]] int LoadSettingFile(const std::string& path);
    // Appends the comma-separated point indices of `text`; a negative index empties the list (the
    // region is not tracked).
    static void PickFpIndex(std::string text, std::vector<int>& list);

    // --- Detection and start shape (detection/FaceDetection.cpp) ---
    bool FaceDetection(ZEVFacePoints& box, const cv::Mat& image);
    ZEVFacePoints InitFace(const cv::Mat& image);
    static void AdjustFaceScale(ZEVFacePoints& box);
    void AlignToFDResult(ZEVFacePoints& result, const ZEVFacePoints& box) const;

    // --- Profiles and matching (profile/ProfileMatching.cpp) ---
    double GetMatchResult(const cv::Mat& image, int i, int j, int level, const ZEVFacePoints& shape);
    double CalcDistance(const ZEVTemplate& g, const cv::Mat& S);
    // The offsets a point at (x, y) of a W x H level may take, from first to last: up to range
    // steps either way, fewer near the level's edges; none (first above last) for a point that is
    // not a finite position.
    static void OffsetRange(float x, float y, int W, int H, int range, int& first, int& last);
    int FindBestMatching(double& dx, double& dy, int i, const ZEVFacePoints& shape, int range, int level,
                         const cv::Mat& image);

    // --- Search (search/PyramidSearch.cpp, its loops in search/SearchLoop.h) ---
    // How many whole steps along its normal a point may move at one matching, either way.
    static constexpr int kSearchRange = 3;
    // Sequence number 0: the whole still-image fit, the result in the image's pixels; any other
    // number: the tracking step. False when the search could not run (no model, or an image too
    // small for the model's pyramid); the shape then holds the start shape. With no face found the
    // search runs from the start shape on the image's corner (isFaceFound() tells).
    bool ZEVSearchSeq(ZEVFacePoints& shape, const cv::Mat& image, int seq);
    bool ZEVSearch(ZEVFacePoints& shape, const cv::Mat& image);
    bool PyramidSearch(ZEVFacePoints& shape, const cv::Mat& image);
    void PyramidFit(ZEVFacePoints& shape, const cv::Mat& levelImage, int level);
    int Update(ZEVFacePoints& newShape, const ZEVFacePoints& shape, int range, int level, const cv::Mat& image);
    // PyramidSearch, PyramidFit and Update with another point matcher in place of
    // FindBestMatching (see search/SearchLoop.h, which defines them).
    template <class Matcher>
    bool PyramidSearchWith(ZEVFacePoints& shape, const cv::Mat& image, Matcher& match);
    template <class Matcher>
    void PyramidFitWith(ZEVFacePoints& shape, const cv::Mat& levelImage, int level, Matcher& match);
    template <class Matcher>
    int UpdateWith(ZEVFacePoints& newShape, const ZEVFacePoints& shape, int range, int level,
                   const cv::Mat& image, Matcher& match);
    ZEVFacePoints Conform(cv::Mat& params, const ZEVFacePoints& shape);
    void Clamp(cv::Mat& params) const;
    void EstimateBestPosition(int i, double& distance) const;
    double FitQuality() const;
    bool FitQualityVerify() const;

    // --- Sequence tracking (tracking/SequenceTracking.cpp) ---
    void FaceStability(const ZEVFacePoints& prev, ZEVFacePoints& current, const cv::Mat& image);
    bool FaceMoveDetection(int first, int last, int threshold, double proportion, ZEVFacePoints shape,
                           const cv::Mat& prevGrey, const cv::Mat& curGrey) const;

    // --- Accessors for the facade ---
    bool isFaceFound() const { return m_bFaceFound; }
    int getFaceNum() const { return m_nFaceNum; }
    int GetFaceOriX() const { return m_nFaceOriX; }
    int GetFaceOriY() const { return m_nFaceOriY; }
    int GetFaceWidth() const { return m_nFaceWidth; }
    int GetFaceHeight() const { return m_nFaceHeight; }

    // --- Model: the ZEVShapeModel fields (filled by LoadModelFromFile) ---
    bool m_bFaceFound = false;
    int m_nMagic = kModelMagic;

    // --- Settings (filled by LoadSettingFile) ---
    int m_nMaxIteration = 1;
    double m_dLmProportion = 0.85;
    int m_nPassNum = 1;
    int m_nProfHeight = 1;
    std::vector<int> m_vEyebrowIndex, m_vEyeballIndex, m_vNoseIndex, m_vMouthIndex, m_vCheekIndex;
    int m_nEyebrowThreshold = 0, m_nEyeballThreshold = 0, m_nNoseThreshold = 0, m_nMouthThreshold = 0,
        m_nCheekThreshold = 0;

    // --- Last detection (left, top, width, height in pixels of the searched image) ---
    int m_nFaceOriX = 0, m_nFaceOriY = 0, m_nFaceWidth = 0, m_nFaceHeight = 0;

    double m_dEyebrowProportion = 0, m_dEyeballProportion = 0, m_dNoseProportion = 0, m_dMouthProportion = 0,
           m_dCheekProportion = 0;
    cv::Mat m_pPrevImage;  // tracking: copy of the previous frame
    double m_dQuality = -1.0;  // fit-quality limit; negative switches the check off
    int m_nFaceNum = 0;

    // --- Detector (filled by LoadCascadeFile) ---
    // Working storage of the detector: the rectangles of the last detection.
    std::unique_ptr<std::vector<cv::Rect>> m_pStorage;
    std::unique_ptr<cv::CascadeClassifier> m_pCascade;

    // --- Work matrices (with m_pShapeRow and m_pParams of the model) ---
    double m_dProfile[ZEVTemplate::kLength] = {};  // the last profile measured by CalcDistance

private:
    ZEVTemplate m_kMatchProfile;  // work profile of GetMatchResult
    ZEVFacePoints m_kSuggested;   // work shape of PyramidFit
};
