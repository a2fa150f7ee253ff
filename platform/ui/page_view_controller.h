#pragma once
// A page view controller: shows one page (a child controller) at a time in a paging scroll view. Code
// sets the page; a user's swipe (the host's swipePage) asks the data source for the neighbour, scrolls
// to it (the scroll view's delegate hears every move) and tells the delegate before and after.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"

namespace plat::ui {

class Host;
class PageViewController;
class ScrollView;
struct PendingTransition;

enum class PageTransitionStyle { scroll, pageCurl };
enum class PageNavigationOrientation { horizontal, vertical };
enum class PageNavigationDirection { forward, reverse };

class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    // The neighbours of a page; none where the pages end.
    virtual std::shared_ptr<ViewController> viewControllerBefore(PageViewController&,
                                                                 const std::shared_ptr<ViewController>& page) = 0;
    virtual std::shared_ptr<ViewController> viewControllerAfter(PageViewController&,
                                                                const std::shared_ptr<ViewController>& page) = 0;
};

// Every member is optional.
class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void willTransitionTo(PageViewController&, const std::vector<std::shared_ptr<ViewController>>& pending) {}
    virtual void didFinishAnimating(PageViewController&, bool finished,
                                    const std::vector<std::shared_ptr<ViewController>>& previous, bool completed) {}
};

class PageViewController : public ViewController {
public:
    explicit PageViewController(PageTransitionStyle style = PageTransitionStyle::scroll,
                                PageNavigationOrientation orientation = PageNavigationOrientation::horizontal);
    ~PageViewController() override;

    std::shared_ptr<PageViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
    // Held weakly; without one the user cannot swipe.
    void setDataSource(const std::shared_ptr<PageViewControllerDataSource>& source) { dataSource_ = source; }
    std::shared_ptr<PageViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PageViewControllerDelegate>& delegate) { delegate_ = delegate; }

    // The page shown (one, or none).
    std::vector<std::shared_ptr<ViewController>> viewControllers() const;
    // Shows the first of `pages` (none: no page). The completion runs with true once the change has
    // finished (at the next turn of the loop, or after the animation). The delegate is not told.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> pages, PageNavigationDirection direction,
                            bool animated, std::function<void(bool finished)> completion = {});

    // The paging scroll view the pages live in (a direct subview of the view).
    std::shared_ptr<ScrollView> scrollView();

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }
    const char* className() const override { return "PageViewController"; }

private:
    friend class Host;
    // The user's swipe to the next (forward) or previous page. False without a data source, without a
    // page, or at the end of the pages.
    bool userSwipe(bool forward);
    void placePages();
    void finishPending();

    PageTransitionStyle style_;
    PageNavigationOrientation orientation_;
    std::weak_ptr<PageViewControllerDataSource> dataSource_;
    std::weak_ptr<PageViewControllerDelegate> delegate_;
    std::shared_ptr<ViewController> current_;
    std::shared_ptr<ScrollView> scrollView_;
    std::weak_ptr<PendingTransition> pending_;
};

}  // namespace plat::ui
