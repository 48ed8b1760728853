/*
 * Finds game files by path, usually given without an extension, and turns them into sprites,
 * clips, prefabs and materials, with one cache per kind. The typed loaders check their cache,
 * fetch bytes through Read and return null when nothing is found. Mounting or unmounting a source
 * empties the caches, so later loads see the new set. Sprite textures are also tracked by weak
 * pointers that survive this, so the texture budget still counts those in use elsewhere.
 */
#include "platform/assets/Resources.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/assets/ImageProbe.h"
#include "platform/assets/SceneFile.h"
#include "platform/assets/Sprite.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/render/Shaders.h"

namespace mg {

// A missing file, a folder or a file that cannot be opened gives nullopt; an empty file gives an
// empty string, so callers can tell the two apart.
std::optional<std::string> ReadFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes beside the target and renames, so a failed write leaves the old file in place. The
// temporary name is fixed, so a path must have only one writer at a time.
void WriteFileAtomic(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(path + ": cannot write");
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes buffered bytes out now, so that a full disk shows in the stream state before the
    // rename.
    out.flush();
    if (!out) {
      out.close();
      std::remove(tmp.c_str());
      throw std::runtime_error(path + ": write failed (disk full?)");
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error(path + ": cannot replace");
  }
}

// The source mounted last is asked first by Read. The returned id is what Unmount needs.
int Resources::Mount(Source source) {
  sources_.emplace_back(nextId_, std::move(source));
  ClearCache();
  return nextId_++;
}

void Resources::Unmount(int id) {
  std::erase_if(sources_, [id](auto& p) { return p.first == id; });
  ClearCache();
}

// Objects still held elsewhere stay alive, but the next load of the same path builds a new one.
// decoded_ is left alone because those textures still use memory.
void Resources::ClearCache() {
  sprites_.clear();
  clips_.clear();
  prefabs_.clear();
  materials_.clear();
}

// Drops expired entries while it adds up the living ones. A 1024x512 texture counts as 2097152
// bytes even while its pixel buffer is empty.
size_t Resources::textureBytes() {
  size_t total = 0;
  std::erase_if(decoded_, [&](const std::weak_ptr<Texture>& w) {
    auto t = w.lock();
    // What the pixels take once decoded, whether or not anything has drawn them yet.
    if (t) total += std::max(t->rgba.size(), size_t(std::max(t->width, 0)) * size_t(std::max(t->height, 0)) * 4);
    return !t;
  });
  return total;
}

std::optional<std::string> Resources::Read(const std::string& path, const std::vector<std::string>& exts, std::string* found) {
  // Checked before mounted sources as well as the root folder. The ".." test is a plain text
  // search, so a name such as "a..b" is refused too.
  if (path.empty() || path.find("..") != std::string::npos || path.front() == '/') return std::nullopt;
  for (auto& ext : exts) {
    // Extensions are the outer loop, so their order outranks the sources: "x.png" in the root
    // folder wins over "x.jpg" in a mount.
    std::string rel = path + ext;
    for (auto it = sources_.rbegin(); it != sources_.rend(); ++it)
      if (auto b = it->second(rel)) {
        if (found) *found = rel;
        return b;
      }
    if (!root_.empty())
      if (auto b = ReadFile(root_ + "/" + rel)) {
        if (found) *found = rel;
        return b;
      }
  }
  return std::nullopt;
}

std::optional<std::string> Resources::LoadText(const std::string& path) {
  return Read(path, {"", ".lua", ".txt", ".json", ".bytes"});
}

std::shared_ptr<Sprite> Resources::LoadSprite(const std::string& path) {
  if (auto it = sprites_.find(path); it != sprites_.end()) return it->second;
  std::string found;
  auto bytes = Read(path, {".png", ".jpg", ".jpeg"}, &found);
  if (!bytes) return nullptr;
  auto sprite = std::make_shared<Sprite>();
  // Without a "/" the search gives npos, and npos + 1 wraps to 0, so the whole path becomes the
  // name.
  sprite->name = path.substr(path.find_last_of('/') + 1);
  // The header says what decoding will cost; refuse before the decoder allocates it.
  ImageInfo info = ProbeImage(*bytes);
  size_t cost = size_t(std::max(info.width, 0)) * size_t(std::max(info.height, 0)) * 4;
  size_t budget = engine_.limits().textureBudget;
  // A header without a size, or with more pixels than kMaxImagePixels, skips the budget test and
  // goes on to PrepareImage. A 2048x2048 image costs 16 MiB here.
  if (info.width > 0 && info.height > 0 && static_cast<long long>(info.width) * info.height <= kMaxImagePixels &&
      textureBytes() + cost > budget) {
    // Rounds up, and uses KiB for small uneven sizes: 1.5 MiB is shown as 1536 KiB.
    auto mib = [](size_t b) {
      return b % (1 << 20) == 0 || b >= (size_t(16) << 20) ? std::to_string((b + (1 << 20) - 1) >> 20) + " MiB"
                                                            : std::to_string((b + 1023) >> 10) + " KiB";
    };
    throw std::runtime_error(found + ": sprite '" + path + "' (" + std::to_string(info.width) + "x" + std::to_string(info.height) + ", " +
                             mib(cost) + " decoded) does not fit the game's texture budget of " + mib(budget) + " (" +
                             mib(textureBytes()) + " in use)");
  }
  sprite->texture = PrepareImage(std::move(*bytes), found);
  decoded_.push_back(sprite->texture);
  sprites_[path] = sprite;
  return sprite;
}

std::shared_ptr<AudioClip> Resources::LoadClip(const std::string& path) {
  if (auto it = clips_.find(path); it != clips_.end()) return it->second;
  std::string found;
  auto bytes = Read(path, {".wav", ".ogg"}, &found);
  if (!bytes) return nullptr;
  auto clip = AudioClip::FromBytes(path.substr(path.find_last_of('/') + 1), std::move(*bytes), found);
  clips_[path] = clip;
  return clip;
}

std::shared_ptr<Prefab> Resources::LoadPrefab(const std::string& path) {
  if (auto it = prefabs_.find(path); it != prefabs_.end()) return it->second;
  std::string found;
  auto bytes = Read(path, {".json"}, &found);
  if (!bytes) return nullptr;
  auto p = std::make_shared<Prefab>();
  p->name = path.substr(path.find_last_of('/') + 1);
  p->file = found;
  // Parsed before the cache is touched, so a file that fails to parse is read again on the next
  // request.
  p->node = SceneFile::Parse(*bytes, found);
  prefabs_[path] = p;
  return p;
}

std::shared_ptr<Material> Resources::LoadMaterial(const std::string& path) {
  if (auto it = materials_.find(path); it != materials_.end()) return it->second;
  std::string found;
  // The longer extension comes first, so "x.mat.json" is preferred to "x.json".
  auto bytes = Read(path, {".mat.json", ".json"}, &found);
  if (!bytes) return nullptr;
  auto m = Material::FromJson(SceneFile::Parse(*bytes, found), found, &engine_.shaders());
  materials_[path] = m;
  return m;
}

// Lists the root folder only, not mounted sources, and returns paths without the extension, as the
// loaders expect them. It stops after 4096 items, folders included, or at the first listing error,
// and returns what it has by then.
std::vector<std::string> Resources::List(const std::string& ext) const {
  std::vector<std::string> out;
  std::error_code ec;
  if (root_.empty() || !std::filesystem::is_directory(root_, ec)) return out;
  size_t seen = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ec); !ec && it != std::filesystem::recursive_directory_iterator() && seen < 4096;
       it.increment(ec), ++seen) {
    std::string rel = std::filesystem::relative(it->path(), root_, ec).generic_string();
    if (rel.size() > ext.size() && rel.compare(rel.size() - ext.size(), ext.size(), ext) == 0) out.push_back(rel.substr(0, rel.size() - ext.size()));
  }
  return out;
}

}  // namespace mg
