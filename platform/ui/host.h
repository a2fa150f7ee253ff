#pragma once
// Drives the application the way the system and a user would: launch, scenes, foreground and
// background, delivered URLs, files, quick actions and user activities, taps through hit testing, bar
// items, alert actions, popovers and sheets. After each action it runs the main loop until no task is
// due; time moves only through advance(). Tests use it; so does the browser shell.
// One host at a time: it owns the process-wide application and main loop while it lives. Exceptions
// thrown by the app's own handlers during an action reach the caller.
// The rule for what a user does: a view's or controller's entry points for a user's gesture or choice
// (named user..., keyboard..., or the swipe gestures of a cell) are private, with the Host as a friend,
// so that tests and the shell reach them only through the Host; a view's own touch handling may call
// them too. What code may also do (select a row, send a bar item's action) stays public.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/geometry.h"

namespace plat::ui {

class View;
class ViewController;
class AlertController;
class BarButtonItem;
class NavigationController;
class Image;
class TextView;
class Switch;
class SegmentedControl;
class DatePicker;
class PickerView;
class PageViewController;
struct TextRange;
enum class MailComposeResult;
enum class CameraAuthorizationStatus;
class TableView;
class CollectionView;
struct IndexPath;
enum class SwipeDirection;

class AlertAction;
class ScrollView;

class Host {
public:
    // Takes over the main loop of the calling thread (virtual clock, nothing pending) and gives the
    // application a fresh state with `environment`.
    explicit Host(const Environment& environment = Environment::phone());
    // Live mode: attaches to the app as it runs, on the real clock (so its delays fire as on a device),
    // and resets nothing, neither now nor when the host goes. The browser shell drives the app this way.
    struct Live {};
    explicit Host(Live);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Application& app() { return Application::shared(); }

    // --- Lifecycle ---
    // Runs the application delegate's launch (options none when not given).
    bool launch(const std::optional<LaunchOptions>& options = std::nullopt);
    // Connects a new window scene; its delegate comes from the application's scene-delegate factory.
    std::shared_ptr<WindowScene> connectScene(const ConnectionOptions& options = {});
    // Enter the foreground and become active (every connected scene).
    void foreground();
    // Enter the foreground without becoming active (on screen, but not taking the user's input).
    void enterForeground();
    void resignActive();
    // Resigns active first when needed. Both end editing in every window first (forced), as the
    // phone does when the app leaves: a field's own end of editing keeps what was typed in it.
    void background();
    void terminate();
    void disconnectScene(const std::shared_ptr<WindowScene>& scene);
    // launch(), connectScene(), foreground().
    std::shared_ptr<WindowScene> start(const ConnectionOptions& options = {});

    // --- Delivery (to the first connected scene) ---
    bool deliverUrl(const std::string& url);
    bool deliverFile(const std::string& path);
    // The completion's answer, or none when the delegate did not call it.
    std::optional<bool> deliverQuickAction(const ShortcutItem& item);
    bool deliverUserActivity(const UserActivity& activity);

    // --- Touches (all false while the application ignores interaction) ---
    // Taps the centre of the view through hit testing (whatever lies on top gets it). False when the
    // view is not visible on screen or nothing handled the tap.
    bool tap(const std::shared_ptr<View>& view);
    bool tapAt(Point windowPoint);
    bool tapIdentifier(const std::string& accessibilityIdentifier);
    // The first visible view showing exactly this text.
    bool tapText(const std::string& text);
    // A bar button item of the visible navigation bars and toolbars, by accessibility identifier, else
    // by title or accessibility label. False when there is none or it is disabled.
    bool tapBarItem(const std::string& identifierOrTitle);
    // That very item, when it is one of the visible bar items (two items of one title stay apart).
    bool tapBarItem(const std::shared_ptr<BarButtonItem>& item);
    // The back button of the visible navigation controller.
    bool tapBack();
    // Chooses the action of that title on the topmost alert or action sheet; false while the alert is
    // still animating in, for a disabled action, or for a title it does not have.
    bool chooseAlertAction(const std::string& title);
    // That very action of the topmost alert, under the same conditions.
    bool chooseAlertAction(const std::shared_ptr<AlertAction>& action);
    // Taps outside the topmost popover (it is dismissed as a user would) or action sheet (its cancel
    // action is chosen). False when neither is shown or the dismissal was refused.
    bool tapOutside();
    // Swipes the topmost sheet down. False when there is no sheet (or it is still animating in) or it
    // refused.
    bool swipeDownSheet();
    // Runs the view's custom accessibility action of that name.
    bool performAccessibilityAction(const std::shared_ptr<View>& view, const std::string& name);

    // --- Environment ---
    void setUserInterfaceStyle(UserInterfaceStyle style);
    void setContentSizeCategory(ContentSizeCategory category);
    void setSizeClasses(SizeClass horizontal, SizeClass vertical);
    // A size transition (rotation, split view).
    void resizeScreen(Size size, bool animated = true);
    void setEnvironment(const Environment& environment, bool animated = false);
    void setVoiceOverRunning(bool on);

    // --- Reading the screen ---
    std::shared_ptr<Window> keyWindow() const;
    // Visible views with that accessibility identifier, front-most first.
    std::vector<std::shared_ptr<View>> findViews(const std::string& accessibilityIdentifier) const;
    std::shared_ptr<View> findView(const std::string& accessibilityIdentifier) const;
    // Visible views that show exactly `text`, front-most first (a view's own subviews are not searched
    // once it matched).
    std::vector<std::shared_ptr<View>> findViewsWithText(const std::string& text) const;
    // The controllers on screen from the window's root to the topmost presented one: each container
    // followed by its visible children.
    std::vector<std::shared_ptr<ViewController>> screenStack() const;
    std::shared_ptr<ViewController> topController() const;
    std::shared_ptr<AlertController> visibleAlert() const;
    // The navigation controller nearest the top of the screen stack.
    std::shared_ptr<NavigationController> visibleNavigationController() const;
    // The bar button items a user can see, navigation bars first.
    std::vector<std::shared_ptr<BarButtonItem>> visibleBarItems() const;

    // --- Tables, collections and menus ---
    // Rows and items are brought into view first, as a user scrolls to them. Each call is false when
    // the table is not on screen, the row does not exist, or the gesture does nothing there.
    // Taps the row: it is selected and the delegate told (false when selection is off).
    bool tapRow(const std::shared_ptr<TableView>& table, const IndexPath& row);
    // Long-presses the row: opens its context menu (false when the delegate gives none).
    bool longPressRow(const std::shared_ptr<TableView>& table, const IndexPath& row);
    // Chooses an enabled action of the open context menu by identifier, else by title (submenus
    // included); the menu closes before the action runs.
    bool chooseMenuAction(const std::shared_ptr<TableView>& table, const std::string& identifierOrTitle);
    // Taps the preview of the open context menu (the delegate's will-perform-preview runs).
    bool tapMenuPreview(const std::shared_ptr<TableView>& table);
    // Closes the open context menu without choosing.
    bool dismissMenu(const std::shared_ptr<TableView>& table);
    // Swipes the row open to show its swipe buttons of that side; a full swipe fires the side's expansion
    // button instead.
    bool swipeRow(const std::shared_ptr<TableView>& table, const IndexPath& row, SwipeDirection direction,
                  bool full = false);
    // Taps a swipe button, by title, of the row's open side; the buttons close when its callback says so.
    bool tapSwipeButton(const std::shared_ptr<TableView>& table, const IndexPath& row, const std::string& title);
    // In editing mode: drags the row by its reorder control to `to`, its place once moved.
    bool dragRow(const std::shared_ptr<TableView>& table, const IndexPath& from, const IndexPath& to);
    // Outside editing mode: swipes the row and taps its delete button.
    bool swipeToDelete(const std::shared_ptr<TableView>& table, const IndexPath& row);
    // A user's scroll of a scroll view, table or collection to `offset` (kept within the content): the
    // delegate hears of the drag, and tables realise and reuse cells for the rows now in view.
    bool scroll(const std::shared_ptr<ScrollView>& view, Point offset);
    // Taps an item of a collection.
    bool tapItem(const std::shared_ptr<CollectionView>& collection, const IndexPath& item);

    // --- Text input, controls, gestures and system sheets ---
    // Each is false while the application ignores interaction, and for a view that is not on screen
    // (views that came up with the keyboard are) or is disabled.
    // Types into a text field, text view or search bar as a keyboard does: one insertion per character
    // (with its marks; an emoji sequence is one), each through the delegate's should-change call at the
    // caret. A line break in a single-line field presses return. Taps the input first when it is not
    // first responder. Stops, false, at the first insertion refused.
    bool typeText(const std::shared_ptr<View>& input, const std::string& text);
    // Puts text in as a paste or a keyboard's long insertion does: each run up to a line break (which
    // presses return in a single-line field) in one insertion, through one should-change call and one
    // settle, so nothing the loop runs meanwhile comes between its characters; a run the input refuses
    // whole is typed key by key as typeText does. Taps the input first when it is not first responder.
    bool insertText(const std::shared_ptr<View>& input, const std::string& text);
    // Replaces a UTF-16 range of the input's text (a paste over a selection), through should-change.
    bool replaceText(const std::shared_ptr<View>& input, const TextRange& range, const std::string& text);
    // The delete key, `times` times: the selection, else the character before the caret.
    bool deleteBackward(const std::shared_ptr<View>& input, int times = 1);
    // Moves the caret or the selection (UTF-16 units, clamped to the text) as a user's finger does;
    // taps the input first when it is not first responder.
    bool setSelection(const std::shared_ptr<View>& input, const TextRange& range);
    // The return key of the first responder: a field asks its delegate, a text view gets a line break.
    bool pressReturn();
    // The return key pressed in `input` (a field, text view or search bar): nothing, false, unless it
    // has the keyboard.
    bool pressReturn(const std::shared_ptr<View>& input);
    // Taps a link of a text view, by its text or its address.
    bool tapLink(const std::shared_ptr<TextView>& view, const std::string& textOrAddress);
    // The user's change of a control: it sends its events and tells its delegate.
    bool toggleSwitch(const std::shared_ptr<Switch>& control);
    bool pickSegment(const std::shared_ptr<SegmentedControl>& control, int index);
    // `date`: seconds since 1970 (moved within the picker's limits).
    bool pickDate(const std::shared_ptr<DatePicker>& picker, double date);
    bool pickRow(const std::shared_ptr<PickerView>& picker, int row, int component = 0);
    // Swipes to the next (forward) or previous page.
    bool swipePage(const std::shared_ptr<PageViewController>& pager, bool forward = true);
    // Gestures at the view's centre, through hit testing: the gesture recognisers compete, then the
    // views get what no recogniser took. Time does not move.
    bool tap(const std::shared_ptr<View>& view, int taps);
    bool longPress(const std::shared_ptr<View>& view, double seconds = 1.0);
    bool pan(const std::shared_ptr<View>& view, Point translation);
    // The same gestures where the finger comes down, in window coordinates (a drag from a screen edge).
    bool longPressAt(Point windowPoint, double seconds = 1.0);
    bool panAt(Point windowPoint, Point translation);
    // The system sheets, when they are the topmost presentation: the document picker (files of its
    // content types), the image picker, the share sheet (an offered activity; none cancels), the mail
    // composer and the print dialog (completed, cancelled, or failed with an error).
    bool pickFiles(const std::vector<std::string>& paths);
    bool cancelDocumentPicker();
    bool pickPhoto(std::shared_ptr<const Image> image);
    bool cancelImagePicker();
    bool answerShareSheet(const std::optional<std::string>& activityType);
    bool answerMail(MailComposeResult result);
    bool answerPrint(bool completed, const std::optional<std::string>& error = std::nullopt);
    // Answers the camera question (false when none is shown); then waits for every camera answer handed
    // to a background thread and runs the main loop, where callers hand them back.
    bool answerCameraPermission(bool granted);
    // The user's earlier decision about the camera.
    void setCameraPermission(CameraAuthorizationStatus status);

    // --- Reminders (through the hooks of platform/ui/notification_hooks.h) ---
    // Answers the open notification-permission question; false when none is open.
    bool answerNotificationPermission(bool granted);
    // Answers a delivered notification with an action of its category or one of notification_action;
    // false for an unknown or already answered notification or an unknown action.
    bool respondToNotification(const std::string& identifier, const std::string& action);

    // --- Context-menu previews and image cropping ---
    // Chooses one of the open context menu's preview actions by title; the menu closes before it runs.
    bool choosePreviewAction(const std::shared_ptr<TableView>& table, const std::string& title);
    // The image-cropping controller on top: the user confirms `rect` (in the image's points; none: the
    // rectangle shown). False when none is shown, or when the rectangle is refused (the controller stays).
    bool cropImage(const std::optional<Rect>& rect = std::nullopt);
    bool cancelImageCrop();

    // --- Time ---
    void advance(double seconds);
    void settle();

private:
    std::shared_ptr<WindowScene> firstScene() const;
    // The text input a user reaches through `view`, given the keyboard by a tap when it has not got
    // it; none when the app takes no input now or the input cannot be reached or focused.
    std::shared_ptr<View> focusedTextInput(const std::shared_ptr<View>& view);
    void enterForegroundSteps();
    bool live_ = false;
};

}  // namespace plat::ui
