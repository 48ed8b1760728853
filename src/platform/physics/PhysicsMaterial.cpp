// Shared physics materials: Resources/PhysicsMaterials/NAME.json, {"bounciness": B, "friction": F},
// both optional; anything else in the file is an error that names it.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"
#include "platform/core/NameSuggest.h"
#include "platform/physics/Collider2D.h"

namespace mg {

// Looks up a JSON resource by name and copies its numbers into this collider. The values are
// gathered in locals and assigned only after the whole object has been checked, so a throw leaves
// the collider as it was.
void Collider2D::ApplyMaterial(const std::string& name) {
  Resources& res = engine().resources();
  // Slashes are allowed, so "ice/thin" names a subfolder, but ".." is refused to keep the path
  // below PhysicsMaterials.
  if (name.empty() || name.find("..") != std::string::npos) throw std::runtime_error("bad physics material name '" + name + "'");
  auto text = res.LoadText("PhysicsMaterials/" + name);
  if (!text) {
    std::vector<std::string> known;
    // The known names feed only the spelling hint. 17 is the length of "PhysicsMaterials/".
    for (auto& p : res.List(".json"))
      if (p.rfind("PhysicsMaterials/", 0) == 0) known.push_back(p.substr(17));
    throw std::runtime_error("physics material '" + name + "' not found (no Resources/PhysicsMaterials/" + name + ".json)" +
                             DidYouMean(name, known));
  }
  Json j = SceneFile::Parse(*text, "PhysicsMaterials/" + name + ".json");
  if (!j.is_object()) throw std::runtime_error("physics material '" + name + "' must be an object {\"bounciness\": B, \"friction\": F}");
  // Starting from the current values makes both fields optional: {"friction": 0.2} on a collider
  // with bounciness 0.5 leaves 0.5.
  float b = bounciness, f = friction;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it->is_number()) throw std::runtime_error("physics material '" + name + "': '" + it.key() + "' must be a number");
    if (it.key() == "bounciness")
      b = it->get<float>();
    else if (it.key() == "friction")
      f = it->get<float>();
    else
      throw std::runtime_error("physics material '" + name + "': unknown field '" + it.key() + "'" + DidYouMean(it.key(), {"bounciness", "friction"}));
  }
  bounciness = b, friction = f, material = name;
}

}  // namespace mg
