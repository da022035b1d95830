#pragma once
// The images the search works on, shared by the search itself and by a model trainer that must
// sample its profiles on exactly the same pixels (see profile/ZEVTemplate.h).
#include <opencv2/core.hpp>

#include "fitting/shape/ZEVFacePoints.h"

// A copy a third of the image's size (width / 3.0f and height / 3.0f, fraction cut off), same
// type, bilinear resize. Empty when a side would be 0.
cv::Mat ThirdSizeCopy(const cv::Mat& image);

// One channel: the image itself when it has one, else the blue-green-red to grey conversion.
// The facade's images hold R, G, B bytes, so red weighs 0.114 and blue 0.299.
cv::Mat GreyImage(const cv::Mat& image);

// Size of pyramid level `level` (0 finest) for a grey image of `grey` pixels scaled by s:
// W' = int(width * s), H' = int(height * s), then W' / 2^level and H' / 2^level, fraction cut off.
cv::Size LevelSize(cv::Size grey, double s, int level);

// The search's scale of a shape: refWidth / (x of point B - x of point A).
double SearchScale(const ZEVFacePoints& shape, double refWidth, int refA, int refB);

// Everything a trainer needs for one training photo and one level: from an 8-bit 3-channel image
// in R, G, B byte order (the 320-pixel fitting copy) and its shape in the same pixels, the
// level's grey image and the shape in its pixels, as the still-image search makes them (third
// size, grey, scaled to refWidth, level `level` of `levels`). False when the scale is not finite
// and positive or the level would be empty.
bool MakeSearchLevel(const cv::Mat& image, const ZEVFacePoints& shape, double refWidth, int refA, int refB,
                     int level, cv::Mat& levelImage, ZEVFacePoints& levelShape);
