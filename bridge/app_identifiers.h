#pragma once
// The app's reverse-domain prefix: the reminder category and the search domain both start with it,
// so the system files both under the same app.

inline constexpr const char* kKitlistIdentifierPrefix = "app.kitlist";
