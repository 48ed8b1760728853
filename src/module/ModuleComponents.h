#pragma once

namespace mg {

class Engine;

// Registers the module's components for scene files and message sending.
void RegisterModuleComponents(Engine& engine);

}  // namespace mg
