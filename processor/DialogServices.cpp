/*
 * Keeps the registered services in one process-wide atomic pointer that starts null; a new
 * registration replaces the last.
 */
#include "processor/DialogServices.h"

#include <atomic>

namespace cmn
{
namespace
{
std::atomic<DialogServices*> registeredServices { nullptr };
}

DialogServices* getDialogServices() noexcept
{
    return registeredServices.load();
}

void setDialogServices (DialogServices* services) noexcept
{
    registeredServices.store (services);
}
} // namespace cmn
