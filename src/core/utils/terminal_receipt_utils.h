#pragma once
#include <QStringList>

#include <optional>

namespace velquarin {

// Cuts the customer's copy out of a card terminal's receipt lines: from the
// "KUNDENBELEG" marker (with the heading line directly above it) to the first
// line saying AKZEPTIERT or ABGELEHNT. Without a marker, every line from the
// first non-blank one. Lines are returned unchanged; never fails.
QStringList filterTerminalReceiptLines(const std::optional<QStringList> &lines);

}  // namespace velquarin
