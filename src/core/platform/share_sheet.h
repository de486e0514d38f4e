#pragma once
#include <QString>

namespace velquarin {

// The system share sheet: hands a text (and a subject, for mail) to another
// app the user picks. The Linux desktop has none: the text goes to the
// clipboard, from where the waiter pastes it where it is wanted.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // False when the text could not be handed on.
    virtual bool share(const QString &text, const QString &subject) = 0;
};

class ClipboardShareSheet : public ShareSheet {
public:
    bool share(const QString &text, const QString &subject) override;
};

}  // namespace velquarin
