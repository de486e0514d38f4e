/*
 * Logs the warning for repeated keys outside the header's template, under one logging category.
 */
#include "utils/diffing_list_model.h"

#include "utils/logging.h"

namespace velquarin {

VQ_LOGGER(lcListModel, "ListModel")

void DiffingListModelBase::warnDuplicateKey()
{
    qCWarning(lcListModel) << "A list held the same key twice; the later rows were left out";
}

}  // namespace velquarin
