#pragma once
#include "platform/share_sheet.h"

#include <QList>
#include <QPair>
#include <QUrl>

namespace velquarin::test {

// Stands in for the programs that open message links (mail, SMS, WhatsApp):
// records each link and answers `opens` (false: no program took it).
class RecordingLinkOpener : public LinkOpener {
public:
    QCoro::Task<bool> open(QUrl url) override
    {
        opened.append(url);
        co_return opens;
    }
    QList<QUrl> opened;
    bool opens = true;
};

// Stands in for the share layer: records each message and its subject.
class RecordingShareSheet : public ShareSheet {
public:
    bool share(const QString &text, const QString &subject) override
    {
        shares.append({text, subject});
        return true;
    }
    QList<QPair<QString, QString>> shares;
};

}  // namespace velquarin::test
