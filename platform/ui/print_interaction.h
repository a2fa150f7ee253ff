#pragma once
// The print dialog: one shared controller that the app gives a job (name, output type, duplex) and
// HTML to print, then presents (on a pad from a bar item). The host ends the dialog as a user would:
// printed, cancelled, or failed with an error; the completion then runs once.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plat::ui {

class BarButtonItem;
class Host;
class PrintInteractionController;
class ViewController;

enum class PrintOutputType { general, photo, grayscale, photoGrayscale };
enum class PrintDuplex { none, longEdge, shortEdge };

struct PrintInfo {
    std::string jobName;
    PrintOutputType outputType = PrintOutputType::general;
    PrintDuplex duplex = PrintDuplex::none;
};

// Prints HTML text.
class MarkupTextPrintFormatter {
public:
    explicit MarkupTextPrintFormatter(std::string markupText) : markup_(std::move(markupText)) {}
    const std::string& markupText() const { return markup_; }

private:
    std::string markup_;
};

// Every member is optional.
class PrintInteractionDelegate {
public:
    virtual ~PrintInteractionDelegate() = default;
    virtual std::shared_ptr<ViewController> printInteractionParentViewController(PrintInteractionController&) {
        return nullptr;
    }
    virtual void printInteractionWillPresentPrinterOptions(PrintInteractionController&) {}
    virtual void printInteractionDidPresentPrinterOptions(PrintInteractionController&) {}
    virtual void printInteractionWillDismissPrinterOptions(PrintInteractionController&) {}
    virtual void printInteractionDidDismissPrinterOptions(PrintInteractionController&) {}
    virtual void printInteractionWillStartJob(PrintInteractionController&) {}
    virtual void printInteractionDidFinishJob(PrintInteractionController&) {}
};

class PrintInteractionController {
public:
    // `error` is set only when the job failed.
    using Completion =
        std::function<void(PrintInteractionController&, bool completed, const std::optional<std::string>& error)>;

    static PrintInteractionController& shared();
    // The environment's printingAvailable.
    static bool isPrintingAvailable();

    std::shared_ptr<PrintInteractionDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<PrintInteractionDelegate>& delegate) { delegate_ = delegate; }
    const std::optional<PrintInfo>& printInfo() const { return info_; }
    void setPrintInfo(std::optional<PrintInfo> info) { info_ = std::move(info); }
    const std::shared_ptr<MarkupTextPrintFormatter>& printFormatter() const { return formatter_; }
    void setPrintFormatter(std::shared_ptr<MarkupTextPrintFormatter> f) { formatter_ = std::move(f); }

    // Shows the dialog. False (the completion is not called) when printing is not available or the
    // dialog is already shown.
    bool present(bool animated, Completion completion);
    bool presentFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated, Completion completion);
    // Takes the dialog away as a cancel.
    void dismiss(bool animated);
    bool isPresented() const { return presented_; }
    // The bar item the dialog was shown from, when it was.
    std::shared_ptr<BarButtonItem> anchorItem() const { return anchor_.lock(); }

    // Back to a fresh process (the host does this).
    void reset();

private:
    friend class Host;
    PrintInteractionController() = default;
    bool show(const std::shared_ptr<BarButtonItem>& item, Completion completion);
    // The user's answer: printed (completed), cancelled (neither), or failed (an error).
    bool userFinish(bool completed, const std::optional<std::string>& error);

    std::weak_ptr<PrintInteractionDelegate> delegate_;
    std::optional<PrintInfo> info_;
    std::shared_ptr<MarkupTextPrintFormatter> formatter_;
    bool presented_ = false;
    std::weak_ptr<BarButtonItem> anchor_;
    Completion completion_;
};

}  // namespace plat::ui
