#pragma once
// The file-hosting list chooser as the lists overview opens it: a screen of the list files in the
// user's file-hosting folder that imports the one the user picks. The screen lives in a higher layer,
// which installs its maker at start-up; a chooser asked for before that is reported
// (platform/runtime/service_check.h), and the overview's entry opens nothing. Main thread only.
#include <functional>
#include <memory>

#include "model/holiday_list.h"
#include "platform/ui/view_controller.h"

class KITChoosePackListFromDropboxViewControllerDelegate {
public:
    virtual ~KITChoosePackListFromDropboxViewControllerDelegate() = default;
    // The chooser imported `list` (saved); the delegate closes the chooser and opens the list.
    virtual void choosePackListFromDropboxViewControllerDidChooseList(const HolidayListPtr& list) = 0;
};

// Makes a chooser that reports to the delegate, held weakly.
using KITListChooserFactory = std::function<std::shared_ptr<plat::ui::ViewController>(
    const std::weak_ptr<KITChoosePackListFromDropboxViewControllerDelegate>& delegate)>;

// Start-up (and tests): the maker of every later chooser; none takes it away again.
void installListChooserFactory(KITListChooserFactory factory);
bool hasListChooserFactory();
// A new chooser for `delegate`; none, and the use reported, while no maker is installed.
std::shared_ptr<plat::ui::ViewController> makeListChooser(
    const std::shared_ptr<KITChoosePackListFromDropboxViewControllerDelegate>& delegate);
