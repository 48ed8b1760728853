#pragma once

namespace mg {

class ComponentRegistry;

// The scene-file component types of net/, with the fields and operations scenes set.
void RegisterNetComponents(ComponentRegistry& r);

}  // namespace mg
