/*
 * Translates printer models to and from their stored names and supplies the column layout used for
 * each. Unknown input falls back to the TM-m30, which is also the only model with the wide layout.
 */
#include "services/printing/printer_model.h"

#include <algorithm>

namespace velquarin {

QString printerModelName(PrinterModel model)
{
    switch (model) {
    case PrinterModel::TmM30:
        return QStringLiteral("tm-m30");
    case PrinterModel::TmM20II:
        return QStringLiteral("tm-m20ii");
    case PrinterModel::TmT88VII:
        return QStringLiteral("tm-t88vii");
    case PrinterModel::GenericEscpos:
        return QStringLiteral("generic-escpos");
    }
    return QStringLiteral("tm-m30");
}

PrinterModel printerModelFromName(const std::optional<QString> &name)
{
    if (!name)
        return PrinterModel::TmM30;
    if (*name == u"tm-m20ii")
        return PrinterModel::TmM20II;
    if (*name == u"tm-t88vii")
        return PrinterModel::TmT88VII;
    if (*name == u"generic-escpos")
        return PrinterModel::GenericEscpos;
    return PrinterModel::TmM30;
}

int PrinterProfile::nameWidth() const
{
    // Wide gives 48 - 16 - 6 = 26 characters and narrow 42 - 14 - 6 = 22; the floor of 8 matters
    // only for much smaller profiles.
    return std::max(8, charsPerLine - 2 * priceColumnWidth - 6);
}

int PrinterProfile::charsAt() const
{
    const int half = charsPerLine / 2;
    // 48 columns give 23 and 42 give 20. A half of 1 or 0 is not reduced further.
    return half > 1 ? half - 1 : half;
}

const PrinterProfile &PrinterProfile::wide()
{
    static const PrinterProfile profile{48, 5, 8};
    return profile;
}

const PrinterProfile &PrinterProfile::narrow()
{
    static const PrinterProfile profile{42, 3, 7};
    return profile;
}

const PrinterProfile &PrinterProfile::fromModel(PrinterModel model)
{
    return model == PrinterModel::TmM30 ? wide() : narrow();
}

}  // namespace velquarin
