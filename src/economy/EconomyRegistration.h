#pragma once

namespace mg {

class ComponentRegistry;

// The scene-file component types of economy/, with the fields and operations scenes set.
void RegisterEconomyComponents(ComponentRegistry& r);

}  // namespace mg
