/*
 * Exposes the engine's tweens to Lua. RegisterTweenApi binds the methods a script can call on a
 * running Tween, then fills the "tween" namespace with functions that start or kill tweens through
 * the engine's TweenManager. The bound lambdas are thin: they sort out arguments that come in
 * several shapes, such as a vector or a number, and pass the rest on. Last comes a table of ease
 * names, whose values are the strings SetEase accepts.
 */
#include <stdexcept>

#include "platform/core/Engine.h"
#include "platform/core/NamedValues.h"
#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaEngineApi.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

namespace {

// Turns an ease name into its enum value. An unknown name throws with the list of known ones, and
// since SetEase's argument is evaluated first, the tween is left untouched.
Ease ParseEaseOrThrow(const std::string& name) {
  // Uninitialised on purpose: it is read only after ParseEase has succeeded.
  Ease e;
  if (!ParseEase(name, e)) throw std::runtime_error("unknown ease '" + name + "' (" + NameList(kEaseNames) + ")");
  return e;
}

// Builds the options shared by ShakePosition and ShakeRotation. An argument left empty keeps the
// default that ShakeOptions gives that field.
ShakeOptions Shake(std::optional<std::variant<Vec3, float>> strength, std::optional<int> vibrato, std::optional<float> randomness,
                   std::optional<bool> fadeOut) {
  ShakeOptions o;
  if (strength) {
    // A plain number drives x and y and leaves z at 0: a strength of 5 becomes (5, 5, 0). Pass a
    // Vec3 to set z.
    if (auto* v = std::get_if<Vec3>(&*strength))
      o.strength = *v;
    else
      o.strength = Vec3{std::get<float>(*strength), std::get<float>(*strength), 0};
  }
  // These test whether a value was given, not what it is, so an explicit 0 or false still replaces
  // the default.
  if (vibrato) o.vibrato = *vibrato;
  if (randomness) o.randomness = *randomness;
  if (fadeOut) o.fadeOut = *fadeOut;
  return o;
}

}  // namespace

void RegisterTweenApi(LuaState& lua) {
  Engine& e = lua.engine();
  // The lambdas below capture this reference, so the manager has to outlive any call a script
  // makes to them.
  TweenManager& tm = e.tweens();

  LuaClass<Tween>(lua, "Tween", "tween")
      .Method("SetEase", [](Tween& t, const std::string& name) { t.SetEase(ParseEaseOrThrow(name)); return LuaSelf{}; }, {"ease"})
      .Method("SetLoops", [](Tween& t, int loops) { t.SetLoops(loops); return LuaSelf{}; }, {"loops"})
      .Method("OnComplete", [](Tween& t, std::function<void()> fn) { t.OnComplete(std::move(fn)); return LuaSelf{}; }, {"fn"})
      .Method("Pause", [](Tween& t) { t.Pause(); return LuaSelf{}; })
      .Method("Resume", [](Tween& t) { t.Resume(); return LuaSelf{}; })
      .Method<&Tween::Kill>("Kill")
      .Property<&Tween::IsActive>("isActive")
      .Property<&Tween::IsPaused>("isPaused");

  // Each name list follows the order of its lambda's parameters, so change both together. Kill
  // with a null target never reaches the manager and returns 0.
  LuaNamespace(lua, "tween")
      .Function("Move", [&tm](Transform& t, Vec3 to, float d) { return tm.Move(t, to, d); }, {"transform", "to", "duration"})
      .Function("MoveLocal", [&tm](Transform& t, Vec3 to, float d) { return tm.MoveLocal(t, to, d); }, {"transform", "to", "duration"})
      .Function("MoveX", [&tm](Transform& t, float x, float d) { return tm.MoveX(t, x, d); }, {"transform", "x", "duration"})
      .Function("MoveY", [&tm](Transform& t, float y, float d) { return tm.MoveY(t, y, d); }, {"transform", "y", "duration"})
      .Function("MoveLocalX", [&tm](Transform& t, float x, float d) { return tm.MoveLocalX(t, x, d); }, {"transform", "x", "duration"})
      .Function("MoveLocalY", [&tm](Transform& t, float y, float d) { return tm.MoveLocalY(t, y, d); }, {"transform", "y", "duration"})
      .Function("Rotate", [&tm](Transform& t, Vec3 to, float d) { return tm.Rotate(t, to, d); }, {"transform", "euler", "duration"})
      .Function("RotateLocal", [&tm](Transform& t, Vec3 to, float d) { return tm.RotateLocal(t, to, d); }, {"transform", "euler", "duration"})
      .Function(
          "Scale",
          [&tm](Transform& t, std::variant<Vec3, float> to, float d) {
            // The held type picks the Scale overload: per axis for a Vec3, one factor for a
            // number.
            if (auto* v = std::get_if<Vec3>(&to)) return tm.Scale(t, *v, d);
            return tm.Scale(t, std::get<float>(to), d);
          },
          {"transform", "to", "duration"})
      .Function("ScaleX", [&tm](Transform& t, float x, float d) { return tm.ScaleX(t, x, d); }, {"transform", "x", "duration"})
      .Function("ScaleY", [&tm](Transform& t, float y, float d) { return tm.ScaleY(t, y, d); }, {"transform", "y", "duration"})
      .Function(
          "Fade",
          [&tm](Graphic& g, float alpha, float d) {
            // Fade is called with the concrete type, so the Graphic is tried as each one. The
            // pointer form of the cast gives null on a mismatch, which lets the next type be
            // tried.
            if (auto* img = dynamic_cast<Image*>(&g)) return tm.Fade(*img, alpha, d);
            if (auto* label = dynamic_cast<TextLabel*>(&g)) return tm.Fade(*label, alpha, d);
            // Any other Graphic ends here before a tween is started.
            throw std::runtime_error("only images and text labels fade");
          },
          {"graphic", "alpha", "duration"})
      .Function(
          "Color",
          [&tm](Graphic& g, Color to, float d) {
            if (auto* img = dynamic_cast<Image*>(&g)) return tm.ColorTo(*img, to, d);
            if (auto* label = dynamic_cast<TextLabel*>(&g)) return tm.ColorTo(*label, to, d);
            throw std::runtime_error("only images and text labels change colour");
          },
          {"graphic", "color", "duration"})
      .Function("Counter", [&tm](TextLabel& l, int from, int to, float d) { return tm.Counter(l, from, to, d); }, {"label", "from", "to", "duration"})
      .Function(
          "Value",
          [&tm](float from, float to, float d, std::function<void(float)> fn, Object* target) { return tm.Value(from, to, d, std::move(fn), target); },
          {"from", "to", "duration", "fn", "target"})
      .Function(
          "ShakePosition",
          [&tm](Transform& t, float d, std::optional<std::variant<Vec3, float>> s, std::optional<int> v, std::optional<float> r, std::optional<bool> f) {
            return tm.ShakePosition(t, d, Shake(s, v, r, f));
          },
          {"transform", "duration", "strength", "vibrato", "randomness", "fadeOut"})
      .Function(
          "ShakeRotation",
          [&tm](Transform& t, float d, std::optional<std::variant<Vec3, float>> s, std::optional<int> v, std::optional<float> r, std::optional<bool> f) {
            return tm.ShakeRotation(t, d, Shake(s, v, r, f));
          },
          {"transform", "duration", "strength", "vibrato", "randomness", "fadeOut"})
      .Function("Kill", [&tm](Object* target) { return target ? tm.Kill(target) : 0; }, {"target"})
      .Function("KillAll", [&tm] { tm.KillAll(); });

  lua_State* L = lua.L();
  LuaStackGuard guard(L, "the tween eases");
  lua.PushNamespace("tween");
  lua_newtable(L);
  // Key and value are the same text, so a script can pass a field of tween.Ease straight to
  // SetEase. The value is pushed with its length, while lua_setfield needs a terminated key, hence
  // the temporary std::string.
  for (auto& entry : kEaseNames) {
    std::string_view name = entry.first;
    lua_pushlstring(L, name.data(), name.size());
    lua_setfield(L, -2, std::string(name).c_str());
  }
  // Pops the finished table into "tween", which sits just below it; the pop that follows then
  // drops "tween" and leaves the stack as it was.
  lua_setfield(L, -2, "Ease");
  lua_pop(L, 1);
}

}  // namespace mg
