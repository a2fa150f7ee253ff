#pragma once
// After another device's changes are merged: a screen about one stored object that the merge deleted
// goes, so nothing more is shown of it or written into it.
#include <memory>

#include "platform/store/managed_object.h"

namespace plat::ui {
class ViewController;
}

// When `object` is deleted, `screen` leaves with whatever it presents: back to the screen under it in
// its navigation stack, or, as the first screen of a presentation, with the presentation. Answers
// whether the object is gone.
bool KITLeaveScreenIfGone(plat::ui::ViewController& screen, const std::shared_ptr<plat::store::ManagedObject>& object);
