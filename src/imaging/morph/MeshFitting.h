#pragma once
// Places the face mesh on a photo from the sixteen skin-filter points, and carries it between
// model space (x right, y up, -256..255 by -340..339) and image pixels with 3 x 3 matrices.
#include "imaging/image/ImageRecords.h"
#include "imaging/morph/SorvelTypes.h"

struct _V_2DVECTOR {
    float x;
    float y;
};

// Row-major; applied to the row vector (x, y, 1).
struct _V_2DMATRIX {
    float m00, m01, m02;
    float m10, m11, m12;
    float m20, m21, m22;
};

// Restores the built-in mesh and fits it to the points. 1; 0 without geometry or when the
// points give no usable fit (coinciding points, a collapsed face rectangle, a feature of zero
// width or height), in which case the block holds the unfitted built-in mesh.
int SRVLACInitializeGeom(float width, float height, _tmpQZSFPoint* points, SRVLAGeometry* geom);
// The fit itself; the points are turned during the fit and turned back at its end. 1, or 0 for
// an unusable fit.
int SRVLATFacialFitting(SRVLAGeometry* geom, int width, int height, _tmpQZSFPoint* points);
float SRVLATCalcFacialAngle(SRVLAGeometry* geom, const _tmpQZSFPoint* points);
float _angleBetweenPoints(float a, float b, float c, float d);
float _angleBetweenEyes(float a, float b, float c, float d);
void _FFRotateFixedPoint(float& x, float& y, float cx, float cy, float angle);
void SRVLATRotateAll(SRVLAGeometry* geom, float angle);
void SRVLATRotateHead(SRVLAGeometry* geom, float angle);
// Intersection of the line through (x1, y1), (x2, y2) with the line through (x3, y3), (x4, y4).
// Returns false (and leaves out alone) when the lines are parallel.
bool _intersectPoint(_V_2DVECTOR* out, float x1, float y1, float x2, float y2, float x3, float y3,
                     float x4, float y4);
// Centre of the face: the crossing of the diagonals 12-14 and 13-15, or the mean of the four
// corners when they do not cross.
void SRVLATGetFaceCenter(SRVLAGeometry* geom, const _tmpQZSFPoint* points);
void SRVLATCalcFittedUV(SRVLAGeometry* geom);

// diag(width, height, 1) into out: 1; 0 for no out or a size not above 0, which leaves out as it was.
int get_vertex_matrix(int width, int height, _V_2DMATRIX* out);
void QZGetMatrixByRect(const _V_2DVECTOR* corners, _V_2DMATRIX* out);
float V2DVectorMatrix(_V_2DVECTOR* out, const _V_2DVECTOR* in, const _V_2DMATRIX* m);
void V2DMatrixInvert(_V_2DMATRIX* out, const _V_2DMATRIX* in);
void XFormFaceMeshVertices(SRVLAGeometry* geom, const _V_2DMATRIX* m);
void InvertXFormFaceMeshVertices(SRVLAGeometry* geom, const _V_2DMATRIX* m);
void InvertXFormFaceMeshVerticesPT(_V_2DVECTOR* out, float x, float y, const _V_2DMATRIX* m);

// Places the mesh from four hand-placed points (A, B eyes; C, D mouth corners) and reads the
// sixteen points off it.
void SorvelDetectCtlPt(SRVLAGeometry* geom, int width, int height, const _tmpQZSFPoint* in,
                       _tmpQZSFPoint* out);
