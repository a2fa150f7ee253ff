/*
 * Keeps cell classes in a map by name and makes cells from them, with a fallback class for unknown
 * names and a plain cell when a factory yields nothing.
 */
#include "platform/ui/cell_registry.h"

#include "platform/runtime/invariant.h"

namespace plat::ui {

std::shared_ptr<TableViewCell> CellClass::create(CellStyle style, const std::string& reuseIdentifier) const {
    // A missing factory and a factory that returns null both lead to the plain cell below.
    if (factory_)
        if (auto cell = factory_(style, reuseIdentifier)) return cell;
    return make<TableViewCell>(style, reuseIdentifier);
}

CellRegistry::CellRegistry() : fallback_(CellClass::of<TableViewCell>("TableViewCell")) {}

CellRegistry& CellRegistry::shared() {
    static CellRegistry registry;
    return registry;
}

void CellRegistry::registerClass(const CellClass& cellClass) {
    KIT_ASSERT_MAIN_THREAD();
    // An unusable class is ignored, so one registered earlier under that name stays.
    if (cellClass.name().empty() || !cellClass.isValid()) return;
    classes_.insert_or_assign(cellClass.name(), cellClass);
}

std::optional<CellClass> CellRegistry::find(const std::string& name) const {
    auto it = classes_.find(name);
    if (it == classes_.end()) return std::nullopt;
    return it->second;
}

// Returns a copy, which later registrations under the name do not change.
CellClass CellRegistry::classNamed(const std::string& name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? fallback_ : it->second;
}

std::shared_ptr<TableViewCell> CellRegistry::create(const std::string& name, CellStyle style,
                                                    const std::string& reuseIdentifier) const {
    KIT_ASSERT_MAIN_THREAD();
    return classNamed(name).create(style, reuseIdentifier);
}

void CellRegistry::setFallback(const CellClass& cellClass) {
    KIT_ASSERT_MAIN_THREAD();
    // An invalid class leaves the current fallback in place.
    if (cellClass.isValid()) fallback_ = cellClass;
}

}  // namespace plat::ui
