/*
 * Builds the table cells for text entry and turns the edits of their fields into callbacks. In
 * each cell init() calls setupViews(), which fetches the subviews from getters that create them on
 * first use and then lays them out. The cells with editable input act as delegate of their own
 * field or text view: edits arrive there, and the text goes on to whichever callback is set. Text
 * reported during typing is worked out by KITTextByReplacing() and left untrimmed, while text
 * reported at the end of editing is trimmed. The double-label cell only displays its texts and
 * reports taps on its button.
 */
#include "base_screens/text_input_cells.h"

#include <utility>

#include "base_screens/small_views.h"
#include "foundation/ui/kit_utils.h"
#include "platform/runtime/invariant.h"
#include "platform/support/utf8.h"
#include "platform/text/text.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"

using plat::ui::Color;
using plat::ui::LayoutConstraint;

namespace {

plat::ui::AttributedString secondaryText(const std::string& text) {
    plat::ui::TextAttributes attributes;
    attributes.foregroundColor = Color::secondaryLabel();
    return plat::ui::AttributedString(text, attributes);
}

// What the three floating-label inputs share.
template <class Input>
void setUpFloatingInput(Input& input) {
    // The cells position these inputs with their own constraints; constraints generated from the
    // autoresizing mask would conflict with them.
    input.setTranslatesAutoresizingMaskIntoConstraints(false);
    input.setBackgroundColor(Color::clear());
    input.setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    input.setTextColor(Color::label());
    input.setPlaceholderYOffset(-5);
    input.setFloatingTitleYOffset(5);
    input.setFloatingTitleColor(Color::secondaryLabel());
}

template <class Cell>
std::shared_ptr<Cell> selfAs(Cell& cell) {
    // shared_from_this() works only once a shared_ptr owns the cell, so the getters that use this
    // must not be called from a constructor.
    return std::dynamic_pointer_cast<Cell>(cell.shared_from_this());
}

}  // namespace

// Builds the text that results from an edit without touching the field. The range counts UTF-16
// units while the text is UTF-8, so both ends are first translated into byte offsets. For example,
// replacing location 1, length 2 with "x" in "a", an emoji of four bytes, "b" gives start byte 1
// and end byte 5, and so "axb".
std::string KITTextByReplacing(const std::string& text, plat::ui::TextRange range, const std::string& replacement) {
    KIT_ASSERT_MAIN_THREAD();
    // Walk the code points, noting the byte offset of each UTF-16 index that starts one.
    const std::size_t first = range.location;
    // Stops at SIZE_MAX when location plus length would overflow; a wrapped sum would put the end
    // before the start.
    const std::size_t last = range.length > SIZE_MAX - first ? SIZE_MAX : first + range.length;
    std::size_t units = 0, at = 0;
    // Both offsets start at the end of the text, so a location at or past the end appends, and a
    // range that runs too far removes up to the end.
    std::size_t startByte = text.size(), endByte = text.size();
    bool startFound = false, endFound = false;
    while (at < text.size()) {
        // decode() moves `at` past the character, so its first byte is noted before the call;
        // afterwards `before` and `at` enclose the character.
        const std::size_t before = at;
        const char32_t cp = plat::support::utf8::decode(text, at);
        // Characters from 0x10000 upwards take a surrogate pair, two units, in UTF-16; all others
        // take one.
        const std::size_t width = cp >= 0x10000 ? 2 : 1;
        // A boundary inside this character moves the start back to it and the end past it.
        if (!startFound && first < units + width) {
            startByte = before;
            startFound = true;
        }
        // An end that falls exactly on this character's start excludes the character, while an end
        // in its middle takes it in whole. With a pair at units 1 and 2, location 2 and length 1
        // remove the whole pair, so no half character is left behind.
        if (!endFound && last <= units) {
            endByte = before;
            endFound = true;
        } else if (!endFound && last < units + width) {
            endByte = at;
            endFound = true;
        }
        units += width;
        if (startFound && endFound) break;
    }
    // An insertion point inside a character inserts before it and removes nothing.
    if (range.length == 0 || endByte < startByte) endByte = startByte;
    std::string out;
    out.reserve(text.size() + replacement.size());
    out.append(text, 0, startByte);
    out += replacement;
    out.append(text, endByte, std::string::npos);
    return out;
}

bool KITNoCursorFloatLabeledTextField::canPerformAction(plat::ui::EditAction action) const {
    KIT_ASSERT_MAIN_THREAD();
    using plat::ui::EditAction;
    // Other actions, cut among them, are still decided by the base class.
    if (action == EditAction::copy || action == EditAction::selectAll || action == EditAction::paste) return false;
    return FloatingLabelTextField::canPerformAction(action);
}

// --- KITTextInputTableViewCell ---

void KITTextInputTableViewCell::init() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::init();
    // The subviews and constraints made here stay with the cell when it is reused;
    // prepareForReuse() resets only what belongs to a row.
    setupViews();
}

std::shared_ptr<plat::ui::FloatingLabelTextField> KITTextInputTableViewCell::inputTextField() {
    KIT_ASSERT_MAIN_THREAD();
    // Later calls return the same field, so the setters, the layout and the reuse code all work on
    // one object.
    if (inputTextField_) return inputTextField_;
    auto field = plat::ui::make<plat::ui::FloatingLabelTextField>();
    setUpFloatingInput(*field);
    // Makes the field report to this cell, which is how typing reaches the textField methods
    // below.
    field->setDelegate(selfAs<KITTextInputTableViewCell>(*this));
    field->setBorderStyle(plat::ui::TextBorderStyle::roundedRect);
    field->setClearButtonMode(plat::ui::TextFieldViewMode::always);
    inputTextField_ = field;
    return inputTextField_;
}

void KITTextInputTableViewCell::setupViews() {
    setSelectionStyle(plat::ui::CellSelectionStyle::none);
    auto field = inputTextField();
    auto content = contentView();
    content->addSubview(field);
    // Together these fix the content height at 5 + 52 + 5 = 62 points. The bottom and trailing
    // pairs start from the content view so that their insets are positive numbers like the others.
    LayoutConstraint::activate({field->heightAnchor().equalToConstant(52),
                                field->topAnchor().equalTo(content->topAnchor(), 5),
                                field->leadingAnchor().equalTo(content->leadingAnchor(), 5),
                                content->bottomAnchor().equalTo(field->bottomAnchor(), 5),
                                content->trailingAnchor().equalTo(field->trailingAnchor(), 5)});
}

void KITTextInputTableViewCell::setInputTextFieldPlaceholder(const std::string& text) {
    KIT_ASSERT_MAIN_THREAD();
    inputTextField()->setAttributedPlaceholder(secondaryText(text));
}

void KITTextInputTableViewCell::textFieldDidBeginEditing(plat::ui::TextField&) {
    KIT_ASSERT_MAIN_THREAD();
    if (textFieldEditStartedBlock) textFieldEditStartedBlock();
}

void KITTextInputTableViewCell::textFieldDidEndEditing(plat::ui::TextField& field) {
    // Text made only of spaces or line breaks arrives as an empty string, so the receiver has to
    // expect one.
    KIT_ASSERT_MAIN_THREAD();
    // The callback may replace this cell's callbacks; run a copy.
    if (auto block = textFieldEditEndedBlock) block(plat::text::trimWhitespaceAndNewlines(field.text()));
}

bool KITTextInputTableViewCell::textFieldShouldChangeCharacters(plat::ui::TextField& field, plat::ui::TextRange range,
                                                                const std::string& replacement) {
    KIT_ASSERT_MAIN_THREAD();
    // The field still holds the old text at this point, so the new text is computed: "Sock" with
    // "s" inserted at location 4 is reported as "Socks". Returning true afterwards lets the field
    // make the same change itself.
    if (auto block = textFieldDidChangeTextBlock) block(KITTextByReplacing(field.text(), range, replacement));
    return true;
}

bool KITTextInputTableViewCell::textFieldShouldReturn(plat::ui::TextField& field) {
    KIT_ASSERT_MAIN_THREAD();
    // Giving up the keyboard ends the editing, and textFieldDidEndEditing() then delivers the
    // trimmed text.
    field.resignFirstResponder();
    return true;
}

void KITTextInputTableViewCell::prepareForReuse() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::prepareForReuse();
    // A keyboard type chosen for one row would otherwise show up in the next row that gets this
    // cell.
    inputTextField()->setKeyboardType(plat::ui::KeyboardType::defaultType);
    // The callbacks belong to the previous row; if they stayed, typing in the new row would be
    // reported to the old one. The field's text and placeholder are not reset here, so code that
    // fills the cell has to set both.
    textFieldEditStartedBlock = nullptr;
    textFieldEditEndedBlock = nullptr;
    textFieldDidChangeTextBlock = nullptr;
}

// --- KITPacklistNameInputTableViewCell ---

void KITPacklistNameInputTableViewCell::init() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::init();
    setupViews();
}

std::shared_ptr<plat::ui::ImageView> KITPacklistNameInputTableViewCell::infoImageView() {
    KIT_ASSERT_MAIN_THREAD();
    if (infoImageView_) return infoImageView_;
    auto view = plat::ui::make<plat::ui::ImageView>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Keeps the picture's proportions inside the 22 by 22 square that setupViews() gives it.
    view->setContentMode(plat::ui::ContentMode::scaleAspectFit);
    infoImageView_ = view;
    return infoImageView_;
}

std::shared_ptr<KITNonResignableTextField> KITPacklistNameInputTableViewCell::inputTextField() {
    KIT_ASSERT_MAIN_THREAD();
    if (inputTextField_) return inputTextField_;
    auto field = plat::ui::make<KITNonResignableTextField>();
    field->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Set only when the field is created; the end of editing and the return key come back to this
    // cell through it.
    field->setDelegate(selfAs<KITPacklistNameInputTableViewCell>(*this));
    field->setBorderStyle(plat::ui::TextBorderStyle::roundedRect);
    field->setClearButtonMode(plat::ui::TextFieldViewMode::always);
    field->setBackgroundColor(Color::clear());
    field->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    field->setTextColor(Color::label());
    inputTextField_ = field;
    return inputTextField_;
}

void KITPacklistNameInputTableViewCell::setupViews() {
    setSelectionStyle(plat::ui::CellSelectionStyle::none);
    auto content = contentView();
    auto image = infoImageView();
    auto field = inputTextField();
    content->addSubview(image);
    content->addSubview(field);
    auto margins = content->layoutMarginsGuide();
    auto fieldHeight = field->heightAnchor().equalToConstant(36);
    // The insets above and below the field are required, so a required height too would allow only
    // rows of 5 + 36 + 5 = 46 points. At this lower priority the field stretches or shrinks with
    // another row height instead of causing a conflict.
    fieldHeight->setPriority(plat::ui::layout_priority::defaultHigh);
    // Absolute edges: the icon stays on the left in right-to-left languages too.
    LayoutConstraint::activate(
        {image->leftAnchor().equalTo(margins->leftAnchor()), image->widthAnchor().equalToConstant(22),
         image->heightAnchor().equalToConstant(22), image->centerYAnchor().equalTo(content->centerYAnchor()),
         field->leftAnchor().equalTo(image->rightAnchor(), 12), field->topAnchor().equalTo(content->topAnchor(), 5),
         content->bottomAnchor().equalTo(field->bottomAnchor(), 5),
         field->rightAnchor().equalTo(margins->rightAnchor()), fieldHeight});
}

void KITPacklistNameInputTableViewCell::setInputTextFieldPlaceholder(const std::string& text) {
    KIT_ASSERT_MAIN_THREAD();
    inputTextField()->setAttributedPlaceholder(secondaryText(text));
}

void KITPacklistNameInputTableViewCell::textFieldDidEndEditing(plat::ui::TextField& field) {
    KIT_ASSERT_MAIN_THREAD();
    // Runs a copy, so the callback may replace nameChangedBlock while it is running. A name of
    // nothing but spaces is passed on as an empty string.
    if (auto block = nameChangedBlock) block(plat::text::trimWhitespaceAndNewlines(field.text()));
}

bool KITPacklistNameInputTableViewCell::textFieldShouldReturn(plat::ui::TextField& field) {
    KIT_ASSERT_MAIN_THREAD();
    // While the field keeps its keyboard across a reload this fails; return is still handled.
    field.resignFirstResponder();
    return true;
}

// --- KITTextViewInputTableViewCell ---

void KITTextViewInputTableViewCell::init() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::init();
    setupViews();
}

std::shared_ptr<plat::ui::FloatingLabelTextView> KITTextViewInputTableViewCell::inputTextView() {
    KIT_ASSERT_MAIN_THREAD();
    // The toolbar and the delegate link are set up once, together with the view, and stay with it
    // when the cell is reused.
    if (inputTextView_) return inputTextView_;
    auto view = plat::ui::make<plat::ui::FloatingLabelTextView>();
    setUpFloatingInput(*view);
    view->setDelegate(selfAs<KITTextViewInputTableViewCell>(*this));
    // The Done item holds the cell weakly: a toolbar kept by the text system must not keep it alive.
    std::weak_ptr<KITTextViewInputTableViewCell> weak = selfAs<KITTextViewInputTableViewCell>(*this);
    auto done =
        plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::done, [weak](plat::ui::BarButtonItem&) {
            // Return types a line break in a text view, so this button is the way to close the
            // keyboard.
            if (auto me = weak.lock()) me->inputTextView()->resignFirstResponder();
        });
    // The flexible space takes up the free width and pushes Done to the far end of the bar.
    view->setInputAccessoryView(KITUtils::makeKeyboardToolbar(
        std::vector<std::shared_ptr<plat::ui::BarButtonItem>>{plat::ui::BarButtonItem::flexibleSpace(), done}));
    inputTextView_ = view;
    return inputTextView_;
}

std::shared_ptr<plat::ui::View> KITTextViewInputTableViewCell::surroundingView() {
    KIT_ASSERT_MAIN_THREAD();
    // This box draws the frame around the text view, in the place of the rounded border that the
    // text fields bring with them.
    if (surroundingView_) return surroundingView_;
    auto box = plat::ui::make<plat::ui::View>();
    box->setTranslatesAutoresizingMaskIntoConstraints(false);
    box->setBackgroundColor(Color::clear());
    box->layer().borderColor = Color::gray().withAlpha(0.4);
    box->layer().borderWidth = 0.5;
    box->layer().cornerRadius = 5;
    surroundingView_ = box;
    return surroundingView_;
}

void KITTextViewInputTableViewCell::setupViews() {
    setSelectionStyle(plat::ui::CellSelectionStyle::none);
    auto content = contentView();
    auto box = surroundingView();
    auto text = inputTextView();
    content->addSubview(box);
    // The text view goes inside the box, not beside it, because its constraints below are measured
    // from the box's edges.
    box->addSubview(text);
    // The box is 100 points high and the row 5 + 100 + 5 = 110. Inside it the text view gets 100 -
    // 2 - 2 = 96 points, a fixed height that does not grow with the text.
    LayoutConstraint::activate(
        {box->heightAnchor().equalToConstant(100), box->topAnchor().equalTo(content->topAnchor(), 5),
         box->leadingAnchor().equalTo(content->leadingAnchor(), 5),
         content->bottomAnchor().equalTo(box->bottomAnchor(), 5),
         content->trailingAnchor().equalTo(box->trailingAnchor(), 5), text->topAnchor().equalTo(box->topAnchor(), 2),
         box->bottomAnchor().equalTo(text->bottomAnchor(), 2), text->leadingAnchor().equalTo(box->leadingAnchor(), 8),
         box->trailingAnchor().equalTo(text->trailingAnchor(), 8)});
}

void KITTextViewInputTableViewCell::setPlaceholder(const std::string& text) {
    KIT_ASSERT_MAIN_THREAD();
    auto view = inputTextView();
    view->setPlaceholder(text, text);
    // Comes after setPlaceholder() so that the text in the secondary colour is what the label ends
    // up with.
    view->placeholderLabel()->setAttributedText(secondaryText(text));
}

void KITTextViewInputTableViewCell::textViewDidBeginEditing(plat::ui::TextView&) {
    KIT_ASSERT_MAIN_THREAD();
    if (textFieldEditStartedBlock) textFieldEditStartedBlock();
}

void KITTextViewInputTableViewCell::textViewDidEndEditing(plat::ui::TextView& view) {
    KIT_ASSERT_MAIN_THREAD();
    // The copy keeps the running callback alive even if it leads to prepareForReuse(), which sets
    // the member to null.
    if (auto block = textFieldEditEndedBlock) block(plat::text::trimWhitespaceAndNewlines(view.text()));
}

bool KITTextViewInputTableViewCell::textViewShouldChangeText(plat::ui::TextView& view, plat::ui::TextRange range,
                                                             const std::string& replacement) {
    KIT_ASSERT_MAIN_THREAD();
    // Called before the view changes, so the callback gets the text as it will be after the edit,
    // with spaces and line breaks at its ends still in place.
    if (auto block = textFieldDidChangeTextBlock) block(KITTextByReplacing(view.text(), range, replacement));
    return true;
}

void KITTextViewInputTableViewCell::prepareForReuse() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::prepareForReuse();
    // Cuts the link to the previous row, as in the text-field cell; this cell changes no keyboard
    // type, so there is none to restore.
    textFieldEditStartedBlock = nullptr;
    textFieldEditEndedBlock = nullptr;
    textFieldDidChangeTextBlock = nullptr;
}

// --- KITDoubleLabelTableViewCell ---

void KITDoubleLabelTableViewCell::init() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::init();
    setupViews();
}

std::shared_ptr<KITNoCursorFloatLabeledTextField> KITDoubleLabelTableViewCell::inputTextField() {
    KIT_ASSERT_MAIN_THREAD();
    if (inputTextField_) return inputTextField_;
    auto field = plat::ui::make<KITNoCursorFloatLabeledTextField>();
    setUpFloatingInput(*field);
    field->setBorderStyle(plat::ui::TextBorderStyle::roundedRect);
    // The accessory button lies over the field's right end, where a clear button would get in its
    // way in left-to-right layouts.
    field->setClearButtonMode(plat::ui::TextFieldViewMode::never);
    // Assistive technology passes over the field, so its text is not announced as an element of
    // its own.
    field->setIsAccessibilityElement(false);
    inputTextField_ = field;
    return inputTextField_;
}

std::shared_ptr<KITIncreasedHitTestButton> KITDoubleLabelTableViewCell::accessoryButton() {
    KIT_ASSERT_MAIN_THREAD();
    if (accessoryButton_) return accessoryButton_;
    auto button = plat::ui::make<KITIncreasedHitTestButton>(plat::ui::ButtonType::system);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The target is the cell itself, and the callback is looked up at each tap; it can therefore
    // be set or replaced after the button exists.
    button->addTarget(selfAs<KITDoubleLabelTableViewCell>(*this),
                      "onAccessoryButtonTapped:", &KITDoubleLabelTableViewCell::onAccessoryButtonTapped,
                      plat::ui::control_event::touchUpInside);
    accessoryButton_ = button;
    return accessoryButton_;
}

void KITDoubleLabelTableViewCell::setupViews() {
    auto content = contentView();
    auto field = inputTextField();
    auto button = accessoryButton();
    content->addSubview(field);
    // Added after the field and so above it, which lets the button receive touches where the two
    // overlap.
    content->addSubview(button);
    // The button ends 10 points from the content's right edge and is 22 wide. With its touch reach
    // of 25 to the left and 10 to the right, it takes touches from that edge to 10 + 22 + 25 = 57
    // points inwards. It is tied to the right edge, not the trailing one, so it stays there in
    // right-to-left languages.
    LayoutConstraint::activate(
        {field->heightAnchor().equalToConstant(52), field->topAnchor().equalTo(content->topAnchor(), 5),
         field->leadingAnchor().equalTo(content->leadingAnchor(), 5),
         content->bottomAnchor().equalTo(field->bottomAnchor(), 5),
         content->trailingAnchor().equalTo(field->trailingAnchor(), 5), button->widthAnchor().equalToConstant(22),
         button->heightAnchor().equalToConstant(22), button->centerYAnchor().equalTo(content->centerYAnchor()),
         content->rightAnchor().equalTo(button->rightAnchor(), 10)});
}

void KITDoubleLabelTableViewCell::setBigLabelText(std::optional<std::string> text) {
    KIT_ASSERT_MAIN_THREAD();
    bigLabelText_ = std::move(text);
    // The field shows nothing for both no text and empty text; only bigLabelText_ keeps the two
    // apart.
    inputTextField()->setText(bigLabelText_.value_or(std::string{}));
}

void KITDoubleLabelTableViewCell::setSmallLabelText(std::optional<std::string> text) {
    KIT_ASSERT_MAIN_THREAD();
    smallLabelText_ = std::move(text);
    applySmallLabelText();
}

void KITDoubleLabelTableViewCell::applySmallLabelText() {
    // No text takes the placeholder away altogether, whereas an empty string still sets one that
    // is empty.
    if (smallLabelText_)
        inputTextField()->setAttributedPlaceholder(secondaryText(*smallLabelText_));
    else
        inputTextField()->setAttributedPlaceholder(std::nullopt);
}

void KITDoubleLabelTableViewCell::onAccessoryButtonTapped(plat::ui::Control&) {
    KIT_ASSERT_MAIN_THREAD();
    // Works on a copy, so a tap handler may replace or clear the callback while it runs.
    if (auto block = accessoryButtonTappedBlock) block();
}

void KITDoubleLabelTableViewCell::onDoneButton() {
    KIT_ASSERT_MAIN_THREAD();
    inputTextField()->resignFirstResponder();
}

// Enters the four cell classes in the shared registry under their class names. The strings must
// match the names used to ask for the cells, so renaming a class means changing both, and the call
// has to come before the first such request.
void KITRegisterTextInputCellClasses() {
    auto& registry = plat::ui::CellRegistry::shared();
    registry.registerClass<KITTextInputTableViewCell>("KITTextInputTableViewCell");
    registry.registerClass<KITPacklistNameInputTableViewCell>("KITPacklistNameInputTableViewCell");
    registry.registerClass<KITTextViewInputTableViewCell>("KITTextViewInputTableViewCell");
    registry.registerClass<KITDoubleLabelTableViewCell>("KITDoubleLabelTableViewCell");
}
