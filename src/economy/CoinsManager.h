#pragma once
#include "platform/core/Component.h"

namespace mg {

// Kept for scenes that carry it; it has no behaviour.
class CoinsManager : public Component {};

}  // namespace mg
