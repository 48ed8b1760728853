/*
 * Binds scene-file type names to the effect components and field names to their members, so a
 * renamed string here no longer matches existing scenes. Most fields map straight to a member;
 * targetShader needs its own load and save functions because the scene stores a name while the
 * component holds a shared shader.
 */
#include "effects/EffectsRegistration.h"

#include "effects/CircleBase.h"
#include "effects/DOShake.h"
#include "effects/KnifeBase.h"
#include "effects/KnifeMain.h"
#include "effects/MotionEffectScript.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/render/Shaders.h"

namespace mg {

void RegisterEffectsComponents(ComponentRegistry& r) {
  r.Register<DOShake>("DOShake")
      .Field("shakeValue", &DOShake::shakeValue)
      .Field("duration", &DOShake::duration)
      .Field("vibrato", &DOShake::vibrato)
      .Field("randomness", &DOShake::randomness)
      .Field("snapping", &DOShake::snapping)
      .Field("fadeOut", &DOShake::fadeOut)
      .Field("rotateValue", &DOShake::rotateValue);
  r.Register<MotionEffectScript>("MotionEffectScript")
      .Custom(
          "targetShader",
          [](MotionEffectScript& m, const Json& v, BuildContext& ctx) {
            // Null leaves the pointer empty, and MotionEffectScript::OnStart then picks the shader
            // named kShaderName.
            if (v.is_null()) return m.targetShader.reset();
            // The type test comes first, so get runs on strings alone.
            if (!v.is_string() || v.get<std::string>().empty()) throw FieldError("expected a shader name or null");
            m.targetShader = ctx.engine.shaders().Find(v.get<std::string>());
          },
          [](const MotionEffectScript& m, SaveContext&) { return m.targetShader ? Json(m.targetShader->name()) : Json(nullptr); })
      .Field("motionColor", &MotionEffectScript::motionColor)
      .Field("tweenSpeed", &MotionEffectScript::tweenSpeed)
      .Field("maxMotion", &MotionEffectScript::maxMotion);
  // These three register without fields: a scene can place them but sets no values through this
  // table.
  r.Register<CircleBase>("CircleBase");
  r.Register<KnifeBase>("KnifeBase");
  r.Register<KnifeMain>("KnifeMain");
}

}  // namespace mg
