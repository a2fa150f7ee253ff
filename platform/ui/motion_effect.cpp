/*
 * Works out the relative values that effects give for a tilt and keeps each view's list of
 * effects; nothing here applies those values to the view.
 */
#include "platform/ui/motion_effect.h"

#include <algorithm>

#include "platform/ui/view.h"

namespace plat::ui {

std::map<std::string, double> InterpolatingMotionEffect::keyPathsAndRelativeValues(ViewerOffset offset) const {
    double t = type_ == InterpolatingMotionEffectType::tiltAlongHorizontalAxis ? offset.horizontal : offset.vertical;
    t = std::clamp(t, -1.0, 1.0);
    // Maps t from -1..1 onto 0..1: with minimum -10, maximum 10 and t 0.5, the value is -10 + 20 *
    // 1.5 / 2 = 5.
    return {{keyPath_, min_ + (max_ - min_) * (t + 1) / 2}};
}

void MotionEffectGroup::setMotionEffects(std::vector<std::shared_ptr<MotionEffect>> effects) {
    // Nulls go here, so the summing loop can call each entry unchecked.
    std::erase(effects, nullptr);
    effects_ = std::move(effects);
}

std::map<std::string, double> MotionEffectGroup::keyPathsAndRelativeValues(ViewerOffset offset) const {
    std::map<std::string, double> values;
    for (const auto& e : effects_)
        for (const auto& [key, value] : e->keyPathsAndRelativeValues(offset)) values[key] += value;
    return values;
}

// The view's part lives here so the view's own file needs nothing of motion effects.
void View::addMotionEffect(const std::shared_ptr<MotionEffect>& effect) {
    if (effect) motionEffects_.push_back(effect);
}

void View::removeMotionEffect(const std::shared_ptr<MotionEffect>& effect) { std::erase(motionEffects_, effect); }

}  // namespace plat::ui
