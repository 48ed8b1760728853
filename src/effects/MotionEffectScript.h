#pragma once
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace mg {

class Shader;
class Material;

// Feeds the motion-trail shader: keeps a point lagging behind its moving object and writes the
// trail's direction, length, tint and strength into its renderers' own materials every frame.
class MotionEffectScript : public Component {
 public:
  static constexpr const char* kShaderName = "Custom/MotionEffect";
  static constexpr float kRestDistance = 0.05f;  // closer than this the object is at rest

  std::shared_ptr<Shader> targetShader;  // from the scene; else the shader named kShaderName
  Color motionColor{1, 1, 1, 1};
  float tweenSpeed = 10;  // per second
  float maxMotion = 10;   // trail length of full strength
  std::vector<std::shared_ptr<Material>> matList;
  int moveDir_hash = 0, motionColor_hash = 0, invMaxMotion_hash = 0, alpha_hash = 0;
  Vec3 lastPos;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  // A disabled effect leaves no trail behind; enabled again, it starts from where it is.
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Write(Vec3 dir, float length, float strength);
};

}  // namespace mg
