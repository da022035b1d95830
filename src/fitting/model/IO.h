#pragma once
// Binary matrix reading and writing in the model file's layout: rows x cols little-endian
// 64-bit reals in row-major order, no header (the size comes from fields read before).
#include <istream>
#include <ostream>

#include <opencv2/core.hpp>

// Fills every element of a CV_64F matrix from the stream, row by row. An element that cannot be
// read because the stream ended is 0.0; the stream's fail state tells the caller.
std::istream& operator>>(std::istream& in, cv::Mat& mat);

// Writes every element of a CV_64F matrix, row by row (used by model writers). Not an operator:
// OpenCV's own stream operator prints matrices as text.
std::ostream& WriteMatrix(std::ostream& out, const cv::Mat& mat);
