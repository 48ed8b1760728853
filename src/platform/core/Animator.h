#pragma once
#include <string>
#include <vector>

#include "platform/core/Component.h"

namespace mg {

// Plays named states; the state list and the first state come from the scene.
class Animator : public Component {
 public:
  std::vector<std::string> states;
  std::string defaultState;
  // Unknown state names are ignored (and logged), like a missing clip.
  void Play(const std::string& state);
  const std::string& currentState() const { return current_; }
  double stateTime() const;

 protected:
  void OnEnable() override;

 private:
  std::string current_;
  double startedAt_ = 0;
};

}  // namespace mg
