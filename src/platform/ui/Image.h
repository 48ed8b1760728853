#pragma once
#include <memory>

#include "platform/ui/Graphic.h"

namespace mg {

struct Sprite;
class Material;

class Image : public Graphic {
 public:
  std::shared_ptr<Sprite> sprite;
  std::shared_ptr<Material> material;  // shared between images until one asks for its own
  // This image's own copy of its material, made on first use.
  Material& materialInstance();
  // Sets `size` to the sprite's pixel size.
  void SetNativeSize();

 private:
  bool ownMaterial_ = false;
};

}  // namespace mg
