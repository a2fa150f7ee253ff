#pragma once
// The list icon chooser: the icon catalogue as a grid of 60-point cells, the list's icon shown
// selected. A tap hands the icon's name to the delegate, which stores it and dismisses the chooser;
// Close asks the delegate to dismiss it and then tells it. The chooser changes no data itself.
#include <memory>
#include <optional>
#include <string>

#include "base_screens/base_view_controller.h"
#include "platform/ui/collection_view.h"

class KITPacklistImageSelectViewControllerDelegate {
public:
    virtual ~KITPacklistImageSelectViewControllerDelegate() = default;
    virtual void packlistIconSelected(const std::string& iconName) = 0;
    virtual void packlistImageSelectViewControllerDidClose() = 0;
};

class KITPacklistImageSelectViewController : public BaseViewController,
                                             public plat::ui::CollectionViewDataSource,
                                             public plat::ui::CollectionViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "IconCell";
    static constexpr long kImageViewTag = 1024;
    static constexpr double kItemSize = 60;
    static constexpr double kInset = 10;

    // Held weakly; when it is a screen, Close has it dismiss what it presents.
    std::weak_ptr<KITPacklistImageSelectViewControllerDelegate> delegate;
    std::optional<std::string> preselectedIconName;
    const std::string cellIdentifier = kCellIdentifier;

    // Made on first use: a flow-layout grid with this screen as data source and delegate.
    std::shared_ptr<plat::ui::CollectionView> collectionView();
    virtual void setupCollectionView();
    virtual void setupNavigationItem();
    virtual void onClose();

    // 580 x 430, whatever was set.
    plat::ui::Size preferredContentSize() const override { return {580, 430}; }

    void viewDidLoad() override;
    const char* className() const override { return "KITPacklistImageSelectViewController"; }

    // --- Grid ---
    int numberOfSections(plat::ui::CollectionView&) override { return 1; }
    int numberOfItems(plat::ui::CollectionView&, int section) override;
    std::shared_ptr<plat::ui::CollectionViewCell> cellForItem(plat::ui::CollectionView& view,
                                                              const plat::ui::IndexPath& indexPath) override;
    void didSelectItem(plat::ui::CollectionView&, const plat::ui::IndexPath& indexPath) override;
    std::optional<plat::ui::Size> sizeForItem(plat::ui::CollectionView&, const plat::ui::CollectionViewFlowLayout&,
                                              const plat::ui::IndexPath&) override {
        return plat::ui::Size{kItemSize, kItemSize};
    }
    std::optional<plat::ui::EdgeInsets> insetForSection(plat::ui::CollectionView&,
                                                        const plat::ui::CollectionViewFlowLayout&, int) override {
        return plat::ui::EdgeInsets{kInset, kInset, kInset, kInset};
    }

private:
    std::shared_ptr<plat::ui::CollectionView> collectionView_;
};
