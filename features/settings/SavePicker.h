// The panel that asks where to save a file, replaceable in tests: the counterpart of the folder
// panel of the access centre.
#pragma once

#include <QString>

namespace hl {

class SavePicker {
public:
    struct Request {
        QString proposedName;  // the name field's text
        QString startFolder;   // empty: the panel's own default
    };
    struct Result {
        bool confirmed = false;
        QString path;  // absolute; empty when none was given
    };

    virtual ~SavePicker() = default;
    // Modal: returns when the user has confirmed or cancelled.
    virtual Result pick(const Request& request) = 0;
};

// A modal, non-native QFileDialog that may make folders, with no file types, so the name and
// its extension are the user's. Needs a QApplication.
class DialogSavePicker : public SavePicker {
public:
    Result pick(const Request& request) override;
};

}  // namespace hl
