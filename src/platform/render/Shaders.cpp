/*
 * Hands out one shared Shader per name and a stable number per property name, and builds a
 * Material from its JSON form.
 */
#include "platform/render/Shaders.h"

#include <stdexcept>

namespace mg {

std::shared_ptr<Shader> Shaders::Find(const std::string& name) {
  auto& s = shaders_[name];
  if (!s) s = std::make_shared<Shader>(name);
  return s;
}

int Shaders::PropertyToID(const std::string& name) {
  // The size is read before the insertion, so new names get 1, 2, 3 and so on; a known name keeps
  // its id.
  auto [it, inserted] = ids_.try_emplace(name, static_cast<int>(ids_.size()) + 1);
  return it->second;
}

std::shared_ptr<Material> Material::FromJson(const Json& j, const std::string& file, Shaders* shaders) {
  if (!j.is_object()) throw std::runtime_error(file + ": a material must be a JSON object");
  auto m = std::make_shared<Material>();
  m->name = file;
  if (j.contains("shader") && j["shader"].is_string()) {
    std::string name = j["shader"].get<std::string>();
    m->shader = shaders ? shaders->Find(name) : std::make_shared<Shader>(name);
  }
  if (j.contains("color")) {
    auto f = ReadFloats(j["color"], 3, 4, "a colour");
    m->color = {f[0], f[1], f[2], f.size() > 3 ? f[3] : 1.f};
  }
  return m;
}

}  // namespace mg
