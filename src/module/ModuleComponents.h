#pragma once
// The module's two registrations: its components here, its Lua classes in ModuleLua.h.
#include "module/ModuleLua.h"

namespace mg {

class Engine;

// Registers the module's components for scene files and message sending: each feature
// folder's Register<Folder>Components, in order.
void RegisterModuleComponents(Engine& engine);

}  // namespace mg
