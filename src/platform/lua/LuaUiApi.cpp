// The Lua face of the UI: graphics, images, text labels and buttons.
#include "platform/lua/LuaEngineApi.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/assets/Sprite.h"
#include "platform/core/NamedValues.h"
#include "platform/lua/LuaClass.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

void RegisterUiApi(LuaState& lua) {
  LuaClass<Graphic>(lua, "Graphic", "engine")
      .Base<Component>()
      .Property("color", &Graphic::color)
      .Property("size", &Graphic::size)
      .Property("raycastTarget", &Graphic::raycastTarget);
  LuaClass<Image>(lua, "Image", "engine").Base<Graphic>().Property("sprite", &Image::sprite).Method("SetNativeSize", &Image::SetNativeSize);
  LuaClass<TextLabel>(lua, "TextLabel", "engine")
      .Base<Graphic>()
      .Property("text", &TextLabel::text, &TextLabel::SetText)
      .Property("fontSize", &TextLabel::fontSize)
      .Property("bold", &TextLabel::bold)
      .Property(
          "align", [](TextLabel& t) { return std::string(NameOf(t.align, kTextAlignNames)); },
          [](TextLabel& t, const std::string& a) {
            if (!ParseNamed(a, kTextAlignNames, t.align)) throw std::runtime_error("unknown alignment '" + a + "' (" + NameList(kTextAlignNames) + ")");
          });
  LuaClass<Button>(lua, "Button", "engine")
      .Base<Component>()
      .Property("interactable", &Button::interactable)
      .Property("listenerCount", &Button::ListenerCount)
      .Method("AddListener", [](Button& b, std::function<void()> fn) { return b.AddListener(std::move(fn)); }, {"fn"})
      .Method("RemoveListener", &Button::RemoveListener, {"id"})
      .Method("RemoveAllListeners", &Button::RemoveAllListeners)
      .Method("Click", &Button::Click);
}

}  // namespace mg
