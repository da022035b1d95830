// Draws the fitted face mesh as a wire frame over an annotated photo, and the photo morphed
// through the mesh (bigger eyes, thinner face), for looking at the mesh by eye:
//   tool_face_mesh_preview <photo.jpg> <points.pts> <out-prefix>
// writes <out-prefix>_wire.png, <out-prefix>_mask_wire.png and <out-prefix>_morph.png.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "../asm_trainer/FaceAnnotations.h"
#include "imaging/morph/FaceMeshData.h"
#include "imaging/morph/MeshFitting.h"
#include "imaging/morph/Sorvel.h"
#include "imaging/raster/KX2Draw.h"
#include "imaging/skinfilter/SkinFilter.h"

namespace {

// Gives false unless the file holds exactly 68 points, and pts is appended to only after that
// check. The callers can therefore index up to 67.
bool readPts(const std::string& path, std::vector<cv::Point2f>& pts) {
    std::vector<face_data::Point2> read;
    if (!face_data::readPts(path, read, nullptr) || read.size() != 68) return false;
    for (const face_data::Point2& p : read) pts.emplace_back(float(p.x), float(p.y));
    return true;
}

// The sixteen skin-filter points from the 68 iBUG points (see design/FACE_POINTS.md).
void skinPoints(const std::vector<cv::Point2f>& p, _tmpQZSFPoint out[16]) {
    // Entry i is the index of the face point that becomes out[i], so out[0] is point 26 and out[8]
    // is point 51. The order must stay as it is, since the slots are told apart by position alone.
    const int map[12] = {26, 22, 17, 21, 45, 42, 36, 39, 51, 57, 48, 54};
    for (int i = 0; i < 12; ++i) out[i] = {p[map[i]].x, p[map[i]].y};
    const cv::Point2f A = p[16], B = p[0], C = p[8];
    // y grows downwards, so the smaller y is the higher jaw end, and the box top lies half the
    // face width above it. With A = (300, 200) and B = (100, 210) that is 200 - 100 = 100. A
    // close-up can push it off the photo, hence the floor of 1.
    int top = static_cast<int>(std::min(A.y, B.y)) - static_cast<int>((A.x - B.x) * 0.5f);
    if (top < 1) top = 1;
    // The last four slots are box corners running right top, left top, left bottom, right bottom
    // in image terms, with the chin as the lower edge.
    out[12] = {A.x, static_cast<float>(top)};
    out[13] = {B.x, static_cast<float>(top)};
    out[14] = {B.x, C.y};
    out[15] = {A.x, C.y};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s photo.jpg points.pts out-prefix\n", argv[0]);
        return 2;
    }
    cv::Mat bgr = cv::imread(argv[1], cv::IMREAD_COLOR);
    std::vector<cv::Point2f> pts;
    if (bgr.empty() || !readPts(argv[2], pts)) {
        std::fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    const int W = rgba.cols, H = rgba.rows;
    _tmpQZSFPoint sp[16];
    skinPoints(pts, sp);

    // This vector owns the memory behind g, so it has to live until the last drawing call.
    std::vector<unsigned char> block(static_cast<std::size_t>(SorvelCalculateNeededMemorySize()) + 16);
    auto* g = reinterpret_cast<SRVLAGeometry*>(block.data());
    SorvelInit(g);
    g->uFlags |= SRVLA_FLAG_ROTATE;
    _tmpQZSFPoint fitPts[16];  // the fitting turns its points and back: keep sp exact
    std::copy(sp, sp + 16, fitPts);
    if (!SRVLACInitializeGeom(static_cast<float>(W), static_cast<float>(H), fitPts, g)) {
        std::fprintf(stderr, "fit failed\n");
        return 1;
    }
    // The fitted mesh on the tilted face, in image pixels, for the wire frames.
    _V_2DMATRIX M;
    get_vertex_matrix(W, H, &M);
    // The order matters: the face centre comes from sp, which is in image pixels, so the vertices
    // must be in pixels before they are turned about it.
    XFormFaceMeshVertices(g, &M);
    SRVLATGetFaceCenter(g, sp);
    SRVLATRotateHead(g, g->fAngle);
    std::printf("face angle %.3f\n", g->fAngle);

    // The morph exactly as the application runs it.
    cv::Mat morph = rgba.clone();
    // Both wrappers refer to pixels owned by the cv::Mat objects. As morph began as a clone,
    // whatever the filter leaves untouched still shows the photo.
    _tmpQZSFImage source{}, target{};
    QZImageWrapQZImage(&source, W, H, kQZFormatRGBA8888, rgba.data);
    QZImageWrapQZImage(&target, W, H, kQZFormatRGBA8888, morph.data);
    CSkinFilter filter;
    filter.Init(&source, sp);
    filter.MorphEyesAndFace(&source, &target, 0.6f, 0.8f);

    alignas(KX2_WORK_AREA_ALIGN) unsigned char work[KX2_WORK_AREA_SIZE];
    KX2Image tex, dst;
    const auto* idx = reinterpret_cast<const unsigned*>(pROMGeomData->pIndex);
    KX2ImageWrapKX2Image(&tex, W, H, kQZFormatRGBA8888, rgba.data);

    cv::Mat wire = rgba.clone();
    KX2ImageWrapKX2Image(&dst, W, H, kQZFormatRGBA8888, wire.data);
    // The count is in triangles, three indices each, hence nIndex / 3. The lines go onto a fresh
    // clone, so rgba stays unmarked for the later pictures.
    KX2IndexTextureMap(work, &tex, &dst, g->nVertex, g->pVertex, g->pTexUV, g->nIndex / 3, idx,
                       KX2_MODE_WIREFRAME, 0);
    cv::Mat maskWire = rgba.clone();
    KX2ImageWrapKX2Image(&dst, W, H, kQZFormatRGBA8888, maskWire.data);
    // Same vertices as above, but with the mask's own, separate triangle list.
    KX2IndexTextureMap(work, &tex, &dst, g->nVertex, g->pVertex, g->pTexUV, SRVLA_MASK_TRIANGLE_COUNT,
                       reinterpret_cast<const unsigned*>(pROMMaskIndex), KX2_MODE_WIREFRAME, 0);

    auto save = [&](const cv::Mat& m, const char* suffix, bool marks) {
        cv::Mat out;
        // imwrite expects BGR. The marks are drawn after the conversion, so {0, 0, 255} is red,
        // and they land on the copy and not on m.
        cv::cvtColor(m, out, cv::COLOR_RGBA2BGR);
        if (marks)
            for (auto& q : sp) cv::circle(out, {static_cast<int>(q.x), static_cast<int>(q.y)}, 3, {0, 0, 255}, -1);
        const std::string path = std::string(argv[3]) + suffix;
        cv::imwrite(path, out);
        std::printf("wrote %s\n", path.c_str());
    };
    save(wire, "_wire.png", true);
    save(maskWire, "_mask_wire.png", true);
    save(morph, "_morph.png", false);
    cv::Mat side;
    // hconcat needs equal heights and types, which holds because morph is a clone of rgba. The
    // result is 2 x W wide.
    cv::hconcat(rgba, morph, side);
    save(side, "_before_after.png", false);
    return 0;
}
