/*
 * Sets Qt's message pattern; messages of the default category get no brackets.
 */
#include "utils/logging.h"

namespace velquarin {
void installLogFormat()
{
    qSetMessagePattern(QStringLiteral(
        "%{if-category}[%{category}] %{endif}%{message}"));
}
}  // namespace velquarin
