#pragma once
// Grey-level profiles along a point's normal.
//
// PrepareTemplate samples the grey image along the normal of one shape point and stores the 23
// differences of successive samples in gProf (gProf[m] = sample(m - 11) - sample(m - 12), where
// sample(k) is the grey level k steps along the normal); GetTemplate cuts the 17-value window
// for one offset out of gProf and normalises it by its mean absolute value.
//
// How a model trainer must sample the mean profile of point i at level l (so that it measures
// exactly what the search will compare with it):
//   1. Put the training photo in the facade's form: an 8-bit, 3-channel cv::Mat holding the
//      320-pixel fitting copy's bytes in R, G, B order (CreateIplImageFromUIImage does this for a
//      plat::Image), and the annotated shape in the same pixels.
//   2. Build the search's level image and level shape with MakeSearchLevel (search/SearchLevels.h):
//      third-size copy, grey conversion, scale to the model's reference width, level l of the
//      pyramid; the shape goes through the same divisions and scalings.
//   3. ZEVTemplate::PrepareTemplate(level, levelShape, i, 0, 0, bilinear);
//      ZEVTemplate g; g.GetTemplate(level, levelShape, 0);
//      g.Values() now holds the 17 normalised values. The model stores profiles of P >= 17
//      values; only the first 17 are compared, so write these 17 (and pad to P if P > 17), and
//      take the distance matrix from the same 17-value profiles.
// Not reentrant: gProf is shared work storage of the process.
#include <vector>

#include <opencv2/core.hpp>

class ZEVFacePoints;

// Index of the sample at the point itself in gProf.
extern int gHalfWidth;
// The differences sampled along the current point's normal (filled by PrepareTemplate).
extern double gProf[23];

class ZEVTemplate {
public:
    static constexpr int kLength = 17;

    // A new profile holds 17 zeros.
    ZEVTemplate() : m_vValue(kLength, 0.0) {}

    // Fills gProf for point i of shape, the line shifted by the whole-pixel offset (ox, oy), on a
    // one-channel 8-bit image (its cols and rows bound every read). Returns the step vector used
    // (the unit normal in bilinear mode, rescaled to one whole pixel along the dominant axis in
    // nearest mode) in dx and dy when they are given.
    static void PrepareTemplate(const cv::Mat& image, const ZEVFacePoints& shape, int i, int ox, int oy, bool bilinear,
                                double* dx = nullptr, double* dy = nullptr);

    // This profile = the 17 entries of gProf centred on the difference at offset j, normalised.
    // The image and shape are not used.
    void GetTemplate(const cv::Mat& image, const ZEVFacePoints& shape, int j);

    // Divides the 17 values by their mean absolute value (a mean below 1e-8 counts as 1).
    void Normalize();

    // This profile = the first 17 values of a row matrix (CV_64F).
    void Mat2PTemplate(const cv::Mat& row);

    ZEVTemplate& operator-=(const ZEVTemplate& other);

    const std::vector<double>& Values() const { return m_vValue; }
    std::vector<double>& Values() { return m_vValue; }

private:
    std::vector<double> m_vValue;
};

// The byte at the clamped position (x to 0..w-1, y to 0..h-1) of a one-channel 8-bit image.
int GetPixel(const cv::Mat& image, int x, int y, int w, int h);
// Bilinear grey level at (x, y); the integer parts are cut toward zero and the four neighbours
// clamped to the image.
double GetBilearPixel(const cv::Mat& image, double x, double y, int w, int h);
