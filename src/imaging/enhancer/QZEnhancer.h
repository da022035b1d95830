#pragma once
// Core enhancer: tone correction through three 256-entry tables that a preview builds on a
// reduced copy and the print applies to the full image. The caller owns all memory:
//   QZ_GetWorkingMemorySize(0) and (2); allocate, zero-fill; QZ_Init; QZ_SetDetectedFaceRes when
//   faces are known; one preview (SmartPortrait.h); QZ_ImagePrint; free.
// Results: 1 for success, negative codes per operation.
#include "imaging/enhancer/QZEnhancerTypes.h"

// kind 0 or 1: context size; 2: object size; -101 otherwise.
int QZ_GetWorkingMemorySize(int kind);
int QZ_Init(QZWorkContext* ctx, unsigned ctxSize, QZWorkObject* obj, unsigned objSize,
            const QZInitParam* param);
// 1 to 32 faces in pixels of an image refWidth wide (refWidth > 0).
int QZ_SetDetectedFaceRes(QZWorkObject* obj, int refWidth, int count, const QZFaceRect* rects);
// flags bit 0: apply the tone table; bit 1: red-eye correction (when the object holds red-eye data).
// in and out may be the same image.
int QZ_ImagePrint(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out,
                  const QZFaceRect* faceArea, const int* origin, int orientation, unsigned flags);

// Record checks: tag, self pointer and initialised flag.
bool QZContextValid(const QZWorkContext* ctx);
bool QZObjectValid(const QZWorkObject* obj);
