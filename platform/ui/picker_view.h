#pragma once
// A picker of one or more wheels (components) of rows, filled by a data source and drawn through a
// delegate. Selecting in code is silent; a user's choice (the host's pickRow) calls the delegate's
// did-select, also for the row already shown.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace plat::ui {

class Host;
class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponents(PickerView&) = 0;
    virtual int numberOfRows(PickerView&, int component) = 0;
};

// Every member is optional.
class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> titleForRow(PickerView&, int row, int component) { return std::nullopt; }
    virtual std::optional<AttributedString> attributedTitleForRow(PickerView&, int row, int component) {
        return std::nullopt;
    }
    // A view for the row; `reusing` is a view the picker no longer shows, when it has one.
    virtual std::shared_ptr<View> viewForRow(PickerView&, int row, int component, std::shared_ptr<View> reusing) {
        return nullptr;
    }
    // Negative: the picker divides its width.
    virtual double widthForComponent(PickerView&, int component) { return -1; }
    virtual double rowHeightForComponent(PickerView&, int component) { return -1; }
    virtual void didSelectRow(PickerView&, int row, int component) {}
};

class PickerView : public View {
public:
    static constexpr double kDefaultRowHeight = 32;

    PickerView();
    explicit PickerView(const Rect& frame);

    std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Held weakly, like the delegate.
    void setDataSource(const std::shared_ptr<PickerViewDataSource>& source);
    std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate);

    // Counts as last loaded from the data source (loaded on first use).
    int numberOfComponents() const;
    int numberOfRows(int component) const;
    // Asks the data source again; selections stay where they fit and move to the last row otherwise.
    void reloadAllComponents();
    void reloadComponent(int component);

    // The selected row of a component; -1 when it has no rows.
    int selectedRow(int component) const;
    // Silent. A row out of range is ignored (logged).
    void selectRow(int row, int component, bool animated = false);

    // What the delegate gives for a row: the title (of the attributed title, when that is given).
    std::optional<std::string> titleForRow(int row, int component) const;
    // The delegate's view for a row, handed a view of a row no longer shown for reuse.
    std::shared_ptr<View> viewForRow(int row, int component);
    double widthForComponent(int component) const;
    double rowHeightForComponent(int component) const;

    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : 320, 216}; }
    Size intrinsicContentSize() const override { return {-1, 216}; }
    bool handleTap(Point) override { return true; }
    const char* className() const override { return "PickerView"; }

private:
    friend class Host;
    // The user's choice of a row: selects it and calls did-select. False for a row out of range.
    bool userSelect(int row, int component);
    void loadIfNeeded() const;

    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    mutable bool loaded_ = false;
    mutable std::vector<int> rows_;
    mutable std::vector<int> selected_;
    // Row views last handed out per component, by row; the others are offered for reuse.
    std::map<int, std::map<int, std::shared_ptr<View>>> rowViews_;
};

}  // namespace plat::ui
