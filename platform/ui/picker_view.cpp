/*
 * Caches the row counts and selections of a set of wheels, and passes titles, views and sizes
 * through from the delegate. Counts are read through loadIfNeeded, which asks the data source once
 * and fits the selections to the answer. Setting a data source or reloading all components clears
 * loaded_, so the source is asked again.
 */
#include "platform/ui/picker_view.h"

#include <algorithm>

#include "platform/runtime/log.h"

namespace plat::ui {

namespace {
// Rows a wheel shows around its selection.
constexpr int kVisibleRows = 5;
}  // namespace

PickerView::PickerView() = default;
PickerView::PickerView(const Rect& frame) : View(frame) {}

void PickerView::setDataSource(const std::shared_ptr<PickerViewDataSource>& source) {
    dataSource_ = source;
    loaded_ = false;
}

void PickerView::setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate) { delegate_ = delegate; }

void PickerView::loadIfNeeded() const {
    if (loaded_) return;
    // Set before the source is called, so a source that queries the picker from its callback does
    // not start a second load.
    loaded_ = true;
    auto& self = const_cast<PickerView&>(*this);  // the delegate calls take the picker as it is
    auto source = dataSource();
    int components = source ? std::max(0, source->numberOfComponents(self)) : 0;
    rows_.assign(components, 0);
    for (int c = 0; c < components; ++c) rows_[c] = std::max(0, source->numberOfRows(self, c));
    selected_.resize(components, 0);
    // A selection of 7 becomes 4 when only 5 rows are left. A component that was empty has -1,
    // which the clamp turns into 0 once it has rows.
    for (int c = 0; c < components; ++c) selected_[c] = rows_[c] == 0 ? -1 : std::clamp(selected_[c], 0, rows_[c] - 1);
}

int PickerView::numberOfComponents() const {
    loadIfNeeded();
    return static_cast<int>(rows_.size());
}

int PickerView::numberOfRows(int component) const {
    loadIfNeeded();
    return component >= 0 && component < static_cast<int>(rows_.size()) ? rows_[component] : 0;
}

void PickerView::reloadAllComponents() {
    loaded_ = false;
    loadIfNeeded();
}

void PickerView::reloadComponent(int component) {
    loadIfNeeded();
    auto source = dataSource();
    if (!source || component < 0 || component >= static_cast<int>(rows_.size())) return;
    auto keep = shared_from_this();
    rows_[component] = std::max(0, source->numberOfRows(*this, component));
    int& s = selected_[component];
    s = rows_[component] == 0 ? -1 : std::clamp(s, 0, rows_[component] - 1);
}

int PickerView::selectedRow(int component) const {
    loadIfNeeded();
    return component >= 0 && component < static_cast<int>(selected_.size()) ? selected_[component] : -1;
}

void PickerView::selectRow(int row, int component, bool) {
    // numberOfRows loads the counts and gives 0 for an unknown component, so this one test also
    // guards the index into selected_.
    if (row < 0 || row >= numberOfRows(component)) {
        APPLOG_WARN("ui: picker has no row {} in component {}", row, component);
        return;
    }
    selected_[component] = row;
}

bool PickerView::userSelect(int row, int component) {
    if (row < 0 || row >= numberOfRows(component)) return false;
    auto keep = shared_from_this();
    // Stored before the delegate is told, so selectedRow already gives the new row inside
    // didSelectRow.
    selected_[component] = row;
    if (auto d = delegate()) d->didSelectRow(*this, row, component);
    return true;
}

std::optional<std::string> PickerView::titleForRow(int row, int component) const {
    auto d = delegate();
    if (!d || row < 0 || row >= numberOfRows(component)) return std::nullopt;
    auto& self = const_cast<PickerView&>(*this);  // the delegate calls take the picker as it is
    if (auto a = d->attributedTitleForRow(self, row, component)) return a->string();
    return d->titleForRow(self, row, component);
}

std::shared_ptr<View> PickerView::viewForRow(int row, int component) {
    auto d = delegate();
    if (!d || row < 0 || row >= numberOfRows(component)) return nullptr;
    auto& shown = rowViews_[component];
    std::shared_ptr<View> reusing;
    if (auto it = shown.find(row); it != shown.end()) {
        reusing = it->second;
    } else {
        // A view of a row far from the selection is off the wheel and can be reused.
        int centre = selectedRow(component);
        // With row 10 selected, rows 8 to 12 count as on the wheel, so a view of row 7 or 13 may
        // be taken. The lowest such row is used.
        for (auto it2 = shown.begin(); it2 != shown.end(); ++it2)
            if (std::abs(it2->first - centre) > kVisibleRows / 2 && it2->first != row) {
                reusing = it2->second;
                // Taken out of the map before it is handed over, so a reused view is not kept
                // under its former row as well.
                shown.erase(it2);
                break;
            }
    }
    auto keep = shared_from_this();
    auto view = d->viewForRow(*this, row, component, reusing);
    if (view) shown[row] = view;
    return view;
}

double PickerView::widthForComponent(int component) const {
    auto& self = const_cast<PickerView&>(*this);  // the delegate calls take the picker as it is
    double w = -1;
    if (auto d = delegate()) w = d->widthForComponent(self, component);
    // Zero is accepted as a width, and only a negative value falls back: a picker 320 wide with 4
    // components gives 80 each.
    if (w >= 0) return w;
    int n = numberOfComponents();
    return n > 0 ? frame().width() / n : 0;
}

double PickerView::rowHeightForComponent(int component) const {
    auto& self = const_cast<PickerView&>(*this);  // the delegate calls take the picker as it is
    double h = -1;
    if (auto d = delegate()) h = d->rowHeightForComponent(self, component);
    // Unlike the width, a height of zero also falls back to the default.
    return h > 0 ? h : kDefaultRowHeight;
}

}  // namespace plat::ui
