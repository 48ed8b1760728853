#pragma once
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/lua/LuaRegistry.h"
#include "platform/lua/LuaState.h"

// The registrar: native classes and functions as Lua names, with checked arguments.
//
//   LuaClass<MiniGameController>(lua, "MiniGameController")
//       .Base<Component>()
//       .StaticProperty("Instance", &MiniGameController::Instance)
//       .Property<&MiniGameController::luaFileName>("luaFileName")
//       .Method<&MiniGameController::SetLevelStatistics>("SetLevelStatistics", {"level"});
//
// Members named as template arguments (as above) cost less per call than the same member passed
// as a value (`.Method("SetLevelStatistics", &MiniGameController::SetLevelStatistics)`), and so
// do lambdas without captures.
//
// Instance members are called with ':' and static members with '.'. Every argument is checked
// (count and kind) before anything is converted; a failure raises a Lua error naming the
// function and the argument. C++ exceptions thrown by a bound function come back to Lua as
// Lua errors ("Class.Method: what()").

namespace mg {

namespace lua_detail {

struct LuaFnMeta {
  void (*destroy)(LuaFnMeta*) = nullptr;
  LuaState* state = nullptr;
  std::string qname;   // "MiniGameController.SetLevelStatistics"
  std::string member;  // "SetLevelStatistics"
  const LuaTypeInfo* self = nullptr;       // the class of instance members
  const LuaTypeInfo* selfParam = nullptr;  // the type the callable takes as self (maybe a base)
  std::vector<std::string> argNames;
};

template <class F>
struct LuaBound : LuaFnMeta {
  explicit LuaBound(F f) : fn(std::move(f)) {}
  F fn;
};

// Raise a Lua error (never return).
int CountError(lua_State* L, const LuaFnMeta& m, int got, int min, int max, bool instance);
int SelfError(lua_State* L, const LuaFnMeta& m, int status, int kind);  // kind: 0 method, 1 get, 2 set
int ArgError(lua_State* L, const LuaFnMeta& m, int argNo, int idx, int status, std::string (*expected)());
int NativeError(lua_State* L, const LuaFnMeta& m);  // the message is on top of the stack

// The LuaState of a function made by the registrar (upvalue 1).
inline LuaState& StateOf(lua_State* L) {
  return *static_cast<LuaFnMeta*>(lua_touserdata(L, lua_upvalueindex(1)))->state;
}

template <class... A>
struct TypeList {};

template <class F>
struct Sig : Sig<decltype(&F::operator())> {};
template <class R, class... A>
struct Sig<R (*)(A...)> {
  using Ret = R;
  using Args = TypeList<A...>;
};
template <class R, class... A>
struct Sig<R (*)(A...) noexcept> : Sig<R (*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...)> : Sig<R (*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) const> : Sig<R (*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) noexcept> : Sig<R (*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) const noexcept> : Sig<R (*)(A...)> {};

// A member function as a callable taking the object first.
template <class PM>
struct MemFn;
#define MG_LUA_MEMFN(CV, NOEXCEPT)                                                            \
  template <class R, class C, class... A>                                                     \
  struct MemFn<R (C::*)(A...) CV NOEXCEPT> {                                                  \
    R (C::*pm)(A...) CV NOEXCEPT;                                                             \
    R operator()(CV C& c, A... a) const { return (c.*pm)(std::forward<A>(a)...); }            \
  };
MG_LUA_MEMFN(, )
MG_LUA_MEMFN(const, )
MG_LUA_MEMFN(, noexcept)
MG_LUA_MEMFN(const, noexcept)
#undef MG_LUA_MEMFN

// A member function named at compile time: an empty callable, so its thunk needs no upvalue to
// find it (see MemberCall).
template <auto PM, class = decltype(PM)>
struct ConstMemFn;
#define MG_LUA_CONSTMEMFN(CV, NOEXCEPT)                                                       \
  template <auto PM, class R, class C, class... A>                                            \
  struct ConstMemFn<PM, R (C::*)(A...) CV NOEXCEPT> {                                         \
    R operator()(CV C& c, A... a) const { return (c.*PM)(std::forward<A>(a)...); }            \
  };
MG_LUA_CONSTMEMFN(, )
MG_LUA_CONSTMEMFN(const, )
MG_LUA_CONSTMEMFN(, noexcept)
MG_LUA_CONSTMEMFN(const, noexcept)
#undef MG_LUA_CONSTMEMFN

// A data member of T named at compile time, read by reference and written by value.
template <class T, auto PM>
struct ConstFieldGet {
  auto& operator()(T& t) const { return t.*PM; }
};
template <class T, auto PM>
struct ConstFieldSet {
  using M = std::remove_reference_t<decltype(std::declval<T&>().*PM)>;
  void operator()(T& t, const M& v) const { t.*PM = v; }
};

// A member function as a compile-time callable, anything else as it is.
template <auto P>
auto NormalizeConst() {
  if constexpr (std::is_member_function_pointer_v<decltype(P)>)
    return ConstMemFn<P>{};
  else
    return P;
}

// Callables without state are rebuilt at each call instead of being read from the upvalue.
template <class F>
constexpr bool kStateless = std::is_empty_v<F> && std::is_default_constructible_v<F>;

template <class F>
auto Normalize(F f) {
  if constexpr (std::is_member_function_pointer_v<F>)
    return MemFn<F>{f};
  else
    return f;
}

template <class... Tr>
constexpr int MinArgs() {
  constexpr bool optional[] = {Tr::kMayBeAbsent..., false};
  int min = 0;
  for (int i = 0; i < int(sizeof...(Tr)); ++i)
    if (!optional[i]) min = i + 1;
  return min;
}

// Whether a setter's value (the argument after self) is a Vec2 or Vec3.
template <class Args>
struct SetterValue;
template <class Self, class V>
struct SetterValue<TypeList<Self, V>> {
  using type = std::remove_cvref_t<V>;
};
template <class Args>
constexpr bool TakesVector() {
  using V = typename SetterValue<Args>::type;
  return std::is_same_v<V, Vec2> || std::is_same_v<V, Vec3>;
}

template <class V>
using SetArg = std::conditional_t<std::is_reference_v<V> && IsBoxed<std::remove_cvref_t<V>>(), LuaRefArg<std::remove_cvref_t<V>>,
                                  LuaSetterValue<std::remove_cvref_t<V>>>;

// `meta` gives the function's LuaFnMeta; only error paths call it.
template <class Tr, class Meta>
inline void CheckArg(lua_State* L, const Meta& meta, int idx, int argNo, typename Tr::Holder& h) {
  int st = Tr::Check(L, idx, h);
  if (st != kOk) [[unlikely]]
    ArgError(L, meta(), argNo, idx, st, &Tr::Expected);
}

template <class R>
inline void PushResult(LuaState& s, lua_State* L, R&& r, const std::shared_ptr<LifeBlock>* owner) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, char*> || std::is_same_v<D, const char*>)
    LuaValue<const char*>::Push(s, L, r);
  else if constexpr (IsBoxed<D>() && (std::is_lvalue_reference_v<R> || std::is_base_of_v<Object, D>))
    LuaRefArg<D>::Push(s, L, r, owner);
  else
    LuaValue<D>::Push(s, L, r);
}

// Checks the arguments at first.. with traits Tr, converts them, calls, pushes the result.
template <class R, class... Tr, class Meta, class Call, size_t... I>
int Invoke(lua_State* L, LuaState& s, const Meta& meta, int first, int argBase, Call&& call, const std::shared_ptr<LifeBlock>* owner,
           std::index_sequence<I...>) {
  std::tuple<typename Tr::Holder...> h{};
  static_assert((std::is_trivially_destructible_v<typename Tr::Holder> && ...));
  (CheckArg<Tr>(L, meta, first + int(I), argBase + int(I), std::get<I>(h)), ...);
  (void)argBase;
  bool failed = false;
  int results = 0;
  try {
    if constexpr (std::is_void_v<R>) {
      call(Tr::Take(s, L, first + int(I), std::get<I>(h))...);
    } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, LuaSelf>) {
      call(Tr::Take(s, L, first + int(I), std::get<I>(h))...);
      lua_pushvalue(L, 1);
      results = 1;
    } else {
      decltype(auto) r = call(Tr::Take(s, L, first + int(I), std::get<I>(h))...);
      PushResult<decltype(r)>(s, L, std::forward<decltype(r)>(r), owner);
      results = 1;
    }
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    failed = true;
  }
  if (failed) return NativeError(L, meta());
  return results;
}

// ArgBase 0: the one argument is a property value ("value" in messages).
template <class F, class Args, template <class> class TraitOf, int ArgBase = 1>
struct FreeCall;
template <class F, class... A, template <class> class TraitOf, int ArgBase>
struct FreeCall<F, TypeList<A...>, TraitOf, ArgBase> {
  using R = typename Sig<F>::Ret;
  static int Thunk(lua_State* L) {
    auto& b = *static_cast<LuaBound<F>*>(lua_touserdata(L, lua_upvalueindex(1)));
    constexpr int kMax = int(sizeof...(A)), kMin = MinArgs<TraitOf<A>...>();
    int n = lua_gettop(L);
    if (n < kMin || n > kMax) return CountError(L, b, n, kMin, kMax, false);
    return Invoke<R, TraitOf<A>...>(
        L, *b.state, [&]() -> LuaFnMeta& { return b; }, 1, ArgBase,
        [&](auto&&... a) -> decltype(auto) { return b.fn(std::forward<decltype(a)>(a)...); }, nullptr, std::index_sequence_for<A...>{});
  }
};

template <class Self>
using SelfClass = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<Self>>>;

// kind: 0 method, 1 getter, 2 setter.
template <class F, class Args, int Kind>
struct MemberCall;
template <class F, class Self, class... A, int Kind>
struct MemberCall<F, TypeList<Self, A...>, Kind> {
  using R = typename Sig<F>::Ret;
  using T = SelfClass<Self>;
  template <class X>
  using TraitOf = std::conditional_t<Kind == 2, SetArg<X>, Arg<X>>;
  static int Thunk(lua_State* L) {
    if constexpr (kStateless<F>) {
      // The callable is rebuilt and the state found through self's class record: the upvalue
      // (names for messages) is read only on an error path.
      auto meta = [L]() -> LuaFnMeta& { return *static_cast<LuaFnMeta*>(lua_touserdata(L, lua_upvalueindex(1))); };
      return Run(L, meta, F{}, &TypeOf<T>());
    } else {
      auto& b = *static_cast<LuaBound<F>*>(lua_touserdata(L, lua_upvalueindex(1)));
      return Run(L, [&b]() -> LuaFnMeta& { return b; }, b.fn, b.selfParam);
    }
  }

  template <class Meta>
  static int Run(lua_State* L, const Meta& meta, const F& fn, const LuaTypeInfo* selfParam) {
    constexpr int kMax = int(sizeof...(A)) + 1, kMin = MinArgs<TraitOf<A>...>() + 1;
    int n = lua_gettop(L);
    if (Kind == 0 && (n < kMin || n > kMax)) [[unlikely]]
      return CountError(L, meta(), n, kMin, kMax, true);
    LuaBox* box = ToBox(L, 1);
    // Liveness first: a destroyed object's memory is gone, so it is never cast.
    if (box && !box->alive()) [[unlikely]]
      return SelfError(L, meta(), kDestroyed, Kind);
    T* self = !box ? nullptr : box->cls == selfParam ? static_cast<T*>(box->ptr) : CastBox<T>(box);
    if (!self) [[unlikely]]
      return SelfError(L, meta(), kWrongType, Kind);
    // A box is made by the state it lives in; opaque boxes have no record.
    LuaState& s = box->rec ? *box->rec->state : *meta().state;
    return Invoke<R, TraitOf<A>...>(
        L, s, meta, 2, Kind == 2 ? 0 : 1,
        [&](auto&&... a) -> decltype(auto) {
          if constexpr (std::is_pointer_v<Self>)
            return fn(self, std::forward<decltype(a)>(a)...);
          else
            return fn(*self, std::forward<decltype(a)>(a)...);
        },
        &box->life, std::index_sequence_for<A...>{});
  }
};

template <class F>
void PushBound(LuaState& s, F fn, lua_CFunction thunk, std::string qname, std::string member, const LuaTypeInfo* self,
               std::vector<std::string> argNames, const LuaTypeInfo* selfParam = nullptr) {
  static_assert(alignof(LuaBound<F>) <= 8);
  lua_State* L = s.L();
  void* mem = lua_newuserdata(L, sizeof(LuaBound<F>));
  auto* b = new (mem) LuaBound<F>(std::move(fn));
  b->destroy = [](LuaFnMeta* p) { static_cast<LuaBound<F>*>(p)->~LuaBound<F>(); };
  b->state = &s;
  b->qname = std::move(qname);
  b->member = std::move(member);
  b->self = self;
  b->selfParam = selfParam;
  b->argNames = std::move(argNames);
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.boundMetaRef());
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, thunk, 1);
}

// A raw lua_CFunction with the same upvalue as bound ones, so StateOf(L) works inside it.
void PushRaw(LuaState& s, lua_CFunction f, std::string qname);

// t[name] = top of stack (popped); t is a registry reference.
void SetInRef(lua_State* L, int ref, const std::string& name);

// Links `base` to `derived` in this state (once) and chains their member tables.
void SetBase(LuaState& s, const LuaTypeInfo& derived, const LuaTypeInfo& base, void* (*up)(void*));
void PlaceClass(LuaState& s, const LuaTypeInfo& t, const std::string& name, const std::string& ns);

}  // namespace lua_detail

template <class T>
class LuaClass {
 public:
  // Registers T as `name`, a global (ns empty) or a member of the namespace table `ns`.
  LuaClass(LuaState& s, std::string name, std::string ns = {}) : s_(s), name_(std::move(name)) {
    const LuaTypeInfo& ti = TypeOf<T>();
    s_.MarkRegistered(ti, name_);
    rec_ = &s_.ClassRecord(ti);
    lua_detail::PlaceClass(s_, ti, name_, ns);
  }

  // Members of B become reachable through T (one base per class).
  template <class B>
  LuaClass& Base() {
    static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>);
    lua_detail::SetBase(s_, TypeOf<T>(), TypeOf<B>(), [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
    return *this;
  }

  // f: a member function of T (or a base), or a callable taking T& / T* first.
  template <class F>
  LuaClass& Method(const std::string& name, F f, std::vector<std::string> argNames = {}) {
    auto fn = lua_detail::Normalize(f);
    using N = decltype(fn);
    using MC = lua_detail::MemberCall<N, typename lua_detail::Sig<N>::Args, 0>;
    LuaStackGuard guard(s_.L(), "registering a method");
    lua_detail::PushBound(s_, std::move(fn), &MC::Thunk, name_ + "." + name, name, &TypeOf<T>(), std::move(argNames), &TypeOf<typename MC::T>());
    lua_detail::SetInRef(s_.L(), rec_->methods, name);
    return *this;
  }

  // The same with the member function (or a callable without state) given at compile time, which
  // makes the call cheaper: `.Method<&Transform::GetChild>("GetChild", {"index"})`.
  template <auto P>
  LuaClass& Method(const std::string& name, std::vector<std::string> argNames = {}) {
    return Method(name, lua_detail::NormalizeConst<P>(), std::move(argNames));
  }

  template <class F>
  LuaClass& StaticMethod(const std::string& name, F f, std::vector<std::string> argNames = {}) {
    using N = decltype(lua_detail::Normalize(f));
    lua_detail::PushBound(s_, lua_detail::Normalize(f), &lua_detail::FreeCall<N, typename lua_detail::Sig<N>::Args, lua_detail::Arg>::Thunk,
                          name_ + "." + name, name, nullptr, std::move(argNames));
    lua_State* L = s_.L();
    lua_rawgeti(L, LUA_REGISTRYINDEX, rec_->table);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
    return *this;
  }

  // A data member (read and write; read-only when const), or a getter alone (read-only).
  template <class G>
  LuaClass& Property(const std::string& name, G get) {
    if constexpr (std::is_member_object_pointer_v<G>) {
      using M = std::remove_reference_t<decltype(std::declval<T&>().*get)>;
      Getter(name, [get](T& t) -> M& { return t.*get; });
      if constexpr (!std::is_const_v<M>) Setter(name, [get](T& t, const M& v) { t.*get = v; });
    } else {
      Getter(name, lua_detail::Normalize(get));
    }
    return *this;
  }
  // The same with the data member or getter given at compile time: `.Property<&Entity::tag>("tag")`.
  template <auto G>
  LuaClass& Property(const std::string& name) {
    if constexpr (std::is_member_object_pointer_v<decltype(G)>) {
      using M = std::remove_reference_t<decltype(std::declval<T&>().*G)>;
      Getter(name, lua_detail::ConstFieldGet<T, G>{});
      if constexpr (!std::is_const_v<M>) Setter(name, lua_detail::ConstFieldSet<T, G>{});
    } else {
      Getter(name, lua_detail::NormalizeConst<G>());
    }
    return *this;
  }
  // A getter and a setter given at compile time (nullptr for no setter).
  template <auto G, auto S>
  LuaClass& Property(const std::string& name) {
    Getter(name, lua_detail::NormalizeConst<G>());
    if constexpr (!std::is_null_pointer_v<decltype(S)>) Setter(name, lua_detail::NormalizeConst<S>());
    return *this;
  }
  // A getter and a setter (nullptr for none). Getter: R (T::*)() const or R(T&);
  // setter: void (T::*)(V) or void(T&, V).
  template <class G, class S>
  LuaClass& Property(const std::string& name, G get, S set) {
    Getter(name, lua_detail::Normalize(get));
    if constexpr (!std::is_null_pointer_v<S>) Setter(name, lua_detail::Normalize(set));
    return *this;
  }

  // A static variable (read and write), or a getter R() alone (read-only).
  template <class G>
  LuaClass& StaticProperty(const std::string& name, G get) {
    if constexpr (std::is_pointer_v<G> && !std::is_function_v<std::remove_pointer_t<G>>) {
      using V = std::remove_pointer_t<G>;
      StaticGetter(name, [get]() -> V& { return *get; });
      if constexpr (!std::is_const_v<V>) StaticSetter(name, [get](const V& v) { *get = v; });
    } else {
      StaticGetter(name, get);
    }
    return *this;
  }
  template <class G, class S>
  LuaClass& StaticProperty(const std::string& name, G get, S set) {
    StaticGetter(name, get);
    if constexpr (!std::is_null_pointer_v<S>) StaticSetter(name, set);
    return *this;
  }

  // A hand-written instance member; lua_detail::StateOf(L) gives the state.
  LuaClass& RawMethod(const std::string& name, lua_CFunction f) {
    lua_detail::PushRaw(s_, f, name_ + "." + name);
    lua_detail::SetInRef(s_.L(), rec_->methods, name);
    return *this;
  }
  LuaClass& RawStatic(const std::string& name, lua_CFunction f) {
    lua_detail::PushRaw(s_, f, name_ + "." + name);
    lua_detail::SetInRef(s_.L(), rec_->table, name);
    return *this;
  }
  // A plain value stored in the class table.
  template <class V>
  LuaClass& Constant(const std::string& name, const V& v) {
    lua_detail::PushAny(s_, v);
    lua_detail::SetInRef(s_.L(), rec_->table, name);
    return *this;
  }

  LuaState& state() const { return s_; }

 private:
  template <class F>
  void Getter(const std::string& name, F fn) {
    using MC = lua_detail::MemberCall<F, typename lua_detail::Sig<F>::Args, 1>;
    lua_detail::PushBound(s_, std::move(fn), &MC::Thunk, name_ + "." + name, name, &TypeOf<T>(), {}, &TypeOf<typename MC::T>());
    lua_detail::SetInRef(s_.L(), rec_->getters, name);
  }
  template <class F>
  void Setter(const std::string& name, F fn) {
    using MC = lua_detail::MemberCall<F, typename lua_detail::Sig<F>::Args, 2>;
    lua_detail::PushBound(s_, std::move(fn), &MC::Thunk, name_ + "." + name, name, &TypeOf<T>(), {}, &TypeOf<typename MC::T>());
    lua_detail::SetInRef(s_.L(), lua_detail::TakesVector<typename lua_detail::Sig<F>::Args>() ? rec_->vsetters : rec_->setters, name);
  }
  template <class F>
  void StaticGetter(const std::string& name, F f) {
    using N = decltype(lua_detail::Normalize(f));
    lua_detail::PushBound(s_, lua_detail::Normalize(f), &lua_detail::FreeCall<N, typename lua_detail::Sig<N>::Args, lua_detail::Arg>::Thunk,
                          name_ + "." + name, name, nullptr, {});
    lua_detail::SetInRef(s_.L(), rec_->sget, name);
  }
  template <class F>
  void StaticSetter(const std::string& name, F f) {
    using N = decltype(lua_detail::Normalize(f));
    lua_detail::PushBound(s_, lua_detail::Normalize(f), &lua_detail::FreeCall<N, typename lua_detail::Sig<N>::Args, lua_detail::SetArg, 0>::Thunk,
                          name_ + "." + name, name, nullptr, {});
    lua_detail::SetInRef(s_.L(), rec_->sset, name);
  }

  LuaState& s_;
  LuaClassRec* rec_ = nullptr;
  std::string name_;
};

// Functions and values in a table of the globals ("" = the globals themselves).
class LuaNamespace {
 public:
  LuaNamespace(LuaState& s, std::string path) : s_(s), path_(std::move(path)) {}

  template <class F>
  LuaNamespace& Function(const std::string& name, F f, std::vector<std::string> argNames = {}) {
    using N = decltype(lua_detail::Normalize(f));
    lua_detail::PushBound(s_, lua_detail::Normalize(f), &lua_detail::FreeCall<N, typename lua_detail::Sig<N>::Args, lua_detail::Arg>::Thunk,
                          Qualified(name), name, nullptr, std::move(argNames));
    Store(name);
    return *this;
  }
  LuaNamespace& Raw(const std::string& name, lua_CFunction f) {
    lua_detail::PushRaw(s_, f, Qualified(name));
    Store(name);
    return *this;
  }
  template <class V>
  LuaNamespace& Value(const std::string& name, const V& v) {
    lua_detail::PushAny(s_, v);
    Store(name);
    return *this;
  }

 private:
  std::string Qualified(const std::string& name) const { return path_.empty() ? name : path_ + "." + name; }
  void Store(const std::string& name);
  LuaState& s_;
  std::string path_;
};

}  // namespace mg
