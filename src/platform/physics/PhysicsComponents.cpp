// The physics components as scene files and copies name them.
#include <stdexcept>
#include <string>

#include "platform/assets/SceneFile.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/NamedValues.h"
#include "platform/physics/Collider2D.h"

namespace mg {

// Binds JSON field names to members of the two collider shapes and the rigid body, so one table
// serves both reading and writing. Plain fields go straight to members, the body type passes
// through its name table, and a material name is handed to ApplyMaterial, which sets bounciness
// and friction on the collider. The two material lambdas are shared by both shapes.
void RegisterPhysicsComponents(ComponentRegistry& r) {
  auto material = [](Collider2D& c, const Json& v, BuildContext&) {
    // Null is what saveMaterial writes, so reading a copy back leaves its bounciness and friction
    // alone.
    if (v.is_null()) return;
    if (!v.is_string()) throw FieldError("expected the name of a physics material");
    try {
      c.ApplyMaterial(v.get<std::string>());
    } catch (const std::runtime_error& e) {
      // ApplyMaterial reports a missing or malformed material as a runtime_error; rethrowing it as
      // FieldError gives it the same type as the other bad values here.
      throw FieldError(e.what());
    }
  };
  // A copy keeps the values themselves (a script may have changed them since), not the name.
  auto saveMaterial = [](const Collider2D&, SaveContext&) { return Json(nullptr); };
  r.Register<BoxCollider2D>("BoxCollider2D")
      .Field("size", &BoxCollider2D::size)
      .Field("offset", &Collider2D::offset)
      .Field("isTrigger", &Collider2D::isTrigger)
      .Field("bounciness", &Collider2D::bounciness)
      .Field("friction", &Collider2D::friction)
      .Custom("material", [material](BoxCollider2D& c, const Json& v, BuildContext& ctx) { material(c, v, ctx); },
              [saveMaterial](const BoxCollider2D& c, SaveContext& ctx) { return saveMaterial(c, ctx); });
  r.Register<CircleCollider2D>("CircleCollider2D")
      .Field("radius", &CircleCollider2D::radius)
      .Field("offset", &Collider2D::offset)
      .Field("isTrigger", &Collider2D::isTrigger)
      .Field("bounciness", &Collider2D::bounciness)
      .Field("friction", &Collider2D::friction)
      .Custom("material", [material](CircleCollider2D& c, const Json& v, BuildContext& ctx) { material(c, v, ctx); },
              [saveMaterial](const CircleCollider2D& c, SaveContext& ctx) { return saveMaterial(c, ctx); });
  r.Register<Rigidbody2D>("Rigidbody2D")
      .Property<std::string>(
          "bodyType",
          [](const Rigidbody2D& b) { return std::string(NameOf(b.bodyType, kBodyTypeNames)); },
          [](Rigidbody2D& b, const std::string& s) {
            // An unknown name is refused with the list of accepted ones.
            if (!ParseNamed(s, kBodyTypeNames, b.bodyType)) throw FieldError("expected " + NameList(kBodyTypeNames));
          })
      .Field("gravityScale", &Rigidbody2D::gravityScale)
      .Field("fixedRotation", &Rigidbody2D::fixedRotation)
      .Field("mass", &Rigidbody2D::mass)
      .Field("continuous", &Rigidbody2D::continuous);
}

}  // namespace mg
