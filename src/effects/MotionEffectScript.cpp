/*
 * Turns movement into shader values. OnStart collects the materials that use the target shader,
 * and each update pulls lastPos toward the object and passes the remaining gap to Write as
 * direction, length and strength. Disabling writes zeros, so the materials do not keep the last
 * trail.
 */
#include "effects/MotionEffectScript.h"

#include "platform/core/Engine.h"
#include "platform/render/Shaders.h"
#include "platform/ui/Image.h"

namespace mg {

void MotionEffectScript::OnStart() {
  Shaders& shaders = engine().shaders();
  if (!targetShader) targetShader = shaders.Find(kShaderName);
  moveDir_hash = shaders.PropertyToID("_MoveDir");
  motionColor_hash = shaders.PropertyToID("_MotionTintColor");
  invMaxMotion_hash = shaders.PropertyToID("_InvMaxMotion");
  alpha_hash = shaders.PropertyToID("_alpha");
  // Images are this engine's renderers; each driven one gets its own material instance so the
  // shared material (and every other object using it) stays as it is.
  for (Image* img : entity().GetComponentsInChildren<Image>(true))
    if (img->material && img->material->shader == targetShader) {
      // Called before the push, so matList receives the image's own instance.
      img->materialInstance();
      matList.push_back(img->material);
    }
  lastPos = transform().position();
}

void MotionEffectScript::OnUpdate() {
  Vec3 p = transform().position();
  Vec3 dir{};
  float length = 0, strength = 0;
  if ((p - lastPos).Length() > kRestDistance) {
    // At 0.02 s and speed 10, k is 0.2: a gap of 5 shrinks to 4, which is strength 0.4 with
    // maxMotion 10. The clamp keeps long frames from overshooting.
    float k = Clamp01(float(engine().time().deltaTime) * tweenSpeed);
    lastPos = Vec3::Lerp(lastPos, p, k);
    Vec3 v = lastPos - p;
    length = v.Length();
    // A k of 1 closes the gap fully, and a zero length cannot be divided by.
    if (length > 0) dir = v / length;
    strength = maxMotion > 0 ? Clamp01(length / maxMotion) : (length > 0 ? 1.f : 0.f);
  }
  Write(dir, length, strength);
}

void MotionEffectScript::OnEnable() {
  // Before the start, lastPos is left for OnStart to set.
  if (Started()) lastPos = transform().position();
}

void MotionEffectScript::OnDisable() { Write({}, 0, 0); }

void MotionEffectScript::Write(Vec3 dir, float length, float strength) {
  float inv = maxMotion > 0 ? 1 / maxMotion : 0;
  for (auto& m : matList) {
    m->SetVector(moveDir_hash, dir.x, dir.y, dir.z, length);
    m->SetColor(motionColor_hash, motionColor);
    m->SetFloat(invMaxMotion_hash, inv);
    m->SetFloat(alpha_hash, strength);
  }
}

}  // namespace mg
