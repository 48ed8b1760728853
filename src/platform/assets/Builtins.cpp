/*
 * Connects scene JSON to the built-in components: it converts colours, asset references and button
 * bindings, and registers component fields under the names that scene data uses. The readers throw
 * FieldError when a value has the wrong shape, and the four asset types share ReadAsset, which
 * loads through the engine's resources. A button binding is parsed first, then checked by a fixup
 * once its target is known, and finally run by a click listener through SendMessage. Both the
 * fixup and SendMessage look methods up in the engine's component registry.
 */
#include "platform/core/NameSuggest.h"
#include "platform/core/HexColor.h"
#include <cstdlib>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/NamedValues.h"
#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/assets/Sprite.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Animator.h"
#include "platform/core/Engine.h"
#include "platform/render/Shaders.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

void RegisterPhysicsComponents(ComponentRegistry& r);

// Both length bounds are inclusive, and one element that is not a number rejects the whole array.
// `what` completes the message after "expected ".
std::vector<float> ReadFloats(const Json& v, size_t min, size_t max, const char* what) {
  if (!v.is_array() || v.size() < min || v.size() > max) throw FieldError(std::string("expected ") + what);
  std::vector<float> out;
  for (auto& x : v) {
    if (!x.is_number()) throw FieldError(std::string("expected ") + what);
    out.push_back(x.get<float>());
  }
  return out;
}

void FieldTraits<Color>::Read(Color& out, const Json& v, BuildContext&) {
  if (v.is_string()) {
    if (ParseHexColor(v.get<std::string>(), out)) return;
    throw FieldError("expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
  }
  // Alpha is optional and defaults to opaque: [1, 0.5, 0] becomes (1, 0.5, 0, 1). ReadFloats
  // guarantees at least three values, so only the fourth needs a size test.
  auto f = ReadFloats(v, 3, 4, "a colour [r, g, b, a] with values 0..1");
  out = {f[0], f[1], f[2], f.size() > 3 ? f[3] : 1.f};
}

namespace {
// Accepts three forms: null clears the reference, {"$asset": n} shares the object already held at
// index n of ctx.assets, and a string is loaded by path. Loader exceptions are turned into
// FieldError, so a caller sees one error type for a bad value and for a failed load.
template <class T, class Load>
void ReadAsset(std::shared_ptr<T>& out, const Json& v, BuildContext& ctx, Load load, const char* kind) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  // The unsigned test keeps negative numbers from turning into huge indexes. With two assets,
  // index 2 fails the range test and falls through to the "expected a" error below.
  if (v.is_object() && v.contains("$asset") && v["$asset"].is_number_unsigned() && v["$asset"].get<size_t>() < ctx.assets.size()) {
    // The cast is not checked at run time, so the index must refer to an asset of type T.
    out = std::static_pointer_cast<T>(ctx.assets[v["$asset"].get<size_t>()]);
    return;
  }
  if (!v.is_string()) throw FieldError(std::string("expected a ") + kind + " resource path or null");
  std::string path = v.get<std::string>();
  try {
    out = load(ctx.engine.resources(), path);
  } catch (const std::exception& e) {
    throw FieldError(e.what());
  }
  if (!out) throw FieldError(std::string(kind) + " '" + path + "' not found" + DidYouMean(path, ctx.engine.resources().List(".png")));
}
}  // namespace

void FieldTraits<std::shared_ptr<Sprite>>::Read(std::shared_ptr<Sprite>& out, const Json& v, BuildContext& ctx) {
  ReadAsset(out, v, ctx, [](Resources& r, const std::string& p) { return r.LoadSprite(p); }, "sprite");
}
Json FieldTraits<std::shared_ptr<Sprite>>::Write(const std::shared_ptr<Sprite>& s, SaveContext& ctx) { return ctx.Asset(s); }
void FieldTraits<std::shared_ptr<AudioClip>>::Read(std::shared_ptr<AudioClip>& out, const Json& v, BuildContext& ctx) {
  ReadAsset(out, v, ctx, [](Resources& r, const std::string& p) { return r.LoadClip(p); }, "audio clip");
}
Json FieldTraits<std::shared_ptr<AudioClip>>::Write(const std::shared_ptr<AudioClip>& s, SaveContext& ctx) { return ctx.Asset(s); }
void FieldTraits<std::shared_ptr<Prefab>>::Read(std::shared_ptr<Prefab>& out, const Json& v, BuildContext& ctx) {
  ReadAsset(out, v, ctx, [](Resources& r, const std::string& p) { return r.LoadPrefab(p); }, "prefab");
}
Json FieldTraits<std::shared_ptr<Prefab>>::Write(const std::shared_ptr<Prefab>& s, SaveContext& ctx) { return ctx.Asset(s); }
void FieldTraits<std::shared_ptr<Material>>::Read(std::shared_ptr<Material>& out, const Json& v, BuildContext& ctx) {
  ReadAsset(out, v, ctx, [](Resources& r, const std::string& p) { return r.LoadMaterial(p); }, "material");
}
Json FieldTraits<std::shared_ptr<Material>>::Write(const std::shared_ptr<Material>& s, SaveContext& ctx) { return ctx.Asset(s); }

// Returns how many calls were made. A component without the method is skipped, and 0 means nobody
// took the message. "SetActive" with a boolean goes to the entity alone and counts as 1; with
// another kind of argument it is looked up in the components like the rest.
int SendMessage(Engine& engine, Entity& target, const std::string& method, const Json& arg) {
  if (method == "SetActive" && arg.is_boolean()) {  // the entity's own operation
    target.SetActive(arg.get<bool>());
    return 1;
  }
  int n = 0;
  // A called method may remove components or change the list, so the loop walks a copy made of
  // Refs and asks each one again just before use.
  std::vector<Ref<Component>> comps;
  for (auto& c : target.components()) comps.emplace_back(c.get());
  for (auto& r : comps) {
    Component* c = r.Get();
    if (!c) continue;
    const ComponentType* t = engine.registry().Of(*c);
    if (!t) continue;
    auto it = t->methods.find(method);
    if (it == t->methods.end()) continue;
    it->second(*c, arg);
    ++n;
  }
  return n;
}

namespace {
// A button's "onClick" list in a scene file: [{"target": "Path/To/Object", "method": "Hide"}].
struct ButtonBinding {
  Ref<Entity> target;
  std::string method;
  Json arg;
};
void ReadBindings(Button& b, const Json& v, BuildContext& ctx) {
  if (!v.is_array()) throw FieldError("expected an array of {\"target\", \"method\"}");
  for (auto& item : v) {
    if (!item.is_object() || !item.contains("target") || !item.contains("method") || !item["method"].is_string())
      throw FieldError("expected {\"target\": path, \"method\": name}");
    // The fixup and the click listener share this one object, so a target filled in after
    // ReadBindings returns is seen by both.
    auto binding = std::make_shared<ButtonBinding>();
    binding->method = item["method"].get<std::string>();
    // Without "arg" the method receives null. A "SetActive" binding therefore needs a boolean
    // "arg" to reach the entity's own operation in SendMessage.
    binding->arg = item.contains("arg") ? item["arg"] : Json(nullptr);
    FieldTraits<Ref<Entity>>::Read(binding->target, item["target"], ctx);
    Engine* engine = &ctx.engine;
    // Runs after the target is resolved: a method no component of the target offers would
    // make the button do nothing without a word.
    ctx.fixups.push_back([binding, engine, file = ctx.file, button = Ref<Button>(&b)] {
      Entity* t = binding->target.Get();
      // SetActive is exempt because SendMessage can handle it without a component method, so a
      // warning could be false.
      if (!t || binding->method == "SetActive") return;
      for (auto& c : t->components())
        if (const ComponentType* type = engine->registry().Of(*c); type && type->methods.count(binding->method)) return;
      // The button is held by Ref because it may be gone by the time the fixup runs; the message
      // then shows "?".
      std::string from = button ? button->transform().Path() : std::string("?");
      std::vector<std::string> methods;
      for (auto& c : t->components())
        if (const ComponentType* type = engine->registry().Of(*c))
          for (auto& [m, call] : type->methods) methods.push_back(m);
      engine->log().Warning(file + ": the onClick of '" + from + "' calls '" + binding->method + "', which no component of '" +
                            t->transform().Path() + "' has" + DidYouMean(binding->method, methods));
    });
    // The target is looked up at each click, so a click after it is gone does nothing. The engine
    // is held as a plain pointer and must outlive the listener.
    b.AddListener([binding, engine] {
      if (Entity* t = binding->target.Get()) SendMessage(*engine, *t, binding->method, binding->arg);
    });
  }
}
}  // namespace

void RegisterBuiltinComponents(ComponentRegistry& r) {
  r.Register<Image>("Image")
      .Field("sprite", &Image::sprite)
      .Field("color", &Image::color)
      .Field("size", &Image::size)
      .Field("raycastTarget", &Image::raycastTarget)
      .Field("material", &Image::material);
  // The text goes through SetText instead of a direct field write, and the alignment is stored by
  // name, so scene data does not depend on enum numbers.
  r.Register<TextLabel>("TextLabel")
      .Property<std::string>("text", [](const TextLabel& t) { return t.text(); }, [](TextLabel& t, const std::string& s) { t.SetText(s); })
      .Field("fontSize", &TextLabel::fontSize)
      .Field("color", &TextLabel::color)
      .Field("size", &TextLabel::size)
      .Field("raycastTarget", &TextLabel::raycastTarget)
      .Field("bold", &TextLabel::bold)
      .Property<std::string>(
          "align", [](const TextLabel& t) { return std::string(NameOf(t.align, kTextAlignNames)); },
          [](TextLabel& t, const std::string& s) {
            // An unknown name is an error that lists the accepted ones, not a silent fallback to a
            // default.
            if (!ParseNamed(s, kTextAlignNames, t.align)) throw FieldError("expected " + NameList(kTextAlignNames));
          });
  // Bindings come from scene data only; a copy of a button starts without them.
  r.Register<Button>("Button")
      .Field("interactable", &Button::interactable)
      .Custom("onClick", ReadBindings, [](const Button&, SaveContext&) { return Json::array(); });
  r.Register<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clip)
      .Field("volume", &AudioSource::volume)
      .Field("loop", &AudioSource::loop)
      .Field("playOnEnable", &AudioSource::playOnEnable);
  r.Register<Animator>("Animator").Field("states", &Animator::states).Field("defaultState", &Animator::defaultState);
  RegisterPhysicsComponents(r);
}

}  // namespace mg
