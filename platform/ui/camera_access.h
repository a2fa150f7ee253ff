#pragma once
// Permission to use the camera. Asking while the user has not decided shows the system's question,
// which the host answers; every answer reaches its completion on a background thread (callers hop to
// the main queue themselves), as the phone platform delivers it.
#include <functional>

namespace plat::ui {

enum class CameraAuthorizationStatus { notDetermined, restricted, denied, authorized };

namespace camera_access {

CameraAuthorizationStatus authorizationStatus();
// Not determined: the question is shown (once for all waiting callers) and the completions wait for
// the user's answer. Otherwise the completion gets the current answer (authorised or not) at once,
// on a background thread.
void requestAccess(std::function<void(bool granted)> completion);
// Whether the system's question is on screen.
bool isQuestionShown();

}  // namespace camera_access

}  // namespace plat::ui
