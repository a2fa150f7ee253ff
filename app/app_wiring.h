#pragma once
// The app's services and screens, installed behind the seams of the layers below (extension
// services, the archive manager, the sync presenter, the shell's screens, the share sheet, ...). Each
// step names the steps it needs, and the steps run in an order that puts every step after those:
// main() runs them once before the app starts; a test runs them and checks each seam is filled.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KITFileHostingService;

struct KITWiringStep {
    std::string name;
    // Steps that must have run before this one.
    std::vector<std::string> needs;
    std::function<void()> install;
    // Whether what the step installs is in place.
    std::function<bool()> installed;
};

// The steps in the order they run, over the file-hosting client that start-up made.
std::vector<KITWiringStep> KITAppWiringSteps(const std::shared_ptr<KITFileHostingService>& fileHosting);

// Start-up: makes the file-hosting client and runs every step in order. Answers the client, which
// start-up hands the browser shell's sign-in redirect.
std::shared_ptr<KITFileHostingService> KITInstallAppServices();
