#pragma once
// The document picker: a sheet of the user's files of some content types. The host picks the files
// (as a user would) or cancels. In import mode the delegate gets copies in the app's temporary folder;
// in open mode the files where they are. The picker goes away by itself either way.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/url.h"
#include "platform/ui/view_controller.h"

namespace plat::ui {

class DocumentPickerController;
class Host;

// A kind of file, told by its name's extension.
struct ContentType {
    std::string identifier;
    // Lower case, without the dot; empty: every file.
    std::vector<std::string> extensions;

    static ContentType image();  // PNG, JPEG, HEIC, GIF, TIFF, BMP
    static ContentType png();
    static ContentType jpeg();
    static ContentType data();     // every file
    static ContentType content();  // every file
    // A type of the app's own, told by one extension (identifier "<ext> file").
    static ContentType forExtension(const std::string& extension);
    bool matches(const std::string& path) const;
    friend bool operator==(const ContentType&, const ContentType&) = default;
};

enum class DocumentPickerMode { import, open };

// Every member is optional.
class DocumentPickerDelegate {
public:
    virtual ~DocumentPickerDelegate() = default;
    virtual void documentPickerDidPick(DocumentPickerController&, const std::vector<Url>& urls) {}
    virtual void documentPickerWasCancelled(DocumentPickerController&) {}
};

class DocumentPickerController : public ViewController {
public:
    DocumentPickerController(std::vector<ContentType> contentTypes, DocumentPickerMode mode);

    const std::vector<ContentType>& contentTypes() const { return types_; }
    DocumentPickerMode mode() const { return mode_; }
    bool allowsMultipleSelection() const { return multiple_; }
    void setAllowsMultipleSelection(bool on) { multiple_ = on; }
    std::shared_ptr<DocumentPickerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<DocumentPickerDelegate>& delegate) { delegate_ = delegate; }
    // Whether the user can choose the file (it has one of the content types).
    bool accepts(const std::string& path) const;

    const char* className() const override { return "DocumentPickerController"; }

private:
    friend class Host;
    // The user's choice of existing files of the content types (only one unless multiple selection is
    // on). False otherwise, and when an import copy cannot be made.
    bool userPick(const std::vector<std::string>& paths);
    bool userCancel();

    std::vector<ContentType> types_;
    DocumentPickerMode mode_;
    bool multiple_ = false;
    std::weak_ptr<DocumentPickerDelegate> delegate_;
};

}  // namespace plat::ui
