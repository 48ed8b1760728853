#include "platform/assets/SceneFile.h"

#include <fstream>
#include <sstream>

#include "platform/assets/Resources.h"
#include "platform/core/Engine.h"

namespace mg {

namespace {

struct PathError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Where(const BuildContext& ctx, const std::string& path) {
  return (ctx.file.empty() ? std::string("<data>") : ctx.file) + ": " + (path.empty() ? "<top>" : path) + ": ";
}

Json Merge(const Json& base, const Json& over) {
  Json out = base;
  for (auto it = over.begin(); it != over.end(); ++it) {
    if (it.key() == "prefab") continue;
    if ((it.key() == "components" || it.key() == "children") && it->is_array() && out.contains(it.key()) &&
        out[it.key()].is_array()) {
      for (auto& x : *it) out[it.key()].push_back(x);
    } else {
      out[it.key()] = *it;
    }
  }
  return out;
}

Entity* BuildTree(const Json& nodeIn, BuildContext& ctx, Transform* parent, const std::string& parentPath) {
  if (!nodeIn.is_object()) throw PathError(Where(ctx, parentPath) + "an object entry must be a JSON object");
  Json node = nodeIn;
  std::string name = node.contains("name") && node["name"].is_string() ? node["name"].get<std::string>() : "";
  std::string path = parentPath.empty() ? name : parentPath + "/" + name;
  std::string anchorName;
  if (node.contains("prefab")) {
    if (!node["prefab"].is_string()) throw PathError(Where(ctx, path) + "'prefab' must be a resource path");
    auto prefab = ctx.engine.resources().LoadPrefab(node["prefab"].get<std::string>());
    if (!prefab) throw PathError(Where(ctx, path) + "prefab '" + node["prefab"].get<std::string>() + "' not found");
    if (prefab->node.is_object() && prefab->node.contains("name") && prefab->node["name"].is_string())
      anchorName = prefab->node["name"].get<std::string>();
    node = Merge(prefab->node, node);
    if (name.empty() && node.contains("name") && node["name"].is_string()) name = node["name"].get<std::string>();
    path = parentPath.empty() ? name : parentPath + "/" + name;
  }
  if (name.empty()) throw PathError(Where(ctx, path) + "an object needs a non-empty \"name\"");
  static const char* known[] = {"name", "tag", "layer", "active", "position", "rotation", "scale",
                                "components", "children", "$src"};
  for (auto it = node.begin(); it != node.end(); ++it) {
    bool ok = false;
    for (auto* k : known) ok |= it.key() == k;
    if (!ok) throw PathError(Where(ctx, path) + "unknown key '" + it.key() + "'");
  }
  Engine& engine = ctx.engine;
  Entity* e = engine.CreateEntity(name, parent);
  if (!parent) ctx.roots.push_back(e);
  if (!anchorName.empty()) ctx.anchors.push_back({anchorName, e});
  struct PopAnchor {
    BuildContext& c;
    bool on;
    ~PopAnchor() {
      if (on) c.anchors.pop_back();
    }
  } pop{ctx, !anchorName.empty()};
  try {
    if (node.contains("$src")) {
      size_t i = node["$src"].get<size_t>();
      if (i < ctx.table.size())
        if (auto* orig = dynamic_cast<Entity*>(ctx.table[i].Get())) ctx.remap[orig] = e;
    }
    if (node.contains("tag")) {
      std::string t;
      FieldTraits<std::string>::Read(t, node["tag"], ctx);
      e->SetTag(t);
    }
    if (node.contains("layer")) {
      int l = 0;
      FieldTraits<int>::Read(l, node["layer"], ctx);
      e->SetLayer(l);
    }
    Transform& t = e->transform();
    auto vec = [&](const char* key, Vec3 def) {
      if (!node.contains(key)) return def;
      const Json& v = node[key];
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
      if (std::string(key) == "scale" && v.is_array() && v.size() == 2) out.z = 1;
      return out;
    };
    t.SetLocalPosition(vec("position", {}));
    t.SetLocalEulerAngles(vec("rotation", {}));
    t.SetLocalScale(vec("scale", {1, 1, 1}));
    if (node.contains("active")) {
      bool a = true;
      FieldTraits<bool>::Read(a, node["active"], ctx);
      e->SetActive(a);
    }
    if (node.contains("components")) {
      if (!node["components"].is_array()) throw FieldError("'components' must be an array");
      for (const Json& cs : node["components"]) {
        if (!cs.is_object() || !cs.contains("type") || !cs["type"].is_string())
          throw FieldError("a component needs a \"type\"");
        std::string type = cs["type"].get<std::string>();
        const ComponentType* ct = engine.registry().Find(type);
        if (!ct) throw FieldError("unknown component type '" + type + "'");
        Component* c = ct->add(*e);
        for (auto it = cs.begin(); it != cs.end(); ++it) {
          if (it.key() == "type") continue;
          const FieldInfo* f = ct->FindField(it.key());
          if (!f) throw FieldError("component '" + type + "': unknown field '" + it.key() + "'");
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
    if (node.contains("children")) {
      if (!node["children"].is_array()) throw FieldError("'children' must be an array");
      for (const Json& child : node["children"]) BuildTree(child, ctx, &t, path);
    }
  } catch (const FieldError& err) {
    throw PathError(Where(ctx, path) + err.what());
  }
  return e;
}

}  // namespace

Json SceneFile::Parse(const std::string& text, const std::string& file) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw std::runtime_error(file + ": invalid JSON: " + e.what());
  }
}

void SceneFile::Resolve(BuildContext& ctx) {
  auto fixups = std::move(ctx.fixups);
  ctx.fixups.clear();
  for (auto& f : fixups) f();
}

Entity* SceneFile::BuildObject(const Json& node, BuildContext& ctx, Transform* parent) {
  return BuildTree(node, ctx, parent, parent ? parent->Path() : "");
}

void SceneFile::Build(Engine& engine, const Json& doc, const std::string& file) {
  BuildContext ctx(engine);
  ctx.file = file;
  if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
    throw std::runtime_error(file + ": a scene needs an \"objects\" array");
  Engine::ConstructionScope scope(engine);
  for (const Json& o : doc["objects"]) BuildTree(o, ctx, nullptr, "");
  Resolve(ctx);
}

Entity* SceneFile::Instantiate(Engine& engine, const Prefab& prefab, Transform* parent) {
  BuildContext ctx(engine);
  ctx.file = prefab.file;
  int before = parent ? parent->childCount() : 0;
  Engine::ConstructionScope scope(engine);
  try {
    Entity* e = BuildTree(prefab.node, ctx, parent, parent ? parent->Path() : "");
    if (parent) ctx.roots.push_back(e);
    Resolve(ctx);
    return e;
  } catch (...) {
    if (parent)
      for (int i = parent->childCount(); i-- > before;) engine.DestroyImmediate(&parent->GetChild(i)->entity());
    else
      for (Entity* r : ctx.roots) engine.DestroyImmediate(r);
    throw;
  }
}

Json SceneFile::Save(Engine& engine, const Entity& e, SaveContext& ctx) {
  Json node;
  node["name"] = e.name();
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
    if (dynamic_cast<Transform*>(c.get())) continue;
    const ComponentType* ct = engine.registry().Of(*c);
    if (!ct) continue;  // code-only components are not copied
    Json cj;
    cj["type"] = ct->name;
    cj["enabled$"] = c->enabled();
    for (auto& f : ct->fields) cj[f.name] = f.write(*c, ctx);
    comps.push_back(std::move(cj));
  }
  node["components"] = std::move(comps);
  Json kids = Json::array();
  for (Transform* child : t.children()) kids.push_back(Save(engine, child->entity(), ctx));
  node["children"] = std::move(kids);
  return node;
}

Entity* SceneFile::Instantiate(Engine& engine, const Entity& original, Transform* parent) {
  SaveContext save;
  Json node = Save(engine, original, save);
  // Component enabled flags travel beside the fields; strip them before the build.
  std::vector<std::pair<std::string, bool>> flags;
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
  ctx.table = save.table;
  ctx.assets = save.assets;
  Engine::ConstructionScope scope(engine);
  Entity* e = BuildTree(node, ctx, parent, parent ? parent->Path() : "");
  Resolve(ctx);
  // Apply enabled flags in the same walk order.
  size_t fi = 0;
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

Entity* BuildContext::ResolveEntity(const Json& v) const {
  Object* o = ResolveObject(v);
  if (auto* e = dynamic_cast<Entity*>(o)) return e;
  if (auto* c = dynamic_cast<Component*>(o)) return &c->entity();
  return nullptr;
}

Object* BuildContext::ResolveObject(const Json& v, const Anchor& anchor) const {
  if (v.is_string()) {
    std::string path = v.get<std::string>();
    std::string_view p = path;
    size_t slash = p.find('/');
    std::string_view root = p.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : p.substr(slash + 1);
    if (anchor.second && anchor.first == root)
      if (Transform* t = anchor.second->transform().Find(rest)) return &t->entity();
    for (Entity* r : roots)
      if (r->name() == root)
        if (Transform* t = r->transform().Find(rest)) return &t->entity();
    // Objects built under an existing parent are found by their full path.
    for (Entity* r : roots) {
      std::string full = r->transform().Path();
      if (path == full) return r;
      if (path.rfind(full + "/", 0) == 0)
        if (Transform* t = r->transform().Find(path.substr(full.size() + 1))) return &t->entity();
    }
    return nullptr;
  }
  if (v.is_object() && v.contains("$obj")) {
    size_t i = v["$obj"].get<size_t>();
    if (i >= table.size()) return nullptr;
    Object* o = table[i].Get();
    if (auto* e = dynamic_cast<Entity*>(o)) {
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
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    Build(engine, Parse(ss.str(), file), file);
    return true;
  };
}

}  // namespace mg
