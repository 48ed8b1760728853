// Placeholder world until the Box2D-backed implementation lands.
#include "platform/physics/Physics2D.h"

#include "platform/assets/ComponentRegistry.h"

namespace mg {

struct Physics2D::Impl {};

Physics2D::Physics2D(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>()) {}
Physics2D::~Physics2D() = default;
void Physics2D::Step(double) {}
std::vector<Collider2D*> Physics2D::OverlapBoxAll(Vec2, Vec2, float, unsigned) { return {}; }
Collider2D* Physics2D::OverlapBox(Vec2, Vec2, float, unsigned) { return nullptr; }

void RegisterPhysicsComponents(ComponentRegistry&) {}

}  // namespace mg
