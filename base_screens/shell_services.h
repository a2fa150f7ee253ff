#pragma once
// What the shell needs of the screens of the folders above base_screens/, and what those folders need of the
// shell: the lists overview takes a list to open or copy when it comes on screen, a pack screen says
// which list it shows, and code below the shell opens a list through the application's delegate.
#include <memory>
#include <optional>
#include <string>

#include "base_screens/list_preview.h"
#include "model/holiday_list.h"

// The overview of all lists. It consumes the two requests at its next appearance and clears them.
class KITListsOverviewScreen : public KITPackListOpening {
public:
    std::optional<std::string> autoOpenListUuid;
    std::optional<std::string> autoCopyListUuid;

    // Copies the saved list named by autoCopyListUuid, opens the copy and clears the request.
    virtual void openCopyList() = 0;
};

// A screen showing one packing list; none for the inventory list.
class KITPackListScreen {
public:
    virtual ~KITPackListScreen() = default;
    virtual HolidayListPtr packList() const = 0;
};

// The open operations of the application's delegate. Both may be called from any thread; off the main
// thread they re-post themselves there and return at once.
class KITAppDelegateServices {
public:
    virtual ~KITAppDelegateServices() = default;
    virtual void continuePacklistUserActivityForUuid(const std::optional<std::string>& uuid) = 0;
    virtual void continueCopyPacklistUserActivityForUuid(const std::optional<std::string>& uuid) = 0;
    // Re-applies the colour scheme to the app's appearance and window (after the user chose a scheme).
    virtual void applyWindowTintColor() = 0;

    // The shared application's delegate as these services (main.cpp installs the app's). While the
    // delegate is not the app's, the use is reported as a wiring fault and a do-nothing stand-in answers.
    static std::shared_ptr<KITAppDelegateServices> shared();
};
