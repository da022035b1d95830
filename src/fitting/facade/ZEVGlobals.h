#pragma once
// The process-wide engine and result shape behind the facade. Only the facade works on them;
// tests and diagnostics may read them.
#include "fitting/engine/ZEVTracking.h"
#include "fitting/shape/ZEVFacePoints.h"

extern ZEVTracking g_kZEVTrack;
extern ZEVFacePoints g_kShape;
