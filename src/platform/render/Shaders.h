#pragma once
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Math.h"

namespace mg {

class Shaders;

class Shader {
 public:
  explicit Shader(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Shader values by property id. Copies are independent (an image's own instance).
class Material {
 public:
  struct Value {
    float v[4] = {0, 0, 0, 0};
  };
  std::shared_ptr<Shader> shader;
  std::string name;
  Color color{1, 1, 1, 1};

  void SetFloat(int id, float f) { props_[id] = Value{{f, 0, 0, 0}}; }
  void SetVector(int id, float x, float y, float z, float w) { props_[id] = Value{{x, y, z, w}}; }
  void SetColor(int id, Color c) { props_[id] = Value{{c.r, c.g, c.b, c.a}}; }
  float GetFloat(int id) const { return Get(id).v[0]; }
  Value Get(int id) const {
    auto it = props_.find(id);
    return it == props_.end() ? Value{} : it->second;
  }
  bool Has(int id) const { return props_.count(id) > 0; }

  // `shaders` resolves the shader name, so that materials naming one shader share it.
  static std::shared_ptr<Material> FromJson(const Json& j, const std::string& file, Shaders* shaders = nullptr);

 private:
  std::unordered_map<int, Value> props_;
};

// Shaders by name and the engine-wide property-name ids. The engine's renderer knows how to
// draw "Custom/MotionEffect" (a motion trail behind the sprite, from "_MoveDir",
// "_MotionTintColor", "_InvMaxMotion" and "_alpha"); any other shader draws as the default.
class Shaders {
 public:
  std::shared_ptr<Shader> Find(const std::string& name);
  int PropertyToID(const std::string& name);

 private:
  std::map<std::string, std::shared_ptr<Shader>> shaders_;
  std::unordered_map<std::string, int> ids_;
};

}  // namespace mg
