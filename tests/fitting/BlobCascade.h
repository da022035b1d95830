#pragma once
// A hand-written one-stage Haar cascade that finds bright blobs: one feature, the window's sum
// against a centred rectangle in its lower part (columns 3..16, rows 7..18 of a 20 x 20 window).
// On the synthetic ellipses of SyntheticFace.h it gives one rectangle about 1.2 times the blob's
// width, the blob's centre about two thirds down the rectangle, and nothing for a blob narrower
// than about 60 pixels (the detector's 80-pixel minimum).
#include <string>

#include "TestModel.h"

namespace fittest {

inline const char* kBlobCascadeXml = R"XML(<?xml version="1.0"?>
<opencv_storage>
<cascade>
  <stageType>BOOST</stageType>
  <featureType>HAAR</featureType>
  <height>20</height>
  <width>20</width>
  <stageParams>
    <boostType>GAB</boostType>
    <minHitRate>9.9500000476837158e-01</minHitRate>
    <maxFalseAlarm>5.0000000000000000e-01</maxFalseAlarm>
    <weightTrimRate>9.4999999999999996e-01</weightTrimRate>
    <maxDepth>1</maxDepth>
    <maxWeakCount>1</maxWeakCount></stageParams>
  <featureParams>
    <maxCatCount>0</maxCatCount>
    <featSize>1</featSize>
    <mode>BASIC</mode></featureParams>
  <stageNum>1</stageNum>
  <stages>
    <_>
      <maxWeakCount>1</maxWeakCount>
      <stageThreshold>0.</stageThreshold>
      <weakClassifiers>
        <_>
          <internalNodes>
            0 -1 0 1.0</internalNodes>
          <leafValues>
            -1. 1.</leafValues></_></weakClassifiers></_></stages>
  <features>
    <_>
      <rects>
        <_>
          0 0 20 20 -1.</_>
        <_>
          3 7 14 12 2.380952380952381</_></rects></_></features></cascade>
</opencv_storage>
)XML";

inline std::string blobCascadePath() { return writeFile("BlobCascade.xml", kBlobCascadeXml); }

}  // namespace fittest
