#!/usr/bin/env python3
"""The listing of uncalled accessors on a small tree: what it lists, what counts as a call, and what the
design documents keep."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import unused_accessors  # noqa: E402

HEADER = """#pragma once
namespace plat::ui {
class Gadget : public View {
public:
    int width() const { return width_; }
    void setWidth(int w) { width_ = w; }
    bool isShiny() const { return shiny_; }
    void setShiny(bool on);
    double depth() const;
    virtual int height() const { return 0; }
    int area() const override { return 1; }
    void resize(int w, int h);
    struct Part {
        int partNumber() const { return 0; }
    };
    const std::string& designName() const { return name_; }

private:
    int width_ = 0;
};
}  // namespace plat::ui
"""
SOURCE = """#include "platform/ui/gadget.h"
void Gadget::setShiny(bool on) { shiny_ = on; }
double Gadget::depth() const { return 2; }
"""
USER = """#include "platform/ui/gadget.h"
void draw(Gadget& g) { g.setWidth(3); if (g.isShiny()) g.resize(1, 2); }
"""


def run(files, keep=None):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        args = ["--root", root]
        if keep:
            args += ["--keep-names", os.path.join(root, keep)]
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = unused_accessors.main(args)
        return status, out.getvalue()


class UnusedAccessors(unittest.TestCase):
    def test_lists_uncalled_accessors_only(self):
        status, report = run({"platform/ui/gadget.h": HEADER, "platform/ui/gadget.cpp": SOURCE, "app/user.cpp": USER})
        self.assertEqual(status, 0)
        listed = [line.split()[1] for line in report.splitlines() if line.startswith("platform/")]
        # width() is never called (setWidth is), setShiny only defined, depth() only defined; the nested
        # struct's accessor is its own; the virtual ones and plain operations are no accessors.
        self.assertEqual(sorted(listed), ["Gadget::depth", "Gadget::designName", "Gadget::setShiny",
                                          "Gadget::width", "Part::partNumber"])

    def test_names_of_the_design_documents_are_kept(self):
        status, report = run({"platform/ui/gadget.h": HEADER, "app/user.cpp": USER,
                              "design/screens.md": "The gadget's `designName` is shown.\n"}, keep="design")
        self.assertEqual(status, 0)
        body, _, kept = report.partition("kept (named by the design documents):")
        self.assertNotIn("designName", body)
        self.assertIn("Gadget::designName", kept)


if __name__ == "__main__":
    unittest.main()
