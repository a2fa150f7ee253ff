#pragma once
// Toolkit-internal: the host's side of the system services it answers.
#include "platform/ui/camera_access.h"

namespace plat::ui {

namespace camera_access_driver {
// Back to a fresh device: nothing decided, no question shown, nothing in flight.
void reset();
// The user's earlier decision (from the settings app).
void setStatus(CameraAuthorizationStatus status);
// Answers the question on screen; false when none is shown.
bool answer(bool granted);
// Blocks until every completion handed to a background thread has run.
void waitForDeliveries();
}  // namespace camera_access_driver

// Everything the host answers starts fresh (the print dialog, the camera).
void resetSystemServices();

}  // namespace plat::ui
