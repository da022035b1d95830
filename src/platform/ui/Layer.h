#pragma once
// What a view's layer keeps of the animations added to it. The model applies the end state at
// once; the animation records say what the window shows while it runs.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace plat {

struct Animation;
class View;

class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(const Animation&) {}
    virtual void animationDidStop(const Animation&, bool /*finished*/) {}
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct Animation {
    enum class Kind { Transition, Property } kind = Kind::Transition;
    std::string type;     // transitions: "moveIn", "push", "reveal", "fade"; property: the animated view property
    std::string subtype;  // "fromTop", "fromBottom", "fromLeft", "fromRight" or empty
    double duration = 0.25;
    bool hasTimingFunction = false;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    double beginTime = 0;  // clock time at which it was added
    // False keeps the animation, at its end state, once its time is over: the layer drops it
    // only when it is removed or replaced.
    bool removedOnCompletion = true;
    std::weak_ptr<AnimationDelegate> delegate;
    unsigned serial = 0;  // set by the layer
    // Property animations: where the view was and how opaque, when the change was made.
    float fromCenterX = 0, fromCenterY = 0, fromAlpha = 1;
};

// How far an animation has run at time now, 0..1 along its curve; 1 once it is over.
float animationProgress(const Animation& a, double now);

class Layer {
public:
    // The view whose layer this is: adding or removing an animation asks it for display.
    explicit Layer(View* owner = nullptr) : owner_(owner) {}
    // Adds (or replaces) the animation under key, tells its delegate that it started and
    // schedules its stop after its duration on the main run loop.
    void addAnimation(const Animation& animation, const std::string& key);
    const Animation* animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    const std::map<std::string, Animation>& animations() const { return animations_; }
    // True while a transition (a view coming in or going) or a move of the view's frame or
    // centre has not yet reached its end at time now. Fades and zooms do not count.
    bool isMoving(double now) const;

private:
    void changed();
    View* owner_;
    std::map<std::string, Animation> animations_;
    std::shared_ptr<unsigned> lastSerial_ = std::make_shared<unsigned>(0);
};

}  // namespace plat
