/*
 * Copies matrices to and from streams as raw doubles; the caller must have sized the matrix as
 * CV_64F, since its rows and cols decide how many bytes move.
 */
#include "fitting/model/IO.h"

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the model file is little-endian");

std::istream& operator>>(std::istream& in, cv::Mat& mat) {
    for (int r = 0; r < mat.rows; ++r) {
        double* row = mat.ptr<double>(r);
        for (int c = 0; c < mat.cols; ++c) {
            // Zeroed for each element, so reads after a failure store 0.0.
            char buffer[8] = {};
            in.read(buffer, sizeof buffer);
            std::memcpy(&row[c], buffer, sizeof buffer);
        }
    }
    return in;
}

std::ostream& WriteMatrix(std::ostream& out, const cv::Mat& mat) {
    for (int r = 0; r < mat.rows; ++r) {
        const double* row = mat.ptr<double>(r);
        out.write(reinterpret_cast<const char*>(row), static_cast<std::streamsize>(sizeof(double) * mat.cols));
    }
    return out;
}
