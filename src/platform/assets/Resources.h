#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mg {

class Engine;
struct Sprite;
struct Texture;
struct AudioClip;
struct Prefab;
class Material;

// The game's built-in resources, by path without extension ("Sprites/board", "Lua/Pipsling").
// Reads from the game folder's "Resources" directory and from any mounted source (asset
// bundles). Missing means absent (null), not an error; unreadable data is an error.
class Resources {
 public:
  // Returns the bytes stored under an exact relative path ("Sprites/board.png"), if any.
  using Source = std::function<std::optional<std::string>(const std::string& path)>;

  explicit Resources(Engine& engine) : engine_(engine) {}
  void SetRoot(std::string dir) { root_ = std::move(dir); }
  const std::string& root() const { return root_; }
  int Mount(Source source);
  void Unmount(int id);

  std::optional<std::string> LoadText(const std::string& path);  // .lua .txt .json .bytes
  // .png .jpg; throws naming the sprite when it is larger than kMaxImagePixels or does not fit
  // the texture budget (engine.limits().textureBudget) next to the sprites already loaded.
  std::shared_ptr<Sprite> LoadSprite(const std::string& path);
  // Decoded bytes of the sprites' textures still in memory (cached or held by objects).
  size_t textureBytes();
  std::shared_ptr<AudioClip> LoadClip(const std::string& path);  // .wav .ogg
  std::shared_ptr<Prefab> LoadPrefab(const std::string& path);   // .json
  std::shared_ptr<Material> LoadMaterial(const std::string& path);  // .mat.json
  void ClearCache();
  // Resource paths under the root folder with the extension, without it ("Sprites/ball"), for
  // "did you mean" hints; bounded, as a hint needs no more.
  std::vector<std::string> List(const std::string& ext) const;

  // Finds the bytes for `path` + one of `exts`; sets `found` to the full relative name.
  std::optional<std::string> Read(const std::string& path, const std::vector<std::string>& exts, std::string* found = nullptr);

 private:
  Engine& engine_;
  std::string root_;
  std::vector<std::pair<int, Source>> sources_;
  int nextId_ = 1;
  std::map<std::string, std::shared_ptr<Sprite>> sprites_;
  std::vector<std::weak_ptr<Texture>> decoded_;
  std::map<std::string, std::shared_ptr<AudioClip>> clips_;
  std::map<std::string, std::shared_ptr<Prefab>> prefabs_;
  std::map<std::string, std::shared_ptr<Material>> materials_;
};

std::optional<std::string> ReadFile(const std::string& path);
// Writes through a temporary file and a rename, so a crash never leaves half a file.
void WriteFileAtomic(const std::string& path, const std::string& bytes);

}  // namespace mg
