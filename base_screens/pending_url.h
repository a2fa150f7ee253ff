#pragma once
// Received links and files: parked in the standard user defaults and announced to the visible
// screens' import-link helpers.

// Posted when a link or file arrives; the user info holds its text under PendingURL::userInfoKey.
inline constexpr const char* KitlistURLReceived = "KitlistURLReceived";
// Posted once the file-hosting client has consumed an authorisation redirect.
inline constexpr const char* KITDropboxHandledUrl = "KITDropboxHandledUrl";

struct PendingURL {
    // The standard user-defaults key a received link or file path waits under (a String).
    static constexpr const char* defaultsKey = "Kitlist-URL";
    static constexpr const char* userInfoKey = "url";
};
