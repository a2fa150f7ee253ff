// A window's layout pass after a few views asked for layout looks only at their subtrees. It must set
// the frames a pass over the whole tree sets: each case builds the same tree in two windows, lays both
// out, makes the same change in both, then lays one out with partial passes and the other with whole
// ones and compares every frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/runtime/log_stderr.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_engine.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;

namespace {

// Constraints alone are to place this view, so its frame must not be turned into constraints of
// its own.
std::shared_ptr<View> constrained() {
    auto v = make<View>();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    return v;
}

// Passing 0 for the lines lets the text wrap into as many as it needs, which the wrapping case
// below uses.
std::shared_ptr<Label> label(const std::string& text, int lines = 1) {
    auto l = make<Label>();
    l->setTranslatesAutoresizingMaskIntoConstraints(false);
    l->setNumberOfLines(lines);
    l->setText(text);
    return l;
}

std::shared_ptr<StackView> stack(LayoutAxis axis) {
    auto s = make<StackView>();
    s->setTranslatesAutoresizingMaskIntoConstraints(false);
    s->setAxis(axis);
    s->setSpacing(4);
    return s;
}

// A frame-laid container (as a table cell is) whose content is laid out by constraints.
std::shared_ptr<View> cell(View& root, double y) {
    // Unlike the helpers above, this leaves the translation of the frame switched on: the cell
    // stays where its frame puts it, and what is inside follows constraints.
    auto c = make<View>();
    c->setFrame({0, y, 360, 60});
    c->setAutoresizingMask(autoresizing::flexibleWidth);
    root.addSubview(c);
    return c;
}

// A row of two labels in `container`: the second follows the first, both hug their text.
void twoLabels(View& container, const std::string& first, const std::string& second) {
    auto a = label(first), b = label(second);
    container.addSubview(a);
    container.addSubview(b);
    // The last constraint is an upper limit, so the second label may end anywhere up to 16 points
    // before the container's edge. Two cases below change the constant of the cell's first
    // constraint; adding or reordering entries here can change what those cases test.
    LayoutConstraint::activate(
        {a->leadingAnchor().equalTo(container.leadingAnchor(), 16), a->topAnchor().equalTo(container.topAnchor(), 8),
         b->leadingAnchor().equalTo(a->trailingAnchor(), 8), b->centerYAnchor().equalTo(a->centerYAnchor()),
         b->trailingAnchor().lessOrEqual(container.trailingAnchor(), -16)});
}

// The view at `path` (indexes of subviews from the root).
View& at(View& root, std::initializer_list<std::size_t> path) {
    // A wrong path throws from at() instead of reading past the list. The result is borrowed from
    // the tree and is good only as long as the view stays alive.
    View* v = &root;
    for (std::size_t i : path) v = v->subviews().at(i).get();
    return *v;
}

// A path that leads to something other than a label throws std::bad_cast.
Label& labelAt(View& root, std::initializer_list<std::size_t> path) { return dynamic_cast<Label&>(at(root, path)); }

// Every frame of the tree, depth first, with its path.
void frames(const View& v, const std::string& path, std::vector<std::pair<std::string, Rect>>& out) {
    // The root has the empty path, its first subview /0, and that one's second subview /0/1.
    // Parents come before their subviews, so two trees of the same shape give lists in the same
    // order.
    out.emplace_back(path, v.frame());
    for (std::size_t i = 0; i < v.subviews().size(); ++i) frames(*v.subviews()[i], path + "/" + std::to_string(i), out);
}

std::vector<std::pair<std::string, Rect>> framesOf(const View& root) {
    std::vector<std::pair<std::string, Rect>> out;
    frames(root, "", out);
    return out;
}

// Trees are compared as text so that a failure shows the paths and frames that differ. The {} of
// fmt writes enough digits to read a floating-point number back unchanged, so tiny differences
// count as well.
std::string describe(const std::vector<std::pair<std::string, Rect>>& all) {
    std::string s;
    for (auto& [path, r] : all) s += fmt::format("{} {},{} {}x{}\n", path, r.x(), r.y(), r.width(), r.height());
    return s;
}

// Both functions run once for each of the two windows. They must do the same thing both times and
// find their views by path from the root they are given, not by pointers kept from the other tree.
struct PartialCase {
    std::string name;
    std::function<void(View& root)> build;
    std::function<void(View& root)> change;
    // Whether the change moves or resizes a frame (else every frame stays).
    bool moves;
};

class PartialLayout : public ::testing::Test, public uitest::Stage {
protected:
    // The switch is static and shared by the tests. A failed ASSERT leaves a test early, possibly
    // with partial passes forbidden, so it is put back here too.
    ~PartialLayout() override { LayoutPasses::partialAllowed = true; }

    struct Tree {
        std::shared_ptr<Window> window;
        std::shared_ptr<View> root;
    };
    static Tree tree(const PartialCase& c) {
        Tree t{make<Window>(), make<View>()};
        t.window->setFrame({0, 0, 390, 844});
        t.root->setFrame({0, 0, 390, 844});
        // The root keeps filling the window if the window's size changes.
        t.root->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
        t.window->addSubview(t.root);
        c.build(*t.root);
        // The first pass settles the tree, so the pass measured later has nothing but the case's
        // change to deal with.
        LayoutPasses::partialAllowed = true;
        t.window->runLayoutPass();
        return t;
    }
};

TEST_F(PartialLayout, SetsTheFramesOfAWholePass) {
    std::vector<PartialCase> cases{
        {"a label's new text of the same size", [](View& root) { twoLabels(*cell(root, 0), "Socks", "3/10"); },
         [](View& root) {
             // 3/10 and 0/13 consist of the same characters in another order, which is why no
             // frame is expected to move.
             labelAt(root, {0, 1}).setText("0/13");
         },
         false},
        {"a label's longer text moves the label after it",
         [](View& root) {
             twoLabels(*cell(root, 0), "Socks", "3/10");
             twoLabels(*cell(root, 60), "Shirts", "1/2");
         },
         [](View& root) {
             // The path names the first label of the second cell. The label after it is tied to
             // its trailing edge with a gap of 8 and has to move along.
             labelAt(root, {1, 0}).setText("Shirts and a few more shirts");
         },
         true},
        {"labels in two cells change in one pass",
         [](View& root) {
             twoLabels(*cell(root, 0), "Socks", "3/10");
             twoLabels(*cell(root, 60), "Shirts", "1/2");
             twoLabels(*cell(root, 120), "Hat", "0/1");
         },
         [](View& root) {
             // The changes are in the first and the third cell; the one between them has asked for
             // nothing.
             labelAt(root, {0, 1}).setText("4/10");
             labelAt(root, {2, 0}).setText("A hat for the sun");
         },
         true},
        {"a view hidden in a stack",
         [](View& root) {
             auto s = stack(LayoutAxis::vertical);
             root.addSubview(s);
             for (const char* t : {"One", "Two", "Three"}) s->addArrangedSubview(label(t));
             LayoutConstraint::activate(
                 {s->leadingAnchor().equalTo(root.leadingAnchor(), 20), s->topAnchor().equalTo(root.topAnchor(), 40)});
             // This label hangs below the stack from outside it. Hiding a view inside the stack
             // must therefore move something that is not in the stack's subtree.
             auto after = label("After");
             root.addSubview(after);
             LayoutConstraint::activate({after->topAnchor().equalTo(s->bottomAnchor(), 10),
                                         after->leadingAnchor().equalTo(s->leadingAnchor())});
         },
         [](View& root) {
             at(root, {0, 1}).setHidden(true);
         },
         true},
        {"a hidden view in a stack shown again",
         [](View& root) {
             auto s = stack(LayoutAxis::vertical);
             root.addSubview(s);
             for (const char* t : {"One", "Two", "Three"}) s->addArrangedSubview(label(t));
             // Hidden before the first layout, so the change below brings in a view that has not
             // yet taken up room in the stack.
             s->arrangedSubviews()[2]->setHidden(true);
             LayoutConstraint::activate(
                 {s->leadingAnchor().equalTo(root.leadingAnchor(), 20), s->topAnchor().equalTo(root.topAnchor(), 40)});
         },
         [](View& root) {
             at(root, {0, 2}).setHidden(false);
         },
         true},
        {"a subview added with constraints",
         [](View& root) {
             auto box = constrained();
             root.addSubview(box);
             LayoutConstraint::activate({box->leadingAnchor().equalTo(root.leadingAnchor(), 10),
                                         box->topAnchor().equalTo(root.topAnchor(), 10),
                                         box->widthAnchor().equalToConstant(200)});
             auto a = label("Top");
             box->addSubview(a);
             // The box has a fixed width but no fixed height: its bottom follows the label's, 4
             // points below.
             LayoutConstraint::activate({a->topAnchor().equalTo(box->topAnchor(), 4),
                                         a->leadingAnchor().equalTo(box->leadingAnchor(), 4),
                                         box->bottomAnchor().equalTo(a->bottomAnchor(), 4)});
         },
         [](View& root) {
             View& box = at(root, {0});
             View& a = at(root, {0, 0});
             auto b = label("Below the top");
             box.addSubview(b);
             // The box now ends below the new label.
             const auto installed = box.constraints();
             // The loop walks a copy, because deactivating a constraint can alter the box's own
             // list. The old bottom constraint has to go: together with the new one it would ask
             // the box to end below both labels at once.
             for (auto& c : installed)
                 if (c->firstAttribute() == LayoutAttribute::bottom) c->setActive(false);
             LayoutConstraint::activate({b->topAnchor().equalTo(a.bottomAnchor(), 6),
                                         b->leadingAnchor().equalTo(a.leadingAnchor()),
                                         box.bottomAnchor().equalTo(b->bottomAnchor(), 4)});
         },
         true},
        {"a subtree built outside the window added", [](View& root) { twoLabels(*cell(root, 0), "Socks", "3/10"); },
         [](View& root) {
             auto c = make<View>();
             // The labels and their constraints are complete before the container has a window.
             // The pass must pick up the whole subtree, though none of it was there in the pass
             // before.
             c->setFrame({0, 60, 360, 60});
             twoLabels(*c, "Built", "elsewhere");
             root.addSubview(c);
         },
         true},
        {"a subtree taken out, changed and put back (a reused cell)",
         [](View& root) {
             twoLabels(*cell(root, 0), "Socks", "3/10");
             twoLabels(*cell(root, 60), "Shirts", "1/2");
         },
         [](View& root) {
             // This copy of the pointer keeps the cell alive while it is out of the tree. It was
             // the last subview and is added back as the last, so its path does not change.
             auto c = root.subviews()[1];
             c->removeFromSuperview();
             dynamic_cast<Label&>(*c->subviews()[0]).setText("Trousers for the rain");
             root.addSubview(c);
         },
         true},
        {"a subview removed with its constraints",
         [](View& root) {
             auto a = label("First"), b = label("Second"), c = label("Third");
             for (auto& v : {a, b, c}) root.addSubview(v);
             LayoutConstraint::activate(
                 {a->leadingAnchor().equalTo(root.leadingAnchor(), 10), a->topAnchor().equalTo(root.topAnchor(), 10),
                  b->leadingAnchor().equalTo(a->leadingAnchor()), b->topAnchor().equalTo(a->bottomAnchor(), 5),
                  c->leadingAnchor().equalTo(a->leadingAnchor()), c->topAnchor().equalTo(b->bottomAnchor(), 5)});
             // Where the third goes once the second is gone.
             auto fallback = c->topAnchor().equalTo(a->bottomAnchor(), 30);
             // While the second label exists, the stronger constraint puts the third one 5 points
             // below it and this one gives way. Once the second is removed along with its
             // constraints, this one alone decides the height at which the third stands: 30 below
             // the first.
             fallback->setPriority(250);
             fallback->setActive(true);
         },
         [](View& root) { at(root, {1}).removeFromSuperview(); }, true},
        {"a label in a stack inside a stack grows both stacks",
         [](View& root) {
             auto outer = stack(LayoutAxis::vertical);
             root.addSubview(outer);
             auto inner = stack(LayoutAxis::horizontal);
             inner->addArrangedSubview(label("Left"));
             inner->addArrangedSubview(label("Right"));
             outer->addArrangedSubview(inner);
             outer->addArrangedSubview(label("Under"));
             LayoutConstraint::activate({outer->leadingAnchor().equalTo(root.leadingAnchor(), 12),
                                         outer->topAnchor().equalTo(root.topAnchor(), 100)});
             // Tied to the outer stack's trailing edge, this label shows whether growth deep
             // inside reaches the outside: a longer text widens the inner stack, that widens the
             // outer one, and the label moves right.
             auto after = label("Beside");
             root.addSubview(after);
             LayoutConstraint::activate({after->leadingAnchor().equalTo(outer->trailingAnchor(), 8),
                                         after->topAnchor().equalTo(outer->topAnchor())});
         },
         [](View& root) {
             labelAt(root, {0, 0, 1}).setText("Right, and much further right");
         },
         true},
        {"a long label wraps anew in a cell while another cell's long label stays",
         [](View& root) {
             // The text has 360 - 16 - 16 = 328 points of width in each cell. The partial pass
             // must wrap the changed label to that width again and leave the frame of the other
             // cell's label as a whole pass would set it.
             for (double y : {0.0, 200.0}) {
                 auto c = cell(root, y);
                 auto l = label("A note that is long enough to need a second line here", 0);
                 c->addSubview(l);
                 LayoutConstraint::activate({l->leadingAnchor().equalTo(c->leadingAnchor(), 16),
                                             l->trailingAnchor().equalTo(c->trailingAnchor(), -16),
                                             l->topAnchor().equalTo(c->topAnchor(), 8)});
             }
         },
         [](View& root) {
             labelAt(root, {0, 0})
                 .setText(
                     "A note that is now a good deal longer, long enough to need three lines or more in this cell");
         },
         true},
        {"a constant and a label change in one pass",
         [](View& root) {
             twoLabels(*cell(root, 0), "Socks", "3/10");
             twoLabels(*cell(root, 60), "Shirts", "1/2");
         },
         [](View& root) {
             // Here a changed constant and a label's request for layout meet in a single pass, and
             // neither may hide the other.
             at(root, {0}).constraints().front()->setConstant(40);
             labelAt(root, {1, 1}).setText("2/2");
         },
         true},
        {"a constant changed in a pass of its own, then a label",
         [](View& root) {
             twoLabels(*cell(root, 0), "Socks", "3/10");
             twoLabels(*cell(root, 60), "Shirts", "1/2");
         },
         [](View& root) {
             at(root, {0}).constraints().front()->setConstant(40);
             root.window()->runLayoutPass();  // constants alone: changed in place
             // The pass above has already used up the new constant. This one must keep its effect
             // in the first cell while it looks at the second. The counters are read after the
             // change, so the earlier pass does not count towards the expectations.
             labelAt(root, {1, 1}).setText("2/2");
         },
         true},
        {"a hugging priority changes without asking for layout",
         [](View& root) {
             auto c = cell(root, 0);
             auto a = label("Name"), b = label("Count");
             c->addSubview(a);
             c->addSubview(b);
             LayoutConstraint::activate({a->leadingAnchor().equalTo(c->leadingAnchor(), 16),
                                         b->leadingAnchor().equalTo(a->trailingAnchor(), 8),
                                         b->trailingAnchor().equalTo(c->trailingAnchor(), -16),
                                         a->topAnchor().equalTo(c->topAnchor()),
                                         b->topAnchor().equalTo(c->topAnchor())});
             // The labels together must fill 360 - 16 - 8 - 16 = 320 points, so one has to
             // stretch, and that is the one that hugs its text less: Name, with 200 against 300.
             // The change to 400 hands the spare width to Count.
             a->setContentHuggingPriority(200, LayoutAxis::horizontal);
             b->setContentHuggingPriority(300, LayoutAxis::horizontal);
         },
         [](View& root) {
             at(root, {0, 0}).setContentHuggingPriority(400, LayoutAxis::horizontal);
             // The layout is asked for by hand, since the new priority does not do it. Without
             // this line the pass would have no request to start from.
             at(root, {0, 0}).setNeedsLayout();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two separate trees, since laying out a single one twice would let the first pass hide
        // mistakes of the second.
        Tree partial = tree(c), whole = tree(c);
        const auto before = framesOf(*partial.root);
        // If the trees differed before the change, the comparison after it would say nothing about
        // the partial pass.
        ASSERT_EQ(describe(before), describe(framesOf(*whole.root)));

        c.change(*partial.root);
        c.change(*whole.root);
        // The counters are running totals of the process, so they are compared with these values
        // and not with fixed numbers.
        const auto partials = LayoutPasses::partial, fulls = LayoutPasses::full;
        LayoutPasses::partialAllowed = true;
        partial.window->runLayoutPass();
        // Shows that a partial pass really ran and no whole one took its place; otherwise two
        // whole passes would be compared and the case would pass without testing anything.
        EXPECT_GT(LayoutPasses::partial, partials);
        EXPECT_EQ(LayoutPasses::full, fulls);
        LayoutPasses::partialAllowed = false;
        whole.window->runLayoutPass();
        LayoutPasses::partialAllowed = true;
        EXPECT_GT(LayoutPasses::full, fulls);

        const auto after = framesOf(*partial.root);
        EXPECT_EQ(describe(after), describe(framesOf(*whole.root)));
        // Holds the case to its own claim. A change that was meant to move something but had no
        // effect would make both windows agree for the wrong reason.
        EXPECT_EQ(describe(after) != describe(before), c.moves);
    }
}

}  // namespace

namespace {

// Fills itself with a constrained label once it is wide enough, as a table makes its rows when it gets
// its size: the pass that resizes it makes the label, the next round of the same pass lays it out.
class Filler : public View {
public:
    // The base class takes the frame first. The second condition keeps it to one label, since
    // later rounds may set the frame again: at width 100 nothing is made, at 200 the first call
    // adds the label and the following ones return early.
    void setFrame(const Rect& frame) override {
        View::setFrame(frame);
        if (frame.width() < 150 || !subviews().empty()) return;
        auto l = label("Made in the pass");
        addSubview(l);
        LayoutConstraint::activate(
            {l->leadingAnchor().equalTo(leadingAnchor(), 10), l->topAnchor().equalTo(topAnchor(), 5)});
    }
};

// Runs the same steps with partial passes allowed and forbidden, because the label must be laid
// out in both kinds of pass.
TEST_F(PartialLayout, SubviewsMadeWhileThePassSetsFramesAreLaidOutInThatPass) {
    for (bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "partial passes" : "whole passes");
        auto window = make<Window>();
        window->setFrame({0, 0, 390, 844});
        auto filler = make<Filler>();
        filler->setTranslatesAutoresizingMaskIntoConstraints(false);
        window->addSubview(filler);
        // Kept in a variable of its own so that the constant can be changed later; 100 is below
        // the 150 at which the filler adds its label.
        auto width = filler->widthAnchor().equalToConstant(100);
        LayoutConstraint::activate({filler->leadingAnchor().equalTo(window->leadingAnchor(), 20),
                                    filler->topAnchor().equalTo(window->topAnchor(), 40), width,
                                    filler->heightAnchor().equalToConstant(50)});
        LayoutPasses::partialAllowed = partial;
        window->runLayoutPass();
        ASSERT_TRUE(filler->subviews().empty());

        width->setConstant(200);  // a constant alone: the pass changes it in place
        window->runLayoutPass();
        ASSERT_EQ(filler->subviews().size(), 1u);
        const Rect made = filler->subviews().front()->frame();
        // The origin is exactly the two constants of the label's constraints, 10 and 5. A label
        // left for a later pass would not have got there yet.
        EXPECT_EQ(made.origin, (Point{10, 5}));
        EXPECT_GT(made.width(), 0);
        LayoutPasses::partialAllowed = true;
    }
}

}  // namespace

namespace {

// A field with a label under it, and a label elsewhere in a cell of its own.
struct FieldScreen {
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<Label> below, elsewhere;
};

// Builds the whole screen with the given border and lays it out once. The test calls it twice with
// different borders and nothing else changed, so one result can serve as the reference for the
// other.
FieldScreen fieldScreen(TextBorderStyle border) {
    FieldScreen s{make<Window>(), make<TextField>(), label("Below the field"), label("Elsewhere")};
    s.window->setFrame({0, 0, 390, 844});
    s.field->setTranslatesAutoresizingMaskIntoConstraints(false);
    s.field->setPlaceholder("Name");
    s.field->setBorderStyle(border);
    s.window->addSubview(s.field);
    s.window->addSubview(s.below);
    // A cell of its own, at y 400, puts this label in a different subtree from the field, so its
    // request for layout does not point at the field.
    cell(*s.window, 400)->addSubview(s.elsewhere);
    LayoutConstraint::activate({s.field->leadingAnchor().equalTo(s.window->leadingAnchor(), 20),
                                s.field->topAnchor().equalTo(s.window->topAnchor(), 40),
                                s.below->leadingAnchor().equalTo(s.field->leadingAnchor()),
                                s.below->topAnchor().equalTo(s.field->bottomAnchor(), 8),
                                s.elsewhere->leadingAnchor().equalTo(s.elsewhere->superview()->leadingAnchor(), 16),
                                s.elsewhere->topAnchor().equalTo(s.elsewhere->superview()->topAnchor(), 8)});
    s.window->runLayoutPass();
    return s;
}

// A field's new border changes its size; a label elsewhere asks for layout in the same turn, so the pass
// is a partial one. The field and the label under it get the frames of a window laid out afresh.
TEST_F(PartialLayout, AFieldsNewBorderResizesItInAPartialPass) {
    // The reference has the rounded border from the start; the other window gets it after its
    // first layout and must arrive at the same frames.
    auto fresh = fieldScreen(TextBorderStyle::roundedRect);
    auto s = fieldScreen(TextBorderStyle::none);
    ASSERT_NE(s.field->frame().size, fresh.field->frame().size) << "the border changes the field's size";

    s.field->setBorderStyle(TextBorderStyle::roundedRect);
    // Gives the pass a view that asked for layout away from the field. The field must be resized
    // all the same.
    s.elsewhere->setText("Elsewhere, and longer");
    const auto partials = LayoutPasses::partial;
    s.window->runLayoutPass();
    EXPECT_GT(LayoutPasses::partial, partials);
    EXPECT_EQ(s.field->frame(), fresh.field->frame());
    EXPECT_EQ(s.below->frame().y(), s.field->frame().maxY() + 8) << "the label under the field does not overlap it";
}

// Its size follows a switch, but turning the switch asks for no layout: a setter that forgot to.
class Forgetful : public View {
public:
    // Changes what intrinsicContentSize answers, from 100 to 200 wide, and tells nobody. That
    // silence is what the test below needs.
    void setWide(bool wide) { wide_ = wide; }
    Size intrinsicContentSize() const override { return {wide_ ? 200.0 : 100.0, 30}; }

private:
    bool wide_ = false;
};

// In builds with tests the window holds every partial pass to a fresh whole pass: a size changed
// without asking for layout stops the program there.
TEST_F(PartialLayout, AStaleFrameAfterAPartialPassStopsTheProgram) {
    // In this style the test program is started anew for the death test and runs up to the
    // statement, rather than going on from a forked copy. The setup before EXPECT_DEATH is
    // therefore run again in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto window = make<Window>();
    window->setFrame({0, 0, 390, 844});
    auto forgetful = make<Forgetful>();
    forgetful->setTranslatesAutoresizingMaskIntoConstraints(false);
    window->addSubview(forgetful);
    auto other = label("Elsewhere");
    cell(*window, 400)->addSubview(other);
    LayoutConstraint::activate({forgetful->leadingAnchor().equalTo(window->leadingAnchor(), 20),
                                forgetful->topAnchor().equalTo(window->topAnchor(), 40),
                                other->leadingAnchor().equalTo(other->superview()->leadingAnchor(), 16)});
    window->runLayoutPass();
    ASSERT_EQ(forgetful->frame().width(), 100);

    // A request from another subtree starts the pass. The forgetful view's size has not changed
    // yet, so the frames agree and the program goes on.
    other->setText("Elsewhere, and longer");
    window->runLayoutPass();  // nothing stale: the check holds
    // The block runs in a child process. Its output on the error stream is searched for the
    // message, which is why logging to that stream is set up inside. The changes made there do not
    // reach this process: here the forgetful view is still narrow afterwards.
    EXPECT_DEATH(
        {
            plat::rt::setupErrorStreamLogging(plat::rt::LogLevel::debug);
            forgetful->setWide(true);
            other->setText("Elsewhere again");
            window->runLayoutPass();
        },
        "a partial layout pass sets the frames of a whole pass");
    // Asked for, the same change is laid out.
    forgetful->setWide(true);
    // This is the call that setWide leaves out. With it the pass learns of the new size, and the
    // width goes from 100 to 200 without stopping the program.
    forgetful->invalidateIntrinsicContentSize();
    window->runLayoutPass();
    EXPECT_EQ(forgetful->frame().width(), 200);
}

}  // namespace
