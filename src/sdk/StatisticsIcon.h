#pragma once
#include "platform/core/Component.h"
#include "platform/core/Routine.h"
#include "platform/ui/Image.h"

namespace mg {

// An icon shown only when the host's statistics SDK holds a token; it never takes taps.
class StatisticsIcon : public Component {
 public:
  Ref<Image> Icon;

 protected:
  void OnStart() override;

 private:
  Routine Check();
};

}  // namespace mg
