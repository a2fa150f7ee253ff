#pragma once
// What the table screen needs of the screens above it for a row's list preview: the preview says which
// list it shows, and a lists screen opens a list. The maker of the preview is installed at start-up by
// the folder that has the preview screen.
#include <functional>
#include <memory>

#include "model/holiday_list.h"

namespace plat::ui {
class ViewController;
}

// A controller that previews one packing list.
class KITListPreview {
public:
    virtual ~KITListPreview() = default;
    virtual HolidayListPtr packList() const = 0;
};

// A screen that can open a packing list (the lists screens).
class KITPackListOpening {
public:
    virtual ~KITPackListOpening() = default;
    virtual void openPackList(const HolidayListPtr& list) = 0;
};

// Makes the preview of a list (a controller that implements KITListPreview); none: no preview.
using KITListPreviewMaker = std::function<std::shared_ptr<plat::ui::ViewController>(const HolidayListPtr&)>;
