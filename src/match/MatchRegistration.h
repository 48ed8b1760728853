#pragma once

namespace mg {

class ComponentRegistry;

// The scene-file component types of match/, with the fields and operations scenes set.
void RegisterMatchComponents(ComponentRegistry& r);

}  // namespace mg
