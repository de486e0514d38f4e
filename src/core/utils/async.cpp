#include "utils/async.h"

#include "network/api_error.h"
#include "utils/logging.h"

VQ_LOGGER(lcAsync, "Async")

namespace velquarin {

void logDetachedFailure(std::exception_ptr error)
{
    qCWarning(lcAsync).noquote() << "A task without an awaiter failed:" << errorText(error);
}

}  // namespace velquarin
