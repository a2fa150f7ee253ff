#pragma once
// Motion effects: offsets of a view's animatable values that follow the device's tilt. There is no
// tilt sensor here; the effects are kept on the view and answer what they would apply for a given
// tilt, so the shell (or a test) can render or inspect them.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat::ui {

// The viewer's offset from the device's rest position: -1 to 1 along each axis.
struct ViewerOffset {
    double horizontal = 0;
    double vertical = 0;
};

class MotionEffect {
public:
    virtual ~MotionEffect() = default;
    // Key path -> relative value to add for that offset.
    virtual std::map<std::string, double> keyPathsAndRelativeValues(ViewerOffset offset) const = 0;
};

enum class InterpolatingMotionEffectType { tiltAlongHorizontalAxis, tiltAlongVerticalAxis };

// Moves one key path ("center.x", "center.y", ...) linearly from the minimum relative value at
// offset -1 to the maximum at +1 along its axis.
class InterpolatingMotionEffect : public MotionEffect {
public:
    InterpolatingMotionEffect(std::string keyPath, InterpolatingMotionEffectType type)
        : keyPath_(std::move(keyPath)), type_(type) {}

    const std::string& keyPath() const { return keyPath_; }
    InterpolatingMotionEffectType type() const { return type_; }
    void setMinimumRelativeValue(double v) { min_ = v; }
    void setMaximumRelativeValue(double v) { max_ = v; }

    std::map<std::string, double> keyPathsAndRelativeValues(ViewerOffset offset) const override;

private:
    std::string keyPath_;
    InterpolatingMotionEffectType type_;
    double min_ = 0, max_ = 0;
};

// Several effects applied together; values for the same key path add up.
class MotionEffectGroup : public MotionEffect {
public:
    const std::vector<std::shared_ptr<MotionEffect>>& motionEffects() const { return effects_; }
    void setMotionEffects(std::vector<std::shared_ptr<MotionEffect>> effects);

    std::map<std::string, double> keyPathsAndRelativeValues(ViewerOffset offset) const override;

private:
    std::vector<std::shared_ptr<MotionEffect>> effects_;
};

}  // namespace plat::ui
