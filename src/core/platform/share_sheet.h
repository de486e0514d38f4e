#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace velquarin {

// The system share sheet: hands a text (and a subject, for mail) to another
// app the user picks. The Linux desktop has none: the text goes to the
// clipboard, from where the waiter pastes it where it is wanted.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // False when the text could not be handed on.
    virtual bool share(const QString &text, const QString &subject) = 0;
    // True when "handing on" only copies the text: the waiter is told so
    // instead of being told it was shared.
    virtual bool onlyCopies() const { return false; }
};

class ClipboardShareSheet : public ShareSheet {
public:
    bool share(const QString &text, const QString &subject) override;
    bool onlyCopies() const override { return true; }
};

// Opens a link of a message channel (mailto:, sms:, whatsapp:) in the
// program the system has for it.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // False when no program took the link.
    virtual QCoro::Task<bool> open(QUrl url) = 0;
};

// xdg-open, judged by its exit code: a start that succeeds says nothing
// about whether a program took the link (QDesktopServices only reports the
// start). Still running after a few seconds means a program has it.
class XdgLinkOpener : public LinkOpener {
public:
    QCoro::Task<bool> open(QUrl url) override;
};

// What happened to a receipt link, in the words of the toast.
struct ShareOutcome {
    enum Result {
        Done,        // opened, shared or copied as asked
        OpenFailed,  // no program took the link; the text was copied (or shared) instead
        Failed,      // nothing could be handed on
    };
    Result result = Failed;
    QString message;
};

// Opens `link` when there is one; without a link, or when no program takes
// it, the share sheet gets `text`.
QCoro::Task<ShareOutcome> shareReceiptLink(LinkOpener &opener, ShareSheet &sheet, std::optional<QString> link,
                                           QString text, QString subject);

}  // namespace velquarin
