#pragma once
// Views of the camera screens: a root view that hands its touches to its screen (or keeps them
// when no screen listens), and the live picture of a preview layer drawn below the controls.
#include <functional>
#include <memory>

#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/ui/View.h"

// Interface files name it "CameraTouchView".
class CCameraTouchView : public plat::View {
public:
    using Handler = std::function<void(const plat::TouchSet&, const plat::TouchEvent&)>;
    using plat::View::View;
    const char* className() const override { return "CameraTouchView"; }
    // Registers the class with the interface loader (once).
    static void registerClass();

    Handler onTouchesBegan, onTouchesEnded;
    void touchesBegan(const plat::TouchSet& touches, const plat::TouchEvent& event) override;
    void touchesMoved(const plat::TouchSet&, const plat::TouchEvent&) override {}
    void touchesEnded(const plat::TouchSet& touches, const plat::TouchEvent& event) override;
    void touchesCancelled(const plat::TouchSet&, const plat::TouchEvent&) override {}
};

// Draws the layer's current picture, turned for the layer's orientation, into the layer's
// picture rectangle with the layer's zoom applied about its centre. Takes no touches.
class CCameraLivePreviewView : public plat::View {
public:
    explicit CCameraLivePreviewView(std::shared_ptr<plat::CaptureVideoPreviewLayer> layer);
    const char* className() const override { return "CameraLivePreviewView"; }
    const std::shared_ptr<plat::CaptureVideoPreviewLayer>& previewLayer() const { return m_layer; }
    void drawRect(plat::GraphicsContext& ctx, plat::Rect dirty) override;

private:
    std::shared_ptr<plat::CaptureVideoPreviewLayer> m_layer;
};
