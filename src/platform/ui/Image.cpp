/*
 * Sizes an image to its sprite and separates its material from the shared one.
 */
#include "platform/ui/Image.h"

#include "platform/assets/Sprite.h"
#include "platform/render/Shaders.h"

namespace mg {

Material& Image::materialInstance() {
  if (!ownMaterial_) {
    // Without the copy, changes would show on every image sharing the material.
    material = material ? std::make_shared<Material>(*material) : std::make_shared<Material>();
    ownMaterial_ = true;
  }
  return *material;
}

void Image::SetNativeSize() {
  if (sprite) size = sprite->size();
}

}  // namespace mg
