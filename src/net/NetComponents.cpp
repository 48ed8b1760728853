/*
 * Makes NetSvc known to the component registry under "NetSvc".
 */
#include "net/NetRegistration.h"

#include "net/NetSvc.h"
#include "platform/core/ComponentRegistry.h"

namespace mg {

void RegisterNetComponents(ComponentRegistry& r) {
  r.Register<NetSvc>("NetSvc");
}

}  // namespace mg
