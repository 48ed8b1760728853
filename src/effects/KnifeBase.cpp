/*
 * Sets coll on a case-sensitive substring match: "knife2" counts, "Knife" does not.
 */
#include "effects/KnifeBase.h"

#include "platform/core/Entity.h"
#include "platform/physics/Collider2D.h"

namespace mg {

void KnifeBase::OnTriggerBegin2D(Collider2D& other) {
  if (other.entity().name().find("knife") != std::string::npos) coll = true;
}

}  // namespace mg
