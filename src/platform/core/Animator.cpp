/*
 * Keeps the current state's name and the game time it began, from which the time in state is
 * derived. Playing the same state again restarts that time, while re-enabling keeps a state
 * already chosen.
 */
#include "platform/core/Animator.h"

#include <algorithm>

#include "platform/core/Engine.h"

namespace mg {

void Animator::Play(const std::string& state) {
  // An empty list turns the check off, so any name is accepted.
  if (!states.empty() && std::find(states.begin(), states.end(), state) == states.end()) {
    engine().log().Warning("Animator on '" + name() + "': no state '" + state + "'");
    return;
  }
  current_ = state;
  startedAt_ = engine().time().time;
}

double Animator::stateTime() const { return engine().time().time - startedAt_; }

void Animator::OnEnable() {
  if (current_.empty() && !defaultState.empty()) Play(defaultState);
}

}  // namespace mg
