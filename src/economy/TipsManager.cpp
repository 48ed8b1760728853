/*
 * Runs four jobs on one component: a hint panel, a counting coin label, a burst of currency pieces
 * and an ad countdown. A burst request goes from StartPlay through PlayerAttack to
 * BoombToCollectCurrency, whose routine scatters the pieces, pauses, flies them to the target and
 * then runs the queued callbacks. ani marks a burst as running while finshCallback gathers
 * callbacks, and onShow guards the hint in a similar way. The label count and the burst are both
 * routines of this component, so the StopAllRoutines in ShowCoin ends either one.
 */
#include "economy/TipsManager.h"

#include <charconv>
#include <cmath>

#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"
#include "platform/tween/TweenManager.h"
#include "sdk/NewAdsManager.h"

namespace mg {

Ref<TipsManager> TipsManager::Instance;

// The first manager created becomes the shared one; a later one leaves Instance alone while it is
// set.
void TipsManager::OnCreate() {
  if (!Instance) Instance = this;
}

int TipsManager::DrawGap() {
  if (drawGap) return drawGap();
  int r = int(engine().random().RangeInclusive(1, 1000));
  return r > 500 ? 3 : 2;
}

// A hint grows for 0.5 s, holds for half of delay and shrinks for 0.5 s, so a delay of 2 gives 2 s
// in all. onShow stays true for that whole time.
void TipsManager::ShowHint(const std::string& tips, float delay) {
  if (onShow) return;  // dropped, not queued
  Entity* panel = TipsPanel.Get();
  if (!panel) return;
  float hold = delay * 0.5f;
  onShow = true;
  engine().Trace("hint> " + tips);
  if (TextLabel* t = TipsTxt.Get()) t->SetText(tips);
  panel->SetActive(true);
  Transform& pt = panel->transform();
  // The current scale is what the panel grows back to, so it has to be read before the panel is
  // set to half size.
  Vec3 full = pt.localScale();
  pt.SetLocalScale({0.5f, 0.5f, 0.5f});
  Ref<TipsManager> self(this);
  engine().tweens().Scale(pt, full, 0.5f).OnComplete([self, hold] {
    TipsManager* tm = self.Get();
    if (!tm) return;
    // A tween from 0 to 0 serves as a plain timer for the hold.
    tm->engine().tweens().Value(0, 0, hold, nullptr, tm).OnComplete([self] {
      if (TipsManager* t = self.Get()) t->HideHint();
    });
  });
}

void TipsManager::HideHint() {
  Entity* panel = TipsPanel.Get();
  if (!panel) {
    onShow = false;
    return;
  }
  Ref<TipsManager> self(this);
  Ref<Entity> p(panel);
  engine().tweens().Scale(panel->transform(), Vec3{0, 0, 0}, 0.5f).OnComplete([self, p] {
    if (Entity* e = p.Get()) {
      // The next ShowHint reads this scale as its goal and would grow to zero if the shrunken
      // scale were left in place.
      e->transform().SetLocalScale({1, 1, 1});
      e->SetActive(false);
    }
    if (TipsManager* t = self.Get()) t->onShow = false;
  });
}

void TipsManager::ShowCoin(TextLabel* coinText, int coinValue, int changeCount, float spaceTime) {
  StopAllRoutines();
  // Cleared along with the routines, so isPlaying does not go by a stopped burst.
  ani = {};
  if (!coinText)
    if (Entity* tagged = engine().FindWithTag("CoinsTxt")) coinText = tagged->GetComponent<TextLabel>();
  if (!coinText) return;
  StartRoutine(ShowCoinAni(Ref<TextLabel>(coinText), coinValue, changeCount, spaceTime));
}

Routine TipsManager::ShowCoinAni(Ref<TextLabel> coinText, int coinValue, int changeCount, float spaceTime) {
  float value = 0;
  if (TextLabel* l = coinText.Get(); l && !l->text().empty()) {
    const std::string& s = l->text();
    int parsed = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
    // The whole text has to parse: "120" counts from 120, while "120k" counts from 0.
    if (ec == std::errc() && p == s.data() + s.size())
      value = float(parsed);
    else
      engine().log().Info("ShowCoin: '" + s + "' is not a whole number; counting from 0");
  }
  // From 100 to 200 in 4 changes the step is 25, and the label shows 125, 150, 175 and 200. A
  // changeCount of 0 or less skips the loop.
  float step = (1.f / float(changeCount)) * (float(coinValue) - value);
  for (int i = 0; i < changeCount; ++i) {
    value += step;
    if (TextLabel* l = coinText.Get()) l->SetText(std::to_string(int(std::trunc(value))));
    co_await WaitSeconds(spaceTime);
  }
  // Summed float steps can end just below the goal and truncate to one less, so the exact integer
  // is written last.
  if (TextLabel* l = coinText.Get()) l->SetText(std::to_string(coinValue));
}

void TipsManager::StartPlay(Entity& StartPos, int moneyType, int count, std::function<void()> callback) {
  _startPos = StartPos.transform().position();
  StartRoutine(PlayerAttack(moneyType, count, std::move(callback)));
}

Routine TipsManager::PlayerAttack(int type, int Count, std::function<void()> action) {
  if (type == 2 || type == 1) {
    co_await WaitSeconds(0.1);
    Entity* target = (type == 2 ? coinTargetTrans : diaTargetTrans).Get();
    Vec3 to = target ? target->transform().position() : _startPos;
    BoombToCollectCurrency(Count, to, type);
  }
  // Every request's callback runs once, when the burst that is running (or starts now) ends.
  if (action) finshCallback.push_back(std::move(action));
}

void TipsManager::BoombToCollectCurrency(int count, Vec3 to, int type) {
  if (isPlaying()) return;
  // The parent comes first because CreateCurrencyObj returns null without it.
  CreateParent();
  ani = StartRoutine(_BoombToCollectCurrency(count, to, type));
}

void TipsManager::CreateParent() {
  Entity* p = engine().CreateEntity("parentOfCurrency", &transform());
  p->transform().SetPosition(_startPos);
  parentOfCurrency = p;
}

Entity* TipsManager::CreateCurrencyObj(int type) {
  Image* tpl = (type == 1 ? diaTemplate : coinTemplate).Get();
  Entity* parent = parentOfCurrency.Get();
  if (!tpl || !parent) return nullptr;
  Entity* piece = SceneFile::Instantiate(engine(), tpl->entity());
  // SizeNum is a divisor: 2 makes pieces of half scale, and it must not be 0.
  float s = 1.f / SizeNum;
  piece->transform().SetLocalScale({s, s, s});
  piece->SetActive(true);
  piece->transform().SetParent(&parent->transform(), true);
  piece->transform().SetPosition(parent->transform().position());
  return piece;
}

Routine TipsManager::_BoombToCollectCurrency(int count, Vec3 to, int type) {
  int n = std::min(count, maxCount);
  std::vector<Ref<Entity>> pieces;
  for (int i = 0; i < n; ++i)
    if (Entity* p = CreateCurrencyObj(type)) pieces.emplace_back(p);
  co_await ExporeOut(pieces);
  co_await WaitSeconds(timeToStop);
  co_await FlyToPos(pieces, to);
  // The pieces are children of this object and go with it.
  if (Entity* p = parentOfCurrency.Get()) engine().Destroy(p);
  // Moved out before the calls, so a callback that leads to a new request appends to the member
  // list and not to the one being walked.
  auto callbacks = std::move(finshCallback);
  finshCallback.clear();
  for (auto& cb : callbacks) engine().Guarded(cb);
  ani = {};
}

Routine TipsManager::ExporeOut(std::vector<Ref<Entity>> currencyObj) {
  std::vector<Vec3> targets;
  Random& rng = engine().random();
  auto u = [&rng] { return float(rng.RangeFloat(-1, 1)); };
  for (auto& r : currencyObj) {
    Vec2 d;
    // Redraws until the point lies inside the unit circle, which spreads the pieces evenly over a
    // disc of radius range.
    do d = {u(), u()};
    while (d.x * d.x + d.y * d.y > 1);
    Vec3 p = r ? r->transform().position() : Vec3{};
    targets.push_back(p + Vec3{d.x, d.y, 0} * range);
  }
  float timer = 0;
  while (timer < timeToBoom) {
    timer += float(engine().time().deltaTime);
    // k is applied to the current position, not the starting one, so pieces rush out early: with k
    // at 1/3, 2/3 and 1, the distance left is 2/3, 2/9 and 0.
    float k = std::min(1.f, timer / timeToBoom);
    for (size_t i = 0; i < currencyObj.size(); ++i)
      if (Entity* e = currencyObj[i].Get()) e->transform().SetPosition(Vec3::Lerp(e->transform().position(), targets[i], k));
    co_await NextFrame();
  }
}

Routine TipsManager::FlyToPos(std::vector<Ref<Entity>> currencyObj, Vec3 to) {
  std::vector<Vec3> starts;
  // A missing piece still gets an entry, which keeps starts and currencyObj aligned by index.
  for (auto& r : currencyObj) starts.push_back(r ? r->transform().position() : Vec3{});
  float timer = 0;
  while (timer < timeToCollect) {
    timer += float(engine().time().deltaTime);
    float k = std::min(1.f, timer / timeToCollect);
    for (size_t i = 0; i < currencyObj.size(); ++i)
      if (Entity* e = currencyObj[i].Get()) e->transform().SetPosition(starts[i] + (to - starts[i]) * k);
    co_await NextFrame();
  }
}

// Counts calls down to the next ad. A draw of 3 lets two calls pass and shows the ad on the third,
// then draws again; -1 means nothing has been drawn yet.
void TipsManager::IsShowInsert() {
  if (WillShowInsert == -1) WillShowInsert = DrawGap();
  engine().log().Info("WillShowInsert:" + std::to_string(WillShowInsert));
  --WillShowInsert;
  if (WillShowInsert > 0) return;
  WillShowInsert = DrawGap();
  engine().log().Info("WillShowInsert Random:" + std::to_string(WillShowInsert));
  if (NewAdsManager* ads = NewAdsManager::Instance.Get()) ads->ShowInterPageAd();
}

}  // namespace mg
