/*
 * Moves values between the Lua stack and C++, with the converter chosen at compile time from the
 * C++ type. For a parameter, Arg selects LuaRefArg or LuaValue; Check then fills a Holder from a
 * stack slot and Take builds the value from that same Holder and slot, so the slot must not change
 * in between. Numbers, strings, vectors and colors cross by value, while other class types and
 * engine objects cross as LuaBox userdata that is recognized, tested for life and only then cast.
 * Optionals, arrays and variants hand the work to the converters of their element types. Results
 * go out through PushAny, and property writes can use the LuaSetterValue forms, which accept a
 * little more than parameters do.
 */
#pragma once
#include <cmath>
#include <functional>
#include <limits>
#include <lua.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/lua/LuaFunctionRef.h"
#include "platform/lua/LuaTypes.h"

// How C++ values cross into Lua and back. Each LuaValue<T> has:
//   Holder                          trivially destructible scratch filled by Check
//   int Check(L, idx, Holder&)      kOk, or why the value does not fit (never raises, never allocates)
//   T Take(LuaState&, L, idx, Holder&)   the C++ value (after a successful Check)
//   void Push(LuaState&, L, const T&)    pushes exactly one Lua value
//   std::string Expected()          "a number", "a Transform" ... for messages
//   kMayBeAbsent                    the argument may be left out
// Checking everything before converting anything means a Lua error never unwinds past a live
// C++ object of ours.

namespace mg {

class LuaState;

// A bound function returning LuaSelf returns its own self argument (for chaining).
struct LuaSelf {};

namespace lua_detail {

// kOk must stay 0: the array converter treats any nonzero status as a failure and returns it
// unchanged.
enum : int { kOk = 0, kWrongType = 1, kDestroyed = 2, kOutOfRange = 3 };

inline LuaBox* ToBox(lua_State* L, int idx) {
  // Light userdata report a length of 0, so the size check also rules them out.
  auto* b = static_cast<LuaBox*>(lua_touserdata(L, idx));
  // The size is compared before `magic` is read, so a smaller userdata from another library is not
  // read past its end; one of equal size is told apart by its magic.
  if (!b || lua_objlen(L, idx) != sizeof(LuaBox)) return nullptr;
  return b->magic == LuaBox::kMagic ? b : nullptr;
}

// Pointer to T held by the box at idx; null when it is not a box of (or derived from) T.
template <class T>
inline T* CastBox(const LuaBox* b) {
  // `b` must be non-null and alive, because LuaCast may run dynamic_cast on the object. The
  // exact-class case needs no pointer adjustment, since `ptr` was stored as a pointer to `cls`.
  const LuaTypeInfo& t = TypeOf<T>();
  if (b->cls == &t) return static_cast<T*>(b->ptr);
  return static_cast<T*>(LuaCast(*b, t));
}

std::string Article(const std::string& name);  // "a Transform", "an Image"
std::string Describe(lua_State* L, int idx);    // "number", "Image", "destroyed Image", "no value"

// `L` is the running thread (a coroutine of the state, or its main thread).
void PushObject(LuaState& s, lua_State* L, Object* o, const LuaTypeInfo& staticType);
// `life` makes the box read as destroyed once that engine object is gone; `keep` shares ownership
// of the pointee. With both null the box neither owns nor tracks what it points to.
void PushBox(LuaState& s, lua_State* L, void* ptr, const LuaTypeInfo& type, std::shared_ptr<LifeBlock> life, std::shared_ptr<void> keep);
void PushVec2(LuaState& s, lua_State* L, Vec2 v);
void PushVec3(LuaState& s, lua_State* L, Vec3 v);
void PushColor(LuaState& s, lua_State* L, Color c);
bool ReadVec2(lua_State* L, int idx, Vec2& out);
bool ReadVec3(lua_State* L, int idx, Vec3& out);
bool ReadColor(lua_State* L, int idx, Color& out);
lua_State* StateL(LuaState& s);  // the state's main thread

template <class T>
void PushAny(LuaState& s, const T& v);
template <class T>
void PushAny(LuaState& s, lua_State* L, const T& v);

}  // namespace lua_detail

// `Enable` exists so that the partial specializations below can select whole families of types
// with enable_if.
template <class T, class Enable = void>
struct LuaValue;

// Class types without their own conversion cross as boxes holding a copy.
template <class T, class Enable>
struct LuaValue {
  // Engine objects are refused by value at compile time; they cross by pointer, Ref, shared_ptr or
  // reference instead.
  static_assert(std::is_class_v<T> && !std::is_base_of_v<Object, T>, "no Lua conversion for this type");
  // IsBoxed reads this flag. Being true here makes a `T&` parameter bind to the boxed object
  // itself through LuaRefArg.
  static constexpr bool kIsBox = true;
  static constexpr bool kMayBeAbsent = false;
  using Holder = T*;
  static int Check(lua_State* L, int idx, Holder& h) {
    LuaBox* b = lua_detail::ToBox(L, idx);
    if (!b) return lua_detail::kWrongType;
    if (!b->alive()) return lua_detail::kDestroyed;  // checked before any cast
    return (h = lua_detail::CastBox<T>(b)) ? lua_detail::kOk : lua_detail::kWrongType;
  }
  // Copies out of the box, so changes the callee makes to a by-value parameter do not reach the
  // object Lua holds.
  static T Take(LuaState&, lua_State*, int, Holder& h) { return *h; }
  static void Push(LuaState& s, lua_State* L, const T& v) {
    auto copy = std::make_shared<T>(v);
    // Taken before the call below, because argument evaluation order is unspecified and `copy`
    // might already have been moved from. The box then points at the copy and owns it through
    // `keep`.
    T* p = copy.get();
    lua_detail::PushBox(s, L, p, TypeOf<T>(), nullptr, std::move(copy));
  }
  static std::string Expected() { return lua_detail::Article(TypeOf<T>().name); }
};

template <class T>
struct LuaValue<T, std::enable_if_t<std::is_same_v<T, bool>>> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = bool;
  // Lua truthiness is not applied: nil, 0 and strings are refused, not read as true or false.
  static int Check(lua_State* L, int idx, Holder& h) {
    if (lua_type(L, idx) != LUA_TBOOLEAN) return lua_detail::kWrongType;
    h = lua_toboolean(L, idx) != 0;
    return lua_detail::kOk;
  }
  static bool Take(LuaState&, lua_State*, int, Holder& h) { return h; }
  static void Push(LuaState&, lua_State* L, bool v) { lua_pushboolean(L, v); }
  static std::string Expected() { return "a boolean"; }
};

// Integers: Lua numbers are cut toward zero (3.9 -> 3, -2.7 -> -2).
template <class T>
struct LuaValue<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = T;
  static int Check(lua_State* L, int idx, Holder& h) {
    if (lua_type(L, idx) != LUA_TNUMBER) return lua_detail::kWrongType;
    double d = lua_tonumber(L, idx);
    // Open bounds one past each end: everything that truncates into the range (NaN fails).
    constexpr double lo = double(std::numeric_limits<T>::min()) - 1, hi = double(std::numeric_limits<T>::max()) + 1;
    // For uint8_t the bounds are -1 and 256, so 255.9 gives 255 and -0.5 gives 0, while 256 is out
    // of range. The test must precede the cast, since converting a double that does not fit is
    // undefined behavior.
    if (!(d > lo && d < hi)) return lua_detail::kOutOfRange;
    h = static_cast<T>(d);  // truncates toward zero
    return lua_detail::kOk;
  }
  static T Take(LuaState&, lua_State*, int, Holder& h) { return h; }
  static void Push(LuaState&, lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static std::string Expected() { return "a number"; }
};

template <class T>
struct LuaValue<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = double;
  // No range test here, unlike integers: NaN and infinities pass. A float T is narrowed from the
  // double only in Take.
  static int Check(lua_State* L, int idx, Holder& h) {
    if (lua_type(L, idx) != LUA_TNUMBER) return lua_detail::kWrongType;
    h = lua_tonumber(L, idx);
    return lua_detail::kOk;
  }
  static T Take(LuaState&, lua_State*, int, Holder& h) { return static_cast<T>(h); }
  static void Push(LuaState&, lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static std::string Expected() { return "a number"; }
};

template <class T>
struct LuaValue<T, std::enable_if_t<std::is_enum_v<T>>> {
  using U = std::underlying_type_t<T>;
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = U;
  // Tests the range of the underlying type, not membership in the enum: over uint8_t, 200 passes
  // even if no enumerator has that value.
  static int Check(lua_State* L, int idx, Holder& h) { return LuaValue<U>::Check(L, idx, h); }
  static T Take(LuaState&, lua_State*, int, Holder& h) { return static_cast<T>(h); }
  static void Push(LuaState&, lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(static_cast<U>(v))); }
  static std::string Expected() { return "a number"; }
};

// Points into Lua's own string memory, so it is valid only while that string is reachable,
// normally through its stack slot. Holding no std::string keeps the holder trivially destructible.
struct LuaStringHolder {
  const char* p;
  size_t n;
};

template <>
struct LuaValue<std::string> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = LuaStringHolder;
  static int Check(lua_State* L, int idx, Holder& h) {
    // Numbers are refused although lua_tolstring accepts them, because it would convert the stack
    // slot to a string in place, which allocates.
    if (lua_type(L, idx) != LUA_TSTRING) return lua_detail::kWrongType;
    h.p = lua_tolstring(L, idx, &h.n);
    return lua_detail::kOk;
  }
  // Built from pointer and length, so embedded zero bytes survive.
  static std::string Take(LuaState&, lua_State*, int, Holder& h) { return std::string(h.p, h.n); }
  static void Push(LuaState&, lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Expected() { return "a string"; }
};

template <>
struct LuaValue<std::string_view> : LuaValue<std::string> {
  // No copy is made: the view lasts as long as the Lua string stays reachable, so a callee that
  // keeps the text beyond the call must copy it.
  static std::string_view Take(LuaState&, lua_State*, int, Holder& h) { return std::string_view(h.p, h.n); }
  static void Push(LuaState&, lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct LuaValue<const char*> : LuaValue<std::string> {
  // Borrows Lua's memory like the string_view form, but drops the length, so a reader that relies
  // on the terminator stops at the first embedded zero byte.
  static const char* Take(LuaState&, lua_State*, int, Holder& h) { return h.p; }
  // A null pointer goes out as nil, yet nil is not accepted on the way in, because Check is
  // inherited from the string converter.
  static void Push(LuaState&, lua_State* L, const char* v) { v ? lua_pushstring(L, v) : lua_pushnil(L); }
};

template <>
struct LuaValue<std::nullptr_t> {
  static constexpr bool kIsBox = false, kMayBeAbsent = true;
  using Holder = int;
  // Accepts nil or a missing argument and nothing else, which makes it useful as the nil
  // alternative of a variant.
  static int Check(lua_State* L, int idx, Holder&) { return lua_isnoneornil(L, idx) ? lua_detail::kOk : lua_detail::kWrongType; }
  static std::nullptr_t Take(LuaState&, lua_State*, int, Holder&) { return nullptr; }
  static void Push(LuaState&, lua_State* L, std::nullptr_t) { lua_pushnil(L); }
  static std::string Expected() { return "nil"; }
};

template <>
struct LuaValue<Vec2> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = Vec2;
  // ReadVec2 fills the holder during Check, so Take need not touch the stack again. Vec3 and Color
  // work the same way.
  static int Check(lua_State* L, int idx, Holder& h) { return lua_detail::ReadVec2(L, idx, h) ? lua_detail::kOk : lua_detail::kWrongType; }
  static Vec2 Take(LuaState&, lua_State*, int, Holder& h) { return h; }
  static void Push(LuaState& s, lua_State* L, Vec2 v) { lua_detail::PushVec2(s, L, v); }
  static std::string Expected() { return "a Vec2"; }
};

template <>
struct LuaValue<Vec3> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = Vec3;
  static int Check(lua_State* L, int idx, Holder& h) { return lua_detail::ReadVec3(L, idx, h) ? lua_detail::kOk : lua_detail::kWrongType; }
  static Vec3 Take(LuaState&, lua_State*, int, Holder& h) { return h; }
  static void Push(LuaState& s, lua_State* L, Vec3 v) { lua_detail::PushVec3(s, L, v); }
  static std::string Expected() { return "a Vec3"; }
};

template <>
struct LuaValue<Color> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = Color;
  static int Check(lua_State* L, int idx, Holder& h) { return lua_detail::ReadColor(L, idx, h) ? lua_detail::kOk : lua_detail::kWrongType; }
  static Color Take(LuaState&, lua_State*, int, Holder& h) { return h; }
  static void Push(LuaState& s, lua_State* L, Color v) { lua_detail::PushColor(s, L, v); }
  static std::string Expected() { return "a Color"; }
};

// Has traits but no Holder, Check, Take or Push, so a LuaSelf result must be handled before it
// reaches PushAny, which would not compile for it.
template <>
struct LuaValue<LuaSelf> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
};

// Engine objects by pointer: nil and destroyed objects read as null.
template <class T>
struct LuaValue<T*, std::enable_if_t<std::is_class_v<T>>> {
  using U = std::remove_cv_t<T>;
  static constexpr bool kIsBox = false, kMayBeAbsent = true;
  using Holder = U*;
  // A destroyed object passes as null even when its class is unrelated to T, because the class is
  // examined only for live boxes.
  static int Check(lua_State* L, int idx, Holder& h) {
    h = nullptr;
    if (lua_isnoneornil(L, idx)) return lua_detail::kOk;
    LuaBox* b = lua_detail::ToBox(L, idx);
    if (!b) return lua_detail::kWrongType;
    if (!b->alive()) return lua_detail::kOk;  // reads as nil, and is never cast
    U* p = lua_detail::CastBox<U>(b);
    if (!p) return lua_detail::kWrongType;
    h = p;
    return lua_detail::kOk;
  }
  static T* Take(LuaState&, lua_State*, int, Holder& h) { return h; }
  static void Push(LuaState& s, lua_State* L, T* p) {
    if (!p) return lua_pushnil(L);
    // Engine objects go through PushObject, which works from the object. Anything else is boxed
    // with no life block and no owner, so alive() stays true and the pointee must outlive Lua's
    // use of the box.
    if constexpr (std::is_base_of_v<Object, U>)
      lua_detail::PushObject(s, L, const_cast<U*>(p), TypeOf<U>());
    else
      lua_detail::PushBox(s, L, const_cast<U*>(p), TypeOf<U>(), nullptr, nullptr);
  }
  static std::string Expected() { return lua_detail::Article(TypeOf<U>().name) + " or nil"; }
};

template <class T>
struct LuaValue<Ref<T>> {
  static constexpr bool kIsBox = false, kMayBeAbsent = true;
  using Holder = T*;
  // Shares the pointer converter's rules, so nil, a missing argument and a destroyed object all
  // give a Ref built from null.
  static int Check(lua_State* L, int idx, Holder& h) { return LuaValue<T*>::Check(L, idx, h); }
  static Ref<T> Take(LuaState&, lua_State*, int, Holder& h) { return Ref<T>(h); }
  static void Push(LuaState& s, lua_State* L, const Ref<T>& r) { LuaValue<T*>::Push(s, L, r.Get()); }
  static std::string Expected() { return LuaValue<T*>::Expected(); }
};

template <class T>
struct LuaValue<std::shared_ptr<T>> {
  using U = std::remove_cv_t<T>;
  static constexpr bool kIsBox = false, kMayBeAbsent = true;
  using Holder = LuaBox*;
  // Keeps the box rather than the cast pointer, since Take also needs the box's `keep`; the cast
  // here is just a test.
  static int Check(lua_State* L, int idx, Holder& h) {
    h = nullptr;
    if (lua_isnoneornil(L, idx)) return lua_detail::kOk;
    LuaBox* b = lua_detail::ToBox(L, idx);
    if (!b) return lua_detail::kWrongType;
    if (!b->alive()) return lua_detail::kOk;  // reads as nil, and is never cast
    if (!lua_detail::CastBox<U>(b)) return lua_detail::kWrongType;
    h = b;
    return lua_detail::kOk;
  }
  static std::shared_ptr<T> Take(LuaState&, lua_State*, int, Holder& h) {
    if (!h) return nullptr;
    // The aliasing constructor shares ownership of `keep` while pointing at the cast object. Where
    // `keep` is empty, as for a borrowed record, the result is non-null but owns nothing, so it
    // must not outlive the object.
    return std::shared_ptr<T>(h->keep, lua_detail::CastBox<U>(h));
  }
  static void Push(LuaState& s, lua_State* L, const std::shared_ptr<T>& p) {
    if (!p) return lua_pushnil(L);
    U* raw = const_cast<U*>(p.get());
    // For an engine object `p` is not handed over, so this call gives the box no share in its
    // ownership. Other records pass `p` on as `keep` and live at least as long as the box.
    if constexpr (std::is_base_of_v<Object, U>)
      lua_detail::PushObject(s, L, raw, TypeOf<U>());
    else
      lua_detail::PushBox(s, L, raw, TypeOf<U>(), nullptr, std::const_pointer_cast<U>(p));
  }
  static std::string Expected() { return lua_detail::Article(TypeOf<U>().name) + " or nil"; }
};

// A reference parameter to a boxed type: must be a live object, never nil.
template <class T>
struct LuaRefArg {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = T*;
  // Unlike the pointer converter, a destroyed object is an error here, because Take dereferences
  // the holder without a test.
  static int Check(lua_State* L, int idx, Holder& h) {
    LuaBox* b = lua_detail::ToBox(L, idx);
    if (!b) return lua_detail::kWrongType;
    if (!b->alive()) return lua_detail::kDestroyed;  // checked before any cast
    return (h = lua_detail::CastBox<T>(b)) ? lua_detail::kOk : lua_detail::kWrongType;
  }
  static T& Take(LuaState&, lua_State*, int, Holder& h) { return *h; }
  // Records returned by reference are borrowed from `owner` (the self object, if any).
  static void Push(LuaState& s, lua_State* L, const T& v, const std::shared_ptr<LifeBlock>* owner = nullptr) {
    // The box refers to `v` itself, not to a copy, so writes from Lua reach the original. With an
    // owner the box reads as destroyed once the owner is gone; without one, a record that is not
    // an engine object must outlive the box.
    if constexpr (std::is_base_of_v<Object, T>)
      lua_detail::PushObject(s, L, const_cast<T*>(&v), TypeOf<T>());
    else
      lua_detail::PushBox(s, L, const_cast<T*>(&v), TypeOf<T>(), owner ? *owner : nullptr, nullptr);
  }
  static std::string Expected() { return lua_detail::Article(TypeOf<T>().name); }
};

template <class T>
struct LuaValue<std::optional<T>> {
  static constexpr bool kIsBox = false, kMayBeAbsent = true;
  struct Holder {
    // `inner` is filled only when `has` is true, so Take must look at `has` first.
    bool has;
    typename LuaValue<T>::Holder inner;
  };
  static int Check(lua_State* L, int idx, Holder& h) {
    // Only nil or a missing argument counts as empty: for optional<bool>, false is a present value
    // and gives optional(false), not nullopt.
    h.has = !lua_isnoneornil(L, idx);
    return h.has ? LuaValue<T>::Check(L, idx, h.inner) : lua_detail::kOk;
  }
  static std::optional<T> Take(LuaState& s, lua_State* L, int idx, Holder& h) {
    if (!h.has) return std::nullopt;
    return LuaValue<T>::Take(s, L, idx, h.inner);
  }
  static void Push(LuaState& s, lua_State* L, const std::optional<T>& v) {
    if (!v) return lua_pushnil(L);
    LuaValue<T>::Push(s, L, *v);
  }
  static std::string Expected() { return LuaValue<T>::Expected() + " or nil"; }
};

// Arrays: a Lua sequence 1..n (null pointers leave holes).
template <class T>
struct LuaValue<std::vector<T>> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = int;
  static int Check(lua_State* L, int idx, Holder&) {
    // Elements are read raw, so metamethods on the table are not consulted. The first failing
    // element's status becomes the status of the whole array, so {1, 1e300} for vector<int>
    // reports kOutOfRange.
    if (lua_type(L, idx) != LUA_TTABLE) return lua_detail::kWrongType;
    int n = int(lua_objlen(L, idx));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, i);
      typename LuaValue<T>::Holder eh{};
      int st = LuaValue<T>::Check(L, -1, eh);
      lua_pop(L, 1);
      if (st) return st;
    }
    return lua_detail::kOk;
  }
  static std::vector<T> Take(LuaState& s, lua_State* L, int idx, Holder&) {
    std::vector<T> out;
    int n = int(lua_objlen(L, idx));
    out.reserve(n);
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, i);
      typename LuaValue<T>::Holder eh{};
      // The element holders from the first pass were thrown away, since storing n of them would
      // need an allocation, so the check is repeated to fill this one.
      LuaValue<T>::Check(L, -1, eh);
      // Passes an absolute index, which stays right if the element's Take pushes values of its
      // own; -1 would not.
      out.push_back(LuaValue<T>::Take(s, L, lua_gettop(L), eh));
      lua_pop(L, 1);
    }
    return out;
  }
  static void Push(LuaState& s, lua_State* L, const std::vector<T>& v) {
    // A null element stores nil in its slot: {a, null, b} fills 1 and 3, after which Lua's length
    // operator may give 1 or 3.
    lua_createtable(L, int(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      LuaValue<T>::Push(s, L, v[i]);
      lua_rawseti(L, -2, int(i + 1));
    }
  }
  static std::string Expected() { return "an array of " + LuaValue<T>::Expected(); }
};

// One of several kinds, tried in order.
template <class... Ts>
struct LuaValue<std::variant<Ts...>> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  struct Holder {
    // Only the index of the matching alternative is kept; its own holder is rebuilt in TakeAt.
    int which;
  };
  static int Check(lua_State* L, int idx, Holder& h) {
    h.which = -1;
    // The fold below stops at the first alternative that fits, so their order matters: with
    // variant<int, double>, 2.5 becomes the int 2, and double is reached only by numbers int
    // cannot hold.
    int status = lua_detail::kWrongType, i = 0;
    (void)((TryOne<Ts>(L, idx, h, i++, status) || ...));
    return h.which >= 0 ? lua_detail::kOk : status;
  }
  static std::variant<Ts...> Take(LuaState& s, lua_State* L, int idx, Holder& h) { return TakeAt<0, Ts...>(s, L, idx, h.which); }
  static void Push(LuaState& s, lua_State* L, const std::variant<Ts...>& v) {
    std::visit([&](const auto& x) { LuaValue<std::decay_t<decltype(x)>>::Push(s, L, x); }, v);
  }
  static std::string Expected() {
    std::string out;
    ((out += (out.empty() ? "" : " or ") + LuaValue<Ts>::Expected()), ...);
    return out;
  }

 private:
  template <class T>
  static bool TryOne(lua_State* L, int idx, Holder& h, int i, int& status) {
    typename LuaValue<T>::Holder eh{};
    int st = LuaValue<T>::Check(L, idx, eh);
    if (st == lua_detail::kOk) return h.which = i, true;
    // A more telling failure outlasts a plain type mismatch: 1e300 against variant<int,
    // std::string> reports kOutOfRange from int, although the string then answers kWrongType.
    if (st != lua_detail::kWrongType) status = st;
    return false;
  }
  template <int I, class T, class... Rest>
  static std::variant<Ts...> TakeAt(LuaState& s, lua_State* L, int idx, int which) {
    // Turns the runtime index into a compile-time one by recursing over the alternatives. The last
    // one is taken without comparing, so each chain ends in a return; `which` must come from a
    // successful Check.
    if (I == which || sizeof...(Rest) == 0) {
      typename LuaValue<T>::Holder eh{};
      LuaValue<T>::Check(L, idx, eh);
      return std::variant<Ts...>(std::in_place_index<I>, LuaValue<T>::Take(s, L, idx, eh));
    }
    if constexpr (sizeof...(Rest) > 0) return TakeAt<I + 1, Rest...>(s, L, idx, which);
    __builtin_unreachable();
  }
};

// A Lua function held from C++. Setters accept nil (an empty reference); parameters do not.
template <>
struct LuaValue<LuaFunctionRef> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = int;
  // Tests the type itself, so a table made callable through __call is refused.
  static int Check(lua_State* L, int idx, Holder&) { return lua_type(L, idx) == LUA_TFUNCTION ? lua_detail::kOk : lua_detail::kWrongType; }
  static LuaFunctionRef Take(LuaState& s, lua_State* L, int idx, Holder&) { return LuaFunctionRef(s, L, idx); }
  static void Push(LuaState& s, lua_State* L, const LuaFunctionRef& f) { f.Push(s, L); }
  static std::string Expected() { return "a function"; }
};

// Callback converters: a Lua function where C++ takes a std::function. Errors inside are logged
// through the state (the engine calls these from its own loops); a failed call returns R{}.
template <class R, class... A>
struct LuaValue<std::function<R(A...)>> {
  static constexpr bool kIsBox = false, kMayBeAbsent = false;
  using Holder = int;
  static int Check(lua_State* L, int idx, Holder& h) { return LuaValue<LuaFunctionRef>::Check(L, idx, h); }
  static std::function<R(A...)> Take(LuaState& s, lua_State* L, int idx, Holder& h) {
    return ToFunction(LuaValue<LuaFunctionRef>::Take(s, L, idx, h));
  }
  static std::function<R(A...)> ToFunction(LuaFunctionRef f) {
    // An empty reference becomes an empty std::function, so C++ code can test the callback for
    // emptiness instead of calling a wrapper around nothing.
    if (!f) return nullptr;
    // The closure owns the reference, which therefore lives as long as the std::function or its
    // copies do.
    return [f = std::move(f)](A... a) -> R {
      if constexpr (std::is_void_v<R>)
        f.TryCall(a...);
      else
        return f.template TryCallR<R>(a...);
    };
  }
  // There is no way back from a std::function to a Lua function, so reading such a value from Lua
  // gives nil even when a callback is set.
  static void Push(LuaState&, lua_State* L, const std::function<R(A...)>&) { lua_pushnil(L); }
  static std::string Expected() { return "a function"; }
};

// Setter values: a callback field can be cleared with nil.
template <class T>
struct LuaSetterValue : LuaValue<T> {};
template <>
struct LuaSetterValue<LuaFunctionRef> : LuaValue<LuaFunctionRef> {
  static int Check(lua_State* L, int idx, Holder&) {
    int t = lua_type(L, idx);
    // Only an explicit nil clears the field; a missing value has type LUA_TNONE and is refused.
    return t == LUA_TFUNCTION || t == LUA_TNIL ? lua_detail::kOk : lua_detail::kWrongType;
  }
  static std::string Expected() { return "a function or nil"; }
};
template <class R, class... A>
struct LuaSetterValue<std::function<R(A...)>> : LuaValue<std::function<R(A...)>> {
  using Holder = int;
  // Replaces just the check and the message. Take is inherited, and an empty reference passes
  // through ToFunction as an empty std::function.
  static int Check(lua_State* L, int idx, Holder& h) { return LuaSetterValue<LuaFunctionRef>::Check(L, idx, h); }
  static std::string Expected() { return "a function or nil"; }
};

// A vector assigned to a property arrives with its x, y and z after it (see mknewindex).
template <class V>
struct LuaVectorSetterValue : LuaValue<V> {
  using Holder = V;
  static int Check(lua_State* L, int idx, Holder& h) {
    // Takes the short path only when exactly three values follow a table: with idx 3 the top must
    // be 6, holding x at 4, y at 5 and z at 6. `idx` must be absolute for this sum to hold.
    // Anything else is read as an ordinary vector.
    if (lua_gettop(L) != idx + 3 || lua_type(L, idx) != LUA_TTABLE) return LuaValue<V>::Check(L, idx, h);
    if (lua_type(L, idx + 1) != LUA_TNUMBER || lua_type(L, idx + 2) != LUA_TNUMBER) return lua_detail::kWrongType;
    h.x = float(lua_tonumber(L, idx + 1));
    h.y = float(lua_tonumber(L, idx + 2));
    if constexpr (std::is_same_v<V, Vec3>) {
      int tz = lua_type(L, idx + 3);
      if (tz != LUA_TNUMBER && tz != LUA_TNIL) return lua_detail::kWrongType;
      // A nil z counts as 0, so a two-component vector can be assigned to a Vec3 property: (1, 2,
      // nil) gives {1, 2, 0}. For Vec2 the third value is not looked at.
      h.z = tz == LUA_TNUMBER ? float(lua_tonumber(L, idx + 3)) : 0.f;
    }
    return lua_detail::kOk;
  }
};
template <>
struct LuaSetterValue<Vec2> : LuaVectorSetterValue<Vec2> {};
template <>
struct LuaSetterValue<Vec3> : LuaVectorSetterValue<Vec3> {};

// Converts a held Lua function to a C++ callback (errors logged, see above).
template <class Sig>
std::function<Sig> ToFunction(LuaFunctionRef f) {
  return LuaValue<std::function<Sig>>::ToFunction(std::move(f));
}

namespace lua_detail {

// The order of the branches matters: naming LuaValue<D>::kIsBox for an engine object would trip
// the static_assert in the general converter, so those are answered before it.
template <class D>
constexpr bool IsBoxed() {
  if constexpr (!std::is_class_v<D>)
    return false;
  else if constexpr (std::is_base_of_v<Object, D>)
    return true;
  else
    return LuaValue<D>::kIsBox;
}

// Parameter conversion: a reference to a boxed type is a non-nil object; references to value
// types convert by value.
template <class A>
struct ArgOf {
  using D = std::remove_cvref_t<A>;
  using type = std::conditional_t<std::is_reference_v<A> && IsBoxed<D>(), LuaRefArg<D>, LuaValue<D>>;
};
// `const Transform&` selects LuaRefArg<Transform>, `const std::string&` selects
// LuaValue<std::string>, and `Transform*` selects LuaValue<Transform*>, which also accepts nil.
template <class A>
using Arg = typename ArgOf<A>::type;

template <class T>
void PushAny(LuaState& s, lua_State* L, const T& v) {
  using D = std::decay_t<T>;
  // Decay turns a string literal's array type into char*, which is why both pointer forms are
  // tested. Engine objects take the LuaRefArg route and cross by reference, since they have no
  // by-value converter; other class types without a converter of their own are copied into a box.
  if constexpr (std::is_same_v<D, char*> || std::is_same_v<D, const char*>)
    LuaValue<const char*>::Push(s, L, v);
  else if constexpr (std::is_class_v<D> && std::is_base_of_v<Object, D>)
    LuaRefArg<D>::Push(s, L, v);
  else
    LuaValue<D>::Push(s, L, v);
}

template <class T>
void PushAny(LuaState& s, const T& v) {
  // Pushes on the state's main thread. Code running inside a coroutine must use the overload that
  // takes `L`, or the value lands on the wrong stack.
  PushAny(s, StateL(s), v);
}

}  // namespace lua_detail
}  // namespace mg
