/*
 * Describes component types as data: under each name, a way to add the component, readers and
 * writers for its fields, and operations callable by name. Register stores an entry and returns a
 * TypeBuilder whose chained calls fill it, with FieldTraits converting between JSON and the
 * field's C++ type. Reading takes two steps: plain values are stored at once, while object
 * references are queued in the BuildContext and filled in when its fixups run. Writing collects
 * referenced objects in a SaveContext and leaves their index numbers in the JSON.
 */
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Math.h"

namespace mg {

using Json = nlohmann::ordered_json;
struct Sprite;
struct AudioClip;
struct Prefab;
class Material;
class Engine;

// A bad value for one field; the scene reader adds the file and the object path.
struct FieldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Resolves what field values refer to while a tree of entities is built from data.
class BuildContext {
 public:
  explicit BuildContext(Engine& e) : engine(e) {}
  Engine& engine;
  std::string file;                  // for messages
  std::vector<Entity*> roots;        // the entities this build created at its top level
  // Filled in the order SaveContext::Index numbers the objects, since "$obj" is a position in this
  // list.
  std::vector<Ref<Object>> table;    // objects of a cloned tree, by index ({"$obj": n})
  std::unordered_map<const Entity*, Entity*> remap;  // original entity -> its copy
  // These hold pointers to the fields they fill and to this context, so both must stay in place
  // until they have run.
  std::vector<std::function<void()>> fixups;         // run once every entity exists
  std::vector<std::shared_ptr<void>> assets;         // sprites, clips ... of a cloned tree
  // Prefab instances being built: paths inside a prefab start at its own root's name.
  using Anchor = std::pair<std::string, Entity*>;
  // A stack whose last entry is the innermost instance; reference fields copy that entry when they
  // are read.
  std::vector<Anchor> anchors;
  std::vector<std::string> prefabChain;  // prefab files being expanded, outermost first
  int built = 0;                         // objects created so far

  // "Root/Child" from one of `roots`, or {"$obj": n}; nullptr when nothing matches.
  Entity* ResolveEntity(const Json& v) const;
  Object* ResolveObject(const Json& v, const Anchor& anchor = {}) const;
};

// Records objects referred to while a tree is written out for cloning.
struct SaveContext {
  std::vector<Ref<Object>> table;
  std::vector<std::shared_ptr<void>> assets;
  // Appends without looking for duplicates, so an asset used twice gets two indices that share one
  // object.
  Json Asset(std::shared_ptr<void> a) {
    if (!a) return nullptr;
    assets.push_back(std::move(a));
    return Json{{"$asset", assets.size() - 1}};
  }
  // The first object gets {"$obj": 0}, the second {"$obj": 1}. Null is written as JSON null, which
  // the Ref reader turns back into an empty reference.
  Json Index(Object* o) {
    if (!o) return nullptr;
    table.emplace_back(o);
    return Json{{"$obj", table.size() - 1}};
  }
};

// Declared but not defined, so registering a field of an unsupported type fails at compile time.
// The second parameter lets a specialization apply to a whole family of types, as the Ref one
// does.
template <class T, class Enable = void>
struct FieldTraits;

// The check argument is pasted into Read, which is why it can name the parameter v. It runs before
// the conversion, so a wrong type gives a FieldError rather than the JSON library's own exception.
#define MG_SCALAR_TRAIT(T, check, what)                                                   \
  template <>                                                                              \
  struct FieldTraits<T> {                                                                  \
    static void Read(T& out, const Json& v, BuildContext&) {                               \
      if (!(check)) throw FieldError("expected " what);                                    \
      out = v.get<T>();                                                                    \
    }                                                                                      \
    static Json Write(const T& v, SaveContext&) { return v; }                              \
  };
// The int check accepts any JSON number, and the conversion drops the fraction: 2.7 reads as 2.
MG_SCALAR_TRAIT(bool, v.is_boolean(), "true or false")
MG_SCALAR_TRAIT(int, v.is_number(), "a number")
MG_SCALAR_TRAIT(float, v.is_number(), "a number")
MG_SCALAR_TRAIT(double, v.is_number(), "a number")
MG_SCALAR_TRAIT(std::string, v.is_string(), "a string")
#undef MG_SCALAR_TRAIT

std::vector<float> ReadFloats(const Json& v, size_t min, size_t max, const char* what);

template <>
struct FieldTraits<Vec2> {
  static void Read(Vec2& out, const Json& v, BuildContext&) {
    auto f = ReadFloats(v, 2, 2, "an array of 2 numbers");
    out = {f[0], f[1]};
  }
  static Json Write(const Vec2& v, SaveContext&) { return Json::array({v.x, v.y}); }
};
template <>
struct FieldTraits<Vec3> {
  static void Read(Vec3& out, const Json& v, BuildContext&) {
    auto f = ReadFloats(v, 2, 3, "an array of 2 or 3 numbers");
    // The third number is optional: [3, 4] gives (3, 4, 0).
    out = {f[0], f[1], f.size() > 2 ? f[2] : 0.f};
  }
  static Json Write(const Vec3& v, SaveContext&) { return Json::array({v.x, v.y, v.z}); }
};
template <>
struct FieldTraits<Color> {
  static void Read(Color& out, const Json& v, BuildContext&);  // [r,g,b(,a)] 0..1 or "#rrggbb(aa)"
  static Json Write(const Color& c, SaveContext&) { return Json::array({c.r, c.g, c.b, c.a}); }
};

template <class T>
struct FieldTraits<std::vector<T>> {
  static void Read(std::vector<T>& out, const Json& v, BuildContext& ctx) {
    if (!v.is_array()) throw FieldError("expected an array");
    out.clear();
    // Sized once before any item is read and not grown afterwards, because a Ref item queues a
    // fixup that keeps the address of its slot.
    out.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      try {
        FieldTraits<T>::Read(out[i], v[i], ctx);
      } catch (const FieldError& e) {
        // Nested arrays build up a path to the bad value, such as "item 2: item 0: expected a
        // number".
        throw FieldError("item " + std::to_string(i) + ": " + e.what());
      }
    }
  }
  static Json Write(const std::vector<T>& v, SaveContext& ctx) {
    Json a = Json::array();
    for (auto& x : v) a.push_back(FieldTraits<T>::Write(x, ctx));
    return a;
  }
};

// References to entities and components: a path or null.
template <class T>
struct FieldTraits<Ref<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  // Only checks the shape of the value and queues the lookup, since the target may not have been
  // built yet. The reference stays empty until the fixup runs, and a target that can't be found is
  // reported from there, not from this call.
  static void Read(Ref<T>& out, const Json& v, BuildContext& ctx) {
    out.Reset();
    if (v.is_null()) return;
    if (!v.is_string() && !v.is_object()) throw FieldError("expected an object path or null");
    Ref<T>* slot = &out;
    // The JSON value and the anchor are copied, because the source value may be gone and the
    // anchor stack changed by the time the fixup runs.
    Json copy = v;
    BuildContext* c = &ctx;
    BuildContext::Anchor anchor = ctx.anchors.empty() ? BuildContext::Anchor{} : ctx.anchors.back();
    ctx.fixups.push_back([slot, copy, c, anchor] {
      Object* o = c->ResolveObject(copy, anchor);
      T* target = nullptr;
      if constexpr (std::is_same_v<T, Entity>) {
        // An entity field also accepts a reference to a component and takes the entity that owns
        // it.
        target = dynamic_cast<Entity*>(o);
        if (!target)
          if (auto* comp = dynamic_cast<Component*>(o)) target = &comp->entity();
      } else {
        // Tries the object itself, then a component of the wanted type on the entity named, then
        // one on the same entity as the component named. A reference to a neighbouring component
        // is therefore enough.
        target = dynamic_cast<T*>(o);
        if (!target)
          if (auto* e = dynamic_cast<Entity*>(o)) target = e->GetComponent<T>();
        if (!target)
          if (auto* comp = dynamic_cast<Component*>(o)) target = comp->entity().GetComponent<T>();
      }
      if (!target)
        throw FieldError(copy.is_string() ? "no object '" + copy.get<std::string>() + "' with the right component"
                                          : "reference to a missing object");
      *slot = Ref<T>(target);
    });
  }
  static Json Write(const Ref<T>& r, SaveContext& ctx) { return ctx.Index(r.Get()); }
};

template <>
struct FieldTraits<std::shared_ptr<Sprite>> {
  static void Read(std::shared_ptr<Sprite>& out, const Json& v, BuildContext& ctx);
  static Json Write(const std::shared_ptr<Sprite>& s, SaveContext&);
};
template <>
struct FieldTraits<std::shared_ptr<AudioClip>> {
  static void Read(std::shared_ptr<AudioClip>& out, const Json& v, BuildContext& ctx);
  static Json Write(const std::shared_ptr<AudioClip>& s, SaveContext&);
};
template <>
struct FieldTraits<std::shared_ptr<Prefab>> {
  static void Read(std::shared_ptr<Prefab>& out, const Json& v, BuildContext& ctx);
  static Json Write(const std::shared_ptr<Prefab>& s, SaveContext&);
};
template <>
struct FieldTraits<std::shared_ptr<Material>> {
  static void Read(std::shared_ptr<Material>& out, const Json& v, BuildContext& ctx);
  static Json Write(const std::shared_ptr<Material>& s, SaveContext&);
};

// The field's C++ type is hidden behind these two functions, so code that walks the fields needs
// only Component and JSON.
struct FieldInfo {
  std::string name;
  std::function<void(Component&, const Json&, BuildContext&)> read;
  std::function<Json(const Component&, SaveContext&)> write;
};

struct ComponentType {
  std::string name;
  std::function<Component*(Entity&)> add;
  std::vector<FieldInfo> fields;
  // Operations reachable by name (scene button bindings, the host's message sending).
  std::map<std::string, std::function<void(Component&, const Json& arg)>> methods;
  // Searches in registration order, so the first of two fields with one name is found; null when
  // there is none.
  const FieldInfo* FindField(const std::string& n) const {
    for (auto& f : fields)
      if (f.name == n) return &f;
    return nullptr;
  }
};

// Holds a reference to the registry's entry, not a copy. Entries live in a std::map, whose
// elements don't move, so the builder stays valid while other types are registered.
template <class C>
class TypeBuilder {
 public:
  explicit TypeBuilder(ComponentType& t) : t_(t) {}
  template <class M, class B>
  TypeBuilder& Field(std::string name, M B::*member) {
    // The member may be declared in a base class of C, so inherited fields can be registered too.
    static_assert(std::is_base_of_v<B, C>);
    t_.fields.push_back({std::move(name),
                         [member](Component& c, const Json& v, BuildContext& ctx) {
                           // The cast is unchecked: the caller must pass a component of type C,
                           // for example one picked through ComponentRegistry::Of.
                           FieldTraits<M>::Read(static_cast<C&>(c).*member, v, ctx);
                         },
                         [member](const Component& c, SaveContext& ctx) {
                           return FieldTraits<M>::Write(static_cast<const C&>(c).*member, ctx);
                         }});
    return *this;
  }
  // The overload is picked by the operation's parameter type. This one ignores the argument, so a
  // caller may pass anything, null included. Registering a name again on the same type replaces
  // the earlier operation.
  TypeBuilder& Method(const std::string& name, void (C::*fn)()) {
    t_.methods[name] = [fn](Component& c, const Json&) { (static_cast<C&>(c).*fn)(); };
    return *this;
  }
  TypeBuilder& Method(const std::string& name, void (C::*fn)(const std::string&)) {
    t_.methods[name] = [fn, name](Component& c, const Json& a) {
      if (!a.is_string()) throw FieldError(name + " takes a string");
      (static_cast<C&>(c).*fn)(a.get<std::string>());
    };
    return *this;
  }
  TypeBuilder& Method(const std::string& name, void (C::*fn)(int)) {
    t_.methods[name] = [fn, name](Component& c, const Json& a) {
      if (!a.is_number()) throw FieldError(name + " takes a number");
      double d = a.get<double>();
      // Tested before the cast, since converting an out-of-range double to int is undefined. The
      // bounds are one past the int limits and excluded, so 2147483647.5 passes and is cut to
      // 2147483647, while 2147483648 is refused. Written as a negated test so that NaN is refused
      // as well.
      if (!(d > -2147483649.0 && d < 2147483648.0)) throw FieldError(name + " takes a whole number within the range of int");
      (static_cast<C&>(c).*fn)(static_cast<int>(d));
    };
    return *this;
  }
  TypeBuilder& Method(const std::string& name, void (C::*fn)(float)) {
    t_.methods[name] = [fn, name](Component& c, const Json& a) {
      if (!a.is_number()) throw FieldError(name + " takes a number");
      (static_cast<C&>(c).*fn)(static_cast<float>(a.get<double>()));
    };
    return *this;
  }
  TypeBuilder& Method(const std::string& name, void (C::*fn)(bool)) {
    t_.methods[name] = [fn, name](Component& c, const Json& a) {
      if (!a.is_boolean()) throw FieldError(name + " takes true or false");
      (static_cast<C&>(c).*fn)(a.get<bool>());
    };
    return *this;
  }
  // A field with its own reader (it may use the build context) and writer.
  TypeBuilder& Custom(std::string name, std::function<void(C&, const Json&, BuildContext&)> read,
                      std::function<Json(const C&, SaveContext&)> write) {
    // The wrapper casts to C, so the supplied functions work on the concrete type.
    t_.fields.push_back({std::move(name), [read](Component& c, const Json& v, BuildContext& ctx) { read(static_cast<C&>(c), v, ctx); },
                         [write](const Component& c, SaveContext& ctx) { return write(static_cast<const C&>(c), ctx); }});
    return *this;
  }
  // A value reached through a getter and a setter.
  template <class M>
  TypeBuilder& Property(std::string name, std::function<M(const C&)> get, std::function<void(C&, const M&)> set) {
    t_.fields.push_back({std::move(name),
                         [set](Component& c, const Json& v, BuildContext& ctx) {
                           // The value is read into a local first, so a bad one throws before the
                           // setter is called. M must be a type whose Read finishes at once: a Ref
                           // would queue a fixup pointing at this local.
                           M value{};
                           FieldTraits<M>::Read(value, v, ctx);
                           set(static_cast<C&>(c), value);
                         },
                         [get](const Component& c, SaveContext& ctx) {
                           return FieldTraits<M>::Write(get(static_cast<const C&>(c)), ctx);
                         }});
    return *this;
  }

 private:
  ComponentType& t_;
};

// Component types by the name scene files use, with their fields.
class ComponentRegistry {
 public:
  template <class C>
  TypeBuilder<C> Register(const std::string& name) {
    auto& t = types_[name];
    t.name = name;
    // Registering a name again starts its field list afresh instead of adding duplicates.
    t.fields.clear();
    t.add = [](Entity& e) -> Component* { return e.AddComponent<C>(); };
    // Lets Of get from a live component back to its entry.
    byType_[std::type_index(typeid(C))] = name;
    return TypeBuilder<C>(t);
  }
  const ComponentType* Find(const std::string& name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : &it->second;
  }
  // Names come out sorted, as the map keeps its keys in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (auto& [name, t] : types_) out.push_back(name);
    return out;
  }
  const ComponentType* Of(const Component& c) const {
    // typeid looks at the object's actual class, so a subclass that isn't registered itself gives
    // null even when its base is registered.
    auto it = byType_.find(std::type_index(typeid(c)));
    return it == byType_.end() ? nullptr : Find(it->second);
  }

 private:
  std::map<std::string, ComponentType> types_;
  std::unordered_map<std::type_index, std::string> byType_;
};

// Calls `method` on every component of `target` whose type offers it (in component order);
// returns how many received it. Errors of the called operation pass to the caller.
int SendMessage(Engine& engine, Entity& target, const std::string& method, const Json& arg = nullptr);

// Registers the engine's own components (UI, audio, physics, animator ...).
void RegisterBuiltinComponents(ComponentRegistry& r);

}  // namespace mg
