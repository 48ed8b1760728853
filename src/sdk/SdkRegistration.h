#pragma once

namespace mg {

class ComponentRegistry;

// The scene-file component types of sdk/, with the fields and operations scenes set.
void RegisterSdkComponents(ComponentRegistry& r);

}  // namespace mg
