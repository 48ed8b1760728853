/*
 * Turns JSON scene and prefab documents into live entities, and copies a live tree by saving it to
 * JSON and building that again. BuildTree does the building, one object per call, parent before
 * children. References cannot be looked up until their targets exist, so they are gathered as
 * fix-ups in the BuildContext and run by Resolve after the whole tree stands. Both Instantiate
 * overloads remove what they built when a step throws. Errors from field readers gain the file and
 * object path on their way out.
 */
#include "platform/assets/SceneFile.h"
#include "platform/core/NameSuggest.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "platform/assets/Resources.h"
#include "platform/core/Engine.h"

// The limits exist both here and in the engine; changing one alone stops the compile.
static_assert(mg::SceneFile::kMaxDepth == mg::kMaxHierarchyDepth && mg::SceneFile::kMaxObjects == mg::kMaxEntities);

namespace mg {

namespace {

// Already carries its file and object path. It is not a FieldError, so the catch clauses of
// enclosing BuildTree calls let it pass and the prefix is added once, by the innermost object.
struct PathError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// With file "a.json" and path "Board/Ball" this gives "a.json: Board/Ball: ", ready to be followed
// by the message.
std::string Where(const BuildContext& ctx, const std::string& path) {
  return (ctx.file.empty() ? std::string("<data>") : ctx.file) + ": " + (path.empty() ? "<top>" : path) + ": ";
}

// One object entry as built: its own keys over those of the prefab it names. Nothing is
// copied, so building costs memory in proportion to the file, not to its depth.
struct NodeView {
  const Json* own;
  const Json* base = nullptr;  // the prefab's root entry
  // Only the presence of a key is tested, so an own key hides the prefab's even when its value is
  // null.
  const Json* Find(const char* key) const {
    if (std::string_view(key) != "prefab")
      if (auto it = own->find(key); it != own->end()) return &*it;
    if (base)
      if (auto it = base->find(key); it != base->end()) return &*it;
    return nullptr;
  }
  // "components" and "children": the prefab's items, then the entry's own. False when the
  // value that counts is not an array.
  bool Items(const char* key, std::vector<const Json*>& out) const {
    auto mine = own->find(key);
    const Json* theirs = base && base->contains(key) ? &(*base)[key] : nullptr;
    if (mine != own->end() && !mine->is_array()) return false;
    // Prefab [A, B] with own [C] gives A, B, C. A prefab value that is not an array is an error
    // only when the entry has no array of its own; otherwise it is passed over and the own items
    // stand alone.
    if (mine == own->end() || (theirs && theirs->is_array())) {
      if (theirs && !theirs->is_array()) return false;
      if (theirs)
        for (const Json& x : *theirs) out.push_back(&x);
    }
    if (mine != own->end())
      for (const Json& x : *mine) out.push_back(&x);
    return true;
  }
};

// A missing key and a value that is not a string both give "", so a wrongly typed name is treated
// as no name.
std::string StringKey(const NodeView& v, const char* key) {
  const Json* j = v.Find(key);
  return j && j->is_string() ? j->get<std::string>() : "";
}

// Ties a chain entry to a scope, so the chain is restored on return and on a throw alike.
struct ChainEntry {
  std::vector<std::string>& chain;
  ChainEntry(std::vector<std::string>& c, std::string file) : chain(c) { chain.push_back(std::move(file)); }
  ~ChainEntry() { chain.pop_back(); }
};

// Name, prefab and keys are checked before the entity is created, so those errors leave nothing of
// this object behind. Later errors leave a partial tree for the caller to remove. `depth` counts
// object levels from the start of the build, not from the scene root.
Entity* BuildTree(const Json& nodeIn, BuildContext& ctx, Transform* parent, const std::string& parentPath, int depth) {
  if (!nodeIn.is_object()) throw PathError(Where(ctx, parentPath) + "an object entry must be a JSON object");
  if (depth > SceneFile::kMaxDepth)
    throw PathError(Where(ctx, parentPath) + "objects nest deeper than " + std::to_string(SceneFile::kMaxDepth) + " levels");
  // The count is shared by the whole build, prefab contents included. A few short files can
  // otherwise grow fast: three prefab levels, each naming the next ten times, already make 10 * 10
  // * 10 = 1000 objects at the last level.
  if (++ctx.built > SceneFile::kMaxObjects)
    throw PathError(Where(ctx, parentPath) + "more than " + std::to_string(SceneFile::kMaxObjects) + " objects in one build");
  NodeView node{&nodeIn};
  // The view has no base yet, so this is the entry's own name; the prefab's name is used below
  // only when this one is empty.
  std::string name = StringKey(node, "name");
  std::string path = parentPath.empty() ? name : parentPath + "/" + name;
  std::string anchorName;
  // Held until the function returns, because node.base points into this prefab's JSON.
  std::shared_ptr<Prefab> prefab;
  // Declared outside the block below so that the chain entry lasts while the children are built,
  // which is where a cycle would show.
  std::optional<ChainEntry> inPrefab;
  if (auto it = nodeIn.find("prefab"); it != nodeIn.end()) {
    if (!it->is_string()) throw PathError(Where(ctx, path) + "'prefab' must be a resource path");
    std::string ref = it->get<std::string>();
    prefab = ctx.engine.resources().LoadPrefab(ref);
    if (!prefab)
      throw PathError(Where(ctx, path) + "prefab '" + ref + "' not found" + DidYouMean(ref, ctx.engine.resources().List(".json")));
    if (!prefab->node.is_object()) throw PathError(Where(ctx, path) + "prefab '" + ref + "' is not an object entry");
    node.base = &prefab->node;
    anchorName = StringKey(NodeView{&prefab->node}, "name");
    if (name.empty()) name = anchorName;
    path = parentPath.empty() ? name : parentPath + "/" + name;
    // Files are compared, not the names used to refer to them. With the chain a, b and an object
    // in b naming a, the message reads "a -> b -> a". The file joins the chain only after this
    // check, or it would match itself.
    for (size_t i = 0; i < ctx.prefabChain.size(); ++i)
      if (ctx.prefabChain[i] == prefab->file) {
        std::string cycle;
        for (size_t k = i; k < ctx.prefabChain.size(); ++k) cycle += ctx.prefabChain[k] + " -> ";
        throw PathError(Where(ctx, path) + "prefab cycle: " + cycle + prefab->file);
      }
    inPrefab.emplace(ctx.prefabChain, prefab->file);
  }
  if (name.empty()) throw PathError(Where(ctx, path) + "an object needs a non-empty \"name\"");
  static const char* known[] = {"name", "tag", "layer", "active", "position", "rotation", "scale",
                                "components", "children", "$src"};
  // Both layers are checked, so a misspelt key in the prefab is reported even when the entry
  // overrides everything else.
  for (const Json* layer : {node.base, node.own}) {
    if (!layer) continue;
    for (auto it = layer->begin(); it != layer->end(); ++it) {
      // Allowed only in the entry itself. In the root of the prefab it names, the key counts as
      // unknown, so a named prefab can use others only through its children.
      if (layer == node.own && it.key() == "prefab") continue;
      bool ok = false;
      for (auto* k : known) ok |= it.key() == k;
      if (!ok) throw PathError(Where(ctx, path) + "unknown key '" + it.key() + "'");
    }
  }
  Engine& engine = ctx.engine;
  Entity* e = engine.CreateEntity(name, parent);
  if (!parent) ctx.roots.push_back(e);
  // Pairs the root name written in the prefab with the entity built for it, which may be called
  // something else: a prefab root "Ball" placed as "Left" is still anchored as "Ball", the name
  // ResolveObject compares with the first path segment.
  if (!anchorName.empty()) ctx.anchors.push_back({anchorName, e});
  // Removes the anchor on every way out, so it is in force only while this object and its children
  // are built.
  struct PopAnchor {
    BuildContext& c;
    bool on;
    ~PopAnchor() {
      if (on) c.anchors.pop_back();
    }
  } pop{ctx, !anchorName.empty()};
  try {
    // Links the original at that table slot to its copy, which is how ResolveObject later turns
    // references to the original into references to the copy. An index past the table is ignored.
    if (const Json* src = node.Find("$src")) {
      // Written by the engine when it copies a tree; anything else is a bad file, not a crash.
      if (!src->is_number_unsigned()) throw FieldError("'$src' must be a non-negative integer (an internal copy index)");
      size_t i = src->get<size_t>();
      if (i < ctx.table.size())
        if (auto* orig = dynamic_cast<Entity*>(ctx.table[i].Get())) ctx.remap[orig] = e;
    }
    if (const Json* tag = node.Find("tag")) {
      std::string t;
      FieldTraits<std::string>::Read(t, *tag, ctx);
      e->SetTag(t);
    }
    if (const Json* layer = node.Find("layer")) {
      int l = 0;
      FieldTraits<int>::Read(l, *layer, ctx);
      e->SetLayer(l);
    }
    Transform& t = e->transform();
    // A single number is a shorthand: rotation 90 becomes {0, 0, 90}, a turn about z, while scale
    // 2 becomes {2, 2, 2}. An absent key gives the default.
    auto vec = [&](const char* key, Vec3 def) {
      const Json* found = node.Find(key);
      if (!found) return def;
      const Json& v = *found;
      if (v.is_number()) {
        float f = v.get<float>();
        return std::string(key) == "rotation" ? Vec3{0, 0, f} : Vec3{f, f, f};
      }
      Vec3 out;
      try {
        FieldTraits<Vec3>::Read(out, v, ctx);
      } catch (const FieldError& err) {
        throw FieldError(std::string("'") + key + "': " + err.what());
      }
      // A scale of [2, 3] becomes {2, 3, 1}, so that a flat scale does not depend on what the
      // reader leaves in z.
      if (std::string(key) == "scale" && v.is_array() && v.size() == 2) out.z = 1;
      return out;
    };
    t.SetLocalPosition(vec("position", {}));
    t.SetLocalEulerAngles(vec("rotation", {}));
    t.SetLocalScale(vec("scale", {1, 1, 1}));
    if (const Json* active = node.Find("active")) {
      bool a = true;
      FieldTraits<bool>::Read(a, *active, ctx);
      e->SetActive(a);
    }
    std::vector<const Json*> items;
    if (!node.Items("components", items)) throw FieldError("'components' must be an array");
    // The lists are joined, not merged by type: a type present in both the prefab and the entry is
    // added twice.
    for (const Json* csp : items) {
      const Json& cs = *csp;
      {
        if (!cs.is_object() || !cs.contains("type") || !cs["type"].is_string())
          throw FieldError("a component needs a \"type\"");
        std::string type = cs["type"].get<std::string>();
        const ComponentType* ct = engine.registry().Find(type);
        if (!ct) throw FieldError("unknown component type '" + type + "'" + DidYouMean(type, engine.registry().Names()));
        // The component is attached before its fields are read, so a bad field leaves it on the
        // entity until the caller cleans up.
        Component* c = ct->add(*e);
        for (auto it = cs.begin(); it != cs.end(); ++it) {
          if (it.key() == "type") continue;
          const FieldInfo* f = ct->FindField(it.key());
          if (!f) {
            std::vector<std::string> names;
            for (auto& field : ct->fields) names.push_back(field.name);
            throw FieldError("component '" + type + "': unknown field '" + it.key() + "'" + DidYouMean(it.key(), names));
          }
          // Fix-ups from this index on were added by the field about to be read. With 3 waiting
          // and 2 added, slots 3 and 4 are wrapped below, each with the prefix of its own field.
          size_t before = ctx.fixups.size();
          try {
            f->read(*c, *it, ctx);
          } catch (const FieldError& err) {
            throw FieldError("component '" + type + "': field '" + it.key() + "': " + err.what());
          }
          // Reference errors surface later; keep where they came from.
          std::string prefix = Where(ctx, path) + "component '" + type + "': field '" + it.key() + "': ";
          for (size_t i = before; i < ctx.fixups.size(); ++i) {
            auto inner = std::move(ctx.fixups[i]);
            // The fix-up runs after this call has returned, outside its catch clauses, so it must
            // hold the prefix by value and do the conversion to PathError itself.
            ctx.fixups[i] = [inner, prefix] {
              try {
                inner();
              } catch (const FieldError& err) {
                throw PathError(prefix + err.what());
              }
            };
          }
        }
      }
    }
    items.clear();
    if (!node.Items("children", items)) throw FieldError("'children' must be an array");
    for (const Json* child : items) BuildTree(*child, ctx, &t, path, depth + 1);
  } catch (const FieldError& err) {
    throw PathError(Where(ctx, path) + err.what());
  } catch (const Json::exception& err) {
    // A value of the wrong JSON type deep in a field reader: still the file and the object.
    throw PathError(Where(ctx, path) + err.what());
  }
  return e;
}

}  // namespace

Json SceneFile::Parse(const std::string& text, const std::string& file) {
  // The parser itself copes with any depth, but every walk over the result recurses.
  int depth = 0;
  // Brackets inside strings do not nest anything. Skipping the character after a backslash keeps
  // an escaped quote from ending the string, so {"a": "[[\"["} reaches depth 1 only.
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxJsonDepth) throw std::runtime_error(file + ": JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    } else if (c == '}' || c == ']') {
      // Surplus closing brackets can take the count below zero; the parser then rejects the text.
      --depth;
    }
  }
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw std::runtime_error(file + ": invalid JSON: " + e.what());
  }
}

// The list is taken out of the context before it runs, so a fix-up that adds another cannot
// disturb the loop, and a second call does not repeat the first one's work. The first failure ends
// the run and drops the rest.
void SceneFile::Resolve(BuildContext& ctx) {
  auto fixups = std::move(ctx.fixups);
  ctx.fixups.clear();
  for (auto& f : fixups) f();
}

// The depth starts again at 0 but the object count in `ctx` carries on. References stay open until
// the caller runs Resolve, and cleaning up after a throw is also the caller's part.
Entity* SceneFile::BuildObject(const Json& node, BuildContext& ctx, Transform* parent) {
  return BuildTree(node, ctx, parent, parent ? parent->Path() : "", 0);
}

void SceneFile::Build(Engine& engine, const Json& doc, const std::string& file) {
  BuildContext ctx(engine);
  ctx.file = file;
  if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
    throw std::runtime_error(file + ": a scene needs an \"objects\" array");
  Engine::ConstructionScope scope(engine);
  // One context serves all the objects, so they share the object budget, and an early object may
  // refer to a later root because Resolve waits for the loop to end.
  for (const Json& o : doc["objects"]) BuildTree(o, ctx, nullptr, "", 0);
  Resolve(ctx);
}

Entity* SceneFile::Instantiate(Engine& engine, const Prefab& prefab, Transform* parent) {
  BuildContext ctx(engine);
  ctx.file = prefab.file;
  int before = parent ? parent->childCount() : 0;
  Engine::ConstructionScope scope(engine);
  try {
    // Puts the prefab itself in the chain, so an object inside it that names it again is caught at
    // the first repeat.
    ChainEntry self(ctx.prefabChain, prefab.file);
    Entity* e = BuildTree(prefab.node, ctx, parent, parent ? parent->Path() : "", 0);
    // BuildTree records only parentless entities as roots. Without this, ResolveObject could not
    // find paths inside a tree built under a parent.
    if (parent) ctx.roots.push_back(e);
    Resolve(ctx);
    return e;
  } catch (...) {
    // BuildTree returns nothing when it throws, so new children are found by position. With 2
    // before and 4 now, the loop removes index 3, then 2; going backwards keeps the remaining
    // indices valid.
    if (parent)
      for (int i = parent->childCount(); i-- > before;) engine.DestroyImmediate(&parent->GetChild(i)->entity());
    else
      for (Entity* r : ctx.roots) engine.DestroyImmediate(r);
    throw;
  }
}

namespace {
Json SaveTree(Engine& engine, const Entity& e, SaveContext& ctx, int depth);
}

Json SceneFile::Save(Engine& engine, const Entity& e, SaveContext& ctx) { return SaveTree(engine, e, ctx, 0); }

namespace {
Json SaveTree(Engine& engine, const Entity& e, SaveContext& ctx, int depth) {
  // A script can nest objects at will; a copy of them is bounded like a file.
  if (depth > SceneFile::kMaxDepth)
    throw std::runtime_error("cannot copy '" + e.name() + "': objects nest deeper than " + std::to_string(SceneFile::kMaxDepth) + " levels");
  Json node;
  node["name"] = e.name();
  // Read before the entity is appended, so the number is the slot it is about to take.
  node["$src"] = ctx.table.size();
  ctx.table.emplace_back(const_cast<Entity*>(&e));
  node["tag"] = e.tag();
  node["layer"] = e.layer();
  node["active"] = e.activeSelf();
  const Transform& t = e.transform();
  Vec3 p = t.localPosition(), r = t.localEulerAngles(), s = t.localScale();
  node["position"] = {p.x, p.y, p.z};
  node["rotation"] = {r.x, r.y, r.z};
  node["scale"] = {s.x, s.y, s.z};
  Json comps = Json::array();
  for (auto& c : e.components()) {
    // The transform is already stored as position, rotation and scale.
    if (dynamic_cast<Transform*>(c.get())) continue;
    const ComponentType* ct = engine.registry().Of(*c);
    if (!ct) continue;  // code-only components are not copied
    Json cj;
    cj["type"] = ct->name;
    // Not a component field: BuildTree looks up every key but "type" as one, so Instantiate must
    // strip this first.
    cj["enabled$"] = c->enabled();
    for (auto& f : ct->fields) cj[f.name] = f.write(*c, ctx);
    comps.push_back(std::move(cj));
  }
  node["components"] = std::move(comps);
  Json kids = Json::array();
  for (Transform* child : t.children()) kids.push_back(SaveTree(engine, child->entity(), ctx, depth + 1));
  node["children"] = std::move(kids);
  return node;
}
}  // namespace

Entity* SceneFile::Instantiate(Engine& engine, const Entity& original, Transform* parent) {
  SaveContext save;
  // The JSON is complete before the first new entity exists, so a tree can be copied under one of
  // its own objects without the copy being copied too.
  Json node = Save(engine, original, save);
  // Component enabled flags travel beside the fields; strip them before the build.
  std::vector<std::pair<std::string, bool>> flags;
  // Collects flags parent first: an object's components in order, then its children. A root with
  // two components and a child with one give slots 0 and 1, then 2.
  std::function<void(Json&, const std::string&)> strip = [&](Json& s, const std::string& path) {
    int idx = 0;
    for (auto& c : s["components"]) {
      flags.push_back({path + "#" + std::to_string(idx++), c["enabled$"].get<bool>()});
      c.erase("enabled$");
    }
    for (auto& k : s["children"]) strip(k, path + "/" + k["name"].get<std::string>());
  };
  strip(node, "");
  BuildContext ctx(engine);
  ctx.file = "<copy of " + original.name() + ">";
  // Must be in place before the build, as "$src" and "$obj" are indices into this table.
  ctx.table = save.table;
  ctx.assets = save.assets;
  Engine::ConstructionScope scope(engine);
  int before = parent ? parent->childCount() : 0;
  Entity* e = nullptr;
  try {
    e = BuildTree(node, ctx, parent, parent ? parent->Path() : "", 0);
    Resolve(ctx);
  } catch (...) {
    // A copy refused half-way (too deep under its parent, the budget spent) leaves nothing.
    if (parent)
      for (int i = parent->childCount(); i-- > before;) engine.DestroyImmediate(&parent->GetChild(i)->entity());
    else
      for (Entity* r : ctx.roots) engine.DestroyImmediate(r);
    throw;
  }
  // Apply enabled flags in the same walk order.
  size_t fi = 0;
  // Must visit and skip exactly as SaveTree does, since flags are matched by position alone.
  // Components beyond the last flag keep their state.
  std::function<void(Entity&)> apply = [&](Entity& x) {
    for (auto& c : x.components()) {
      if (dynamic_cast<Transform*>(c.get())) continue;
      if (!engine.registry().Of(*c)) continue;
      if (fi < flags.size()) c->SetEnabled(flags[fi++].second);
    }
    for (Transform* k : x.transform().children()) apply(k->entity());
  };
  apply(*e);
  return e;
}

// A reference to a component counts as one to its entity.
Entity* BuildContext::ResolveEntity(const Json& v) const {
  Object* o = ResolveObject(v);
  if (auto* e = dynamic_cast<Entity*>(o)) return e;
  if (auto* c = dynamic_cast<Component*>(o)) return &c->entity();
  return nullptr;
}

// A string is tried against the anchor first, then root names, then the full paths of roots. An
// object with "$obj" is an index into the table. Whatever cannot be found gives null, leaving the
// caller to decide whether that is an error.
Object* BuildContext::ResolveObject(const Json& v, const Anchor& anchor) const {
  if (v.is_string()) {
    std::string path = v.get<std::string>();
    std::string_view p = path;
    size_t slash = p.find('/');
    // "Board/Ball/Eye" splits into "Board" and "Ball/Eye"; without a slash the whole string is the
    // root and the rest is empty.
    std::string_view root = p.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : p.substr(slash + 1);
    if (anchor.second && anchor.first == root)
      if (Transform* t = anchor.second->transform().Find(rest)) return &t->entity();
    // A root that has the name but not the rest does not end the search, so a second root of the
    // same name still gets its turn.
    for (Entity* r : roots)
      if (r->name() == root)
        if (Transform* t = r->transform().Find(rest)) return &t->entity();
    // Objects built under an existing parent are found by their full path.
    for (Entity* r : roots) {
      std::string full = r->transform().Path();
      if (path == full) return r;
      // For a root at "UI/Panel", "UI/Panel/Title" leaves "Title" to look up. The added slash
      // keeps "UI/Panel2" from matching.
      if (path.rfind(full + "/", 0) == 0)
        if (Transform* t = r->transform().Find(path.substr(full.size() + 1))) return &t->entity();
    }
    return nullptr;
  }
  if (v.is_object() && v.contains("$obj")) {
    if (!v["$obj"].is_number_unsigned()) throw FieldError("'$obj' must be a non-negative integer (an internal copy index)");
    size_t i = v["$obj"].get<size_t>();
    if (i >= table.size()) return nullptr;
    Object* o = table[i].Get();
    if (auto* e = dynamic_cast<Entity*>(o)) {
      // Entities inside the copied tree lead to their copies; those outside it stay shared with
      // the original.
      auto it = remap.find(e);
      return it != remap.end() ? it->second : e;
    }
    if (auto* c = dynamic_cast<Component*>(o)) {
      auto it = remap.find(&c->entity());
      if (it == remap.end()) return c;
      auto& src = c->entity().components();
      auto& dst = it->second->components();
      for (size_t k = 0; k < src.size() && k < dst.size(); ++k)
        if (src[k].get() == c) return dst[k].get();
      return nullptr;
    }
    return o;
  }
  return nullptr;
}

SceneSource SceneFile::Folder(std::string dir) {
  return [dir](const std::string& name, Engine& engine, Scene&) {
    // A scene name is a name, never a path out of the folder.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) return false;
    std::string file = dir + "/" + name + ".json";
    std::ifstream in(file, std::ios::binary);
    // An absent file is reported as false, while one that opens but is malformed throws from Parse
    // or Build.
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    Build(engine, Parse(ss.str(), file), file);
    return true;
  };
}

}  // namespace mg
