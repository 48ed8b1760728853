/*
 * A text graphic that accounts for the bytes of its text as native memory.
 */
#pragma once
#include <string_view>
#include <utility>
#include <string>

#include "platform/ui/Graphic.h"

namespace mg {

enum class TextAlign { Left, Center, Right };
// Their names in scenes and Lua ("Left" ...); see NamedValues.h.
inline constexpr std::pair<std::string_view, TextAlign> kTextAlignNames[] = {
    {"Left", TextAlign::Left}, {"Center", TextAlign::Center}, {"Right", TextAlign::Right}};

class TextLabel : public Graphic {
 public:
  // Not a raycast target by default, so a label on top of a button does not take the pointer hit.
  TextLabel() { raycastTarget = false, color = {0, 0, 0, 1}, size = {300, 80}; }
  const std::string& text() const { return text_; }
  void SetText(std::string t) {
    // Comes before the assignment: the size is needed before the move, and a throw here leaves the
    // old text in place.
    HoldNative(textCharge_, t.size(), "a text of " + std::to_string(t.size()) + " bytes");
    text_ = std::move(t);
  }
  int fontSize = 40;
  TextAlign align = TextAlign::Center;
  bool bold = false;

 private:
  std::string text_;
  NativeCharge textCharge_;
};

}  // namespace mg
