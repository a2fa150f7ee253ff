#pragma once
// Rows of the configurator tables: each row is a configurator that names its cell class, how the row
// behaves (selection, deletion, accessory, handlers), a unique identity and the data that fills the
// cell. A cell class that can be filled this way implements CellUpdatable.
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/uuid.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/index_path.h"
#include "platform/ui/table_view_cell.h"

namespace plat::ui {
class TableView;
}

// A row's tap or delete handler: the table and the row (either may be none).
using BaseTableViewRowHandler = std::function<void(plat::ui::TableView*, std::optional<plat::ui::IndexPath>)>;

class BaseTableViewCellConfiguratorType {
public:
    virtual ~BaseTableViewCellConfiguratorType() = default;
    virtual const std::string& reuseIdentifier() const = 0;
    virtual const plat::ui::CellClass& cellClass() const = 0;
    virtual bool selectable() const = 0;
    virtual bool deletable() const = 0;
    virtual std::optional<plat::ui::CellAccessoryType> accessoryType() const = 0;
    virtual bool addDisclosureImage() const = 0;
    virtual bool addCheckmarkImage() const = 0;
    virtual const std::optional<std::string>& customAccessoryImageName() const = 0;
    virtual const BaseTableViewRowHandler& selectionHandler() const = 0;
    virtual const BaseTableViewRowHandler& commitDeletionHandler() const = 0;
    virtual const std::string& uuid() const = 0;
    virtual void configure(plat::ui::TableViewCell& cell) const = 0;
};

// A cell class that takes its content from one view-data value. It names its data type and its class
// name (`kCellClassName`), under which every row of the class is registered and reused.
template <class Cell>
concept CellUpdatable = std::derived_from<Cell, plat::ui::TableViewCell> && requires(Cell& cell) {
    typename Cell::BaseTableViewData;
    { Cell::kCellClassName } -> std::convertible_to<const char*>;
    cell.update(std::declval<const typename Cell::BaseTableViewData&>());
};

// What a row needs beyond its view data; every setting defaults to "off".
struct BaseTableViewRowSettings {
    bool selectable = false;
    bool deletable = false;
    std::optional<plat::ui::CellAccessoryType> accessoryType{};
    bool addDisclosureImage = false;
    bool addCheckmarkImage = false;
    std::optional<std::string> customAccessoryImageName{};
    BaseTableViewRowHandler selectionHandler{};
    BaseTableViewRowHandler commitDeletionHandler{};
};

template <CellUpdatable Cell>
class BaseTableViewCellConfigurator : public BaseTableViewCellConfiguratorType {
public:
    using ViewData = typename Cell::BaseTableViewData;

    explicit BaseTableViewCellConfigurator(std::optional<ViewData> viewData = std::nullopt,
                                           BaseTableViewRowSettings settings = {})
        : viewData_(std::move(viewData)),
          cellClass_(plat::ui::CellClass::of<Cell>(Cell::kCellClassName)),
          selectable_(settings.selectable),
          deletable_(settings.deletable),
          uuid_(plat::rt::makeUUIDString()) {
        accessoryType_ = settings.accessoryType;
        addDisclosureImage_ = settings.addDisclosureImage;
        addCheckmarkImage_ = settings.addCheckmarkImage;
        customAccessoryImageName_ = std::move(settings.customAccessoryImageName);
        selectionHandler_ = settings.selectionHandler ? std::move(settings.selectionHandler) : doNothing();
        commitDeletionHandler_ =
            settings.commitDeletionHandler ? std::move(settings.commitDeletionHandler) : doNothing();
    }

    const std::optional<ViewData>& viewData() const { return viewData_; }

    const std::string& reuseIdentifier() const override { return cellClass_.name(); }
    const plat::ui::CellClass& cellClass() const override { return cellClass_; }
    bool selectable() const override { return selectable_; }
    bool deletable() const override { return deletable_; }
    std::optional<plat::ui::CellAccessoryType> accessoryType() const override { return accessoryType_; }
    bool addDisclosureImage() const override { return addDisclosureImage_; }
    bool addCheckmarkImage() const override { return addCheckmarkImage_; }
    const std::optional<std::string>& customAccessoryImageName() const override { return customAccessoryImageName_; }
    const BaseTableViewRowHandler& selectionHandler() const override { return selectionHandler_; }
    const BaseTableViewRowHandler& commitDeletionHandler() const override { return commitDeletionHandler_; }
    const std::string& uuid() const override { return uuid_; }

    void setAccessoryType(std::optional<plat::ui::CellAccessoryType> type) { accessoryType_ = type; }
    void setAddDisclosureImage(bool on) { addDisclosureImage_ = on; }
    void setAddCheckmarkImage(bool on) { addCheckmarkImage_ = on; }
    void setCustomAccessoryImageName(std::optional<std::string> name) { customAccessoryImageName_ = std::move(name); }
    void setSelectionHandler(BaseTableViewRowHandler handler) {
        selectionHandler_ = handler ? std::move(handler) : doNothing();
    }
    void setCommitDeletionHandler(BaseTableViewRowHandler handler) {
        commitDeletionHandler_ = handler ? std::move(handler) : doNothing();
    }

    // A cell of another class, or a row without data, is left as it is.
    void configure(plat::ui::TableViewCell& cell) const override {
        auto* own = dynamic_cast<Cell*>(&cell);
        if (!own || !viewData_) return;
        own->update(*viewData_);
    }

private:
    static BaseTableViewRowHandler doNothing() {
        return [](plat::ui::TableView*, std::optional<plat::ui::IndexPath>) {};
    }

    const std::optional<ViewData> viewData_;
    const plat::ui::CellClass cellClass_;
    const bool selectable_;
    const bool deletable_;
    std::optional<plat::ui::CellAccessoryType> accessoryType_;
    bool addDisclosureImage_ = false;
    bool addCheckmarkImage_ = false;
    std::optional<std::string> customAccessoryImageName_;
    BaseTableViewRowHandler selectionHandler_;
    BaseTableViewRowHandler commitDeletionHandler_;
    const std::string uuid_;
};

// Shared: a section copied into a rebuilt table keeps the very same rows (and so their identities).
using BaseTableViewCellConfiguratorRef = std::shared_ptr<BaseTableViewCellConfiguratorType>;

template <CellUpdatable Cell>
std::shared_ptr<BaseTableViewCellConfigurator<Cell>> makeConfigurator(
    std::optional<typename Cell::BaseTableViewData> viewData, BaseTableViewRowSettings settings = {}) {
    return std::make_shared<BaseTableViewCellConfigurator<Cell>>(std::move(viewData), std::move(settings));
}

struct BaseTableViewSection {
    std::optional<std::string> title;
    std::vector<BaseTableViewCellConfiguratorRef> rowConfigurators;
};
