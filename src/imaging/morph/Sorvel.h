#pragma once
// Face-mesh morph engine: lays the built-in mesh out in a caller's memory block and changes it
// with deform and morph commands. Plain functions on caller memory: no allocation, no state of
// their own, so two blocks may be morphed on two threads at once.
#include "imaging/morph/SorvelTypes.h"

// Bytes a geometry block needs (header and arrays laid out by their real size and alignment);
// 0 when a built-in table is missing. The block must be aligned like SRVLAGeometry (malloc is).
int SorvelCalculateNeededMemorySize();

// Lays out the block and copies the built-in mesh into it with zero offsets. 1, or 0 for no
// (or a misaligned) block.
int SorvelInit(SRVLAGeometry* geom);

// Applies a template. 1 when applied; 0 when either is missing, the template has no commands,
// or the last command answered 0.
int SRVLACMorphGeom(const SRVLATemplate* tmpl, SRVLAGeometry* geom);
// Applies built-in template 0..15 with weight as every deform factor and morph strength.
// The built-in tables are not written: the weight is substituted per call.
int SRVLACMorphGeomWithROM(unsigned templateIndex, float weight, SRVLAGeometry* geom);
int SRVLACResetTextureUV(SRVLAGeometry* geom);
// Copies a block and lays the copy's header out again over its own arrays. 0 when either block
// is missing or bytes is smaller than a block.
int SRVLACCopyGeomData(SRVLAGeometry* dst, const SRVLAGeometry* src, int bytes);

// Inner steps.
void SRVLATInitGlobals(SRVLAGeometry* geom);
void SRVLATResetGlobalsGenericGeom(SRVLAGeometry* geom);
void SRVLATResetGlobalsAccmOffset(SRVLAGeometry* geom);
void SRVLATResetGlobalsTextureUV(SRVLAGeometry* geom);
void SRVLATInitGroups(SRVLAGeometry* geom);
int SRVLATApplyTemplate(SRVLAGeometry* geom, const SRVLATemplate* tmpl);
int ApplyCommand(SRVLAGeometry* geom, const SRVLACommand* cmd);
int DoDeformCommand(SRVLAGeometry* geom, const SRVLADeformCommand* cmd);
int DeformSingle(SRVLAGeometry* geom, int group, int op, float amount);
int DeformPair(SRVLAGeometry* geom, int first, int second, int op, float amount);
int DeformAll(SRVLAGeometry* geom, int op, float amount);
int SRVLATargetMorphWithWeight(SRVLAGeometry* geom, const SRVLAMorphCommand* cmd);
void SRVLATScaleGroup(SRVLAGeometry* geom, int group, float sx, float sy);
void SRVLATMoveGroup(SRVLAGeometry* geom, int group, float dx, float dy, bool scaled);
void SRVLATRotateGroup(SRVLAGeometry* geom, int group, float angle);
void SRVLATGroupBoundCheck(SRVLAGeometry* geom, int group);
void m_copy(void* dst, const void* src, int bytes);
