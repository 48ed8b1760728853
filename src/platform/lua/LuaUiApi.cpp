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

// Image and TextLabel name Graphic as their base, so color, size and raycastTarget are declared
// once, on Graphic; Button stands directly on Component.
void RegisterUiApi(LuaState& lua) {
  LuaClass<Graphic>(lua, "Graphic", "engine")
      .Base<Component>()
      .Property<&Graphic::color>("color")
      .Property<&Graphic::size>("size")
      .Property<&Graphic::raycastTarget>("raycastTarget");
  LuaClass<Image>(lua, "Image", "engine").Base<Graphic>().Property<&Image::sprite>("sprite").Method<&Image::SetNativeSize>("SetNativeSize");
  // Reading `text` takes the field, while writing goes through SetText.
  LuaClass<TextLabel>(lua, "TextLabel", "engine")
      .Base<Graphic>()
      .Property<&TextLabel::text, &TextLabel::SetText>("text")
      .Property<&TextLabel::fontSize>("fontSize")
      .Property<&TextLabel::bold>("bold")
      .Property(
          "align", [](TextLabel& t) { return std::string(NameOf(t.align, kTextAlignNames)); },
          [](TextLabel& t, const std::string& a) {
            // Lua sees the alignment as a name, not a number. An unknown name throws, and the
            // message lists the accepted ones.
            if (!ParseNamed(a, kTextAlignNames, t.align)) throw std::runtime_error("unknown alignment '" + a + "' (" + NameList(kTextAlignNames) + ")");
          });
  // AddListener passes the result of Button::AddListener back to Lua. Its `fn` arrives through the
  // std::function converter, so nil is refused and errors raised inside the callback are logged
  // rather than thrown into Click.
  LuaClass<Button>(lua, "Button", "engine")
      .Base<Component>()
      .Property<&Button::interactable>("interactable")
      .Property<&Button::ListenerCount>("listenerCount")
      .Method("AddListener", [](Button& b, std::function<void()> fn) { return b.AddListener(std::move(fn)); }, {"fn"})
      .Method<&Button::RemoveListener>("RemoveListener", {"id"})
      .Method<&Button::RemoveAllListeners>("RemoveAllListeners")
      .Method<&Button::Click>("Click");
}

}  // namespace mg
