// MyTools::SetSpriteByURL: the one MyTools operation that needs the engine.
#include "minigame/GameRoot.h"
#include "net/MyTools.h"
#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"
#include "platform/core/Routine.h"
#include "platform/ui/Image.h"
#include "platform/web/WebRequest.h"

namespace mg::net {

// The routine suspends once, at the wait for the download, so whatever it needs afterwards is
// either a parameter or looked up again.
Routine MyTools::SetSpriteByURL(Ref<Image> image, std::string url, bool isUser) {
  Image* target = image.Get();
  if (!target) co_return;
  Engine& engine = target->engine();
  std::shared_ptr<WebRequest> req = WebRequest::GetTexture(engine, url);
  co_await WaitFor(req->op);
  if (req->transportFailed()) {
    engine.log().Info("Velt URL获取头像失败:" + req->error());
    co_return;
  }
  auto sprite = std::make_shared<Sprite>();
  sprite->name = url;
  sprite->texture = req->texture();
  // The image is fetched again because it may have gone during the wait; the user's sprite below
  // is kept even then.
  if (Image* img = image.Get()) img->sprite = sprite;
  if (isUser) GameRoot::userHeadSprite = sprite;
}

}  // namespace mg::net
