#pragma once
// Keyboard notifications, posted on the default notification centre when the first responder
// changes between a responder that shows the keyboard and one that does not. The user info holds
// the frames (Rect, window coordinates) and the animation duration (double).
namespace plat::ui::keyboard {

inline constexpr const char* kWillShowNotification = "PlatKeyboardWillShowNotification";
inline constexpr const char* kDidShowNotification = "PlatKeyboardDidShowNotification";
inline constexpr const char* kWillHideNotification = "PlatKeyboardWillHideNotification";
inline constexpr const char* kDidHideNotification = "PlatKeyboardDidHideNotification";

inline constexpr const char* kFrameBeginUserInfoKey = "PlatKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kFrameEndUserInfoKey = "PlatKeyboardFrameEndUserInfoKey";
inline constexpr const char* kAnimationDurationUserInfoKey = "PlatKeyboardAnimationDurationUserInfoKey";

// The did-show and did-hide notifications follow their will- notification after this many seconds.
inline constexpr double kAnimationDuration = 0.25;

}  // namespace plat::ui::keyboard
