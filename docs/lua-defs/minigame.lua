---@meta
-- Lua definitions of the minigame engine and module API, generated from the binding's registry
-- by `minigame api --lua-defs OUT_DIR`. Do not edit: regenerate.

---@class Vec2
---@field x number
---@field y number

---@class Vec3
---@field x number
---@field y number
---@field z number

---@class Color
---@field r number
---@field g number
---@field b number
---@field a number

---@class Event
local Event = {}
---@param fn function
---@param obj? any
function Event:Add(fn, obj) end
---@param fn function
---@param obj? any
function Event:Remove(fn, obj) end
---@return integer
function Event:Count() end
function Event:Clear() end

---@type Event
UpdateBeat = nil
---@type Event
LateUpdateBeat = nil
---@type Event
FixedUpdateBeat = nil

---@param name string
---@return Event
function event(name) end

---Whether an engine object is alive (a destroyed one reads as absent).
---@param object any
---@return boolean
function IsAlive(object) end

---@param object any
---@return boolean
function IsNull(object) end

---@class LuaLog
LuaLog = {}
---@param ... any
function LuaLog.Error(...) end
---@param ... any
function LuaLog.Log(...) end
---@param ... any
function LuaLog.Warning(...) end

---@class PETimeUnit
---@field Day number
---@field Hour number
---@field Millisecond number
---@field Minute number
---@field Second number
PETimeUnit = {}

---@class engine
engine = {}

---@class Animator : Component
---@field currentState any read-only
engine.Animator = {}
---@param state any
function engine.Animator:Play(state) end

---@class Application
---@field dataPath any read-only (static)
---@field persistentDataPath any read-only (static)
engine.Application = {}
---@param ... any
function engine.Application.Quit(...) end

---@class AudioClip
---@field length any read-only
---@field name any read-only
engine.AudioClip = {}

---@class AudioSource : Component
---@field clip any
---@field isPlaying any read-only
---@field loop any
---@field playOnEnable any
---@field volume any
engine.AudioSource = {}
---@param ... any
function engine.AudioSource:Play(...) end
---@param ... any
function engine.AudioSource:Stop(...) end

---@class BoxCollider2D : Collider2D
---@field size any
engine.BoxCollider2D = {}

---@class Button : Component
---@field interactable any
---@field listenerCount any read-only
engine.Button = {}
---@param fn any
function engine.Button:AddListener(fn) end
---@param ... any
function engine.Button:Click(...) end
---@param ... any
function engine.Button:RemoveAllListeners(...) end
---@param id any
function engine.Button:RemoveListener(id) end

---@class CircleCollider2D : Collider2D
---@field radius any
engine.CircleCollider2D = {}

---@class Collider2D : Component
---@field bounciness any
---@field friction any
---@field isTrigger any
---@field material any
---@field offset any
engine.Collider2D = {}

---@class engine.Color
engine.Color = {}
---@param ... any
function engine.Color.Clone(...) end
---@param ... any
function engine.Color.FromHex(...) end
---@param ... any
function engine.Color.Lerp(...) end
---@param ... any
function engine.Color.New(...) end
---@param ... any
function engine.Color.Set(...) end

---@class Component
---@field enabled any
---@field entity any read-only
---@field isActiveAndEnabled any read-only
---@field name any read-only
---@field transform any read-only
engine.Component = {}
---@param type any
function engine.Component:GetComponent(type) end
---@param name any
---@param parent any
function engine.CreateEntity(name, parent) end
---@param object any
---@param delay any
function engine.Destroy(object, delay) end

---@class Entity
---@field active any
---@field activeInHierarchy any read-only
---@field activeSelf any read-only
---@field layer any
---@field name any
---@field tag any
---@field transform any read-only
engine.Entity = {}
---@param type any
function engine.Entity:AddComponent(type) end
---@param type any
function engine.Entity:GetComponent(type) end
---@param type any
---@param includeInactive any
function engine.Entity:GetComponentInChildren(type, includeInactive) end
---@param active any
function engine.Entity:SetActive(active) end
---@param path any
function engine.Find(path) end
---@param tag any
function engine.FindWithTag(tag) end

---@class Graphic : Component
---@field color any
---@field raycastTarget any
---@field size any
engine.Graphic = {}

---@class Image : Graphic
---@field sprite any
engine.Image = {}
---@param ... any
function engine.Image:SetNativeSize(...) end

---@class Input
---@field pointerPosition any read-only (static)
engine.Input = {}
---@param key any
function engine.Input.GetKey(key) end
---@param key any
function engine.Input.GetKeyDown(key) end
---@param ... any
function engine.Input.GetPointer(...) end
---@param ... any
function engine.Input.GetPointerDown(...) end
---@param ... any
function engine.Input.GetPointerUp(...) end
---@param ... any
function engine.Input.IsPointerOverUI(...) end
---@param original any
---@param parent any
function engine.Instantiate(original, parent) end
---@param ... any
function engine.IsAlive(...) end
---@param ... any
function engine.IsNull(...) end
---@param name any
function engine.LoadScene(name) end

---@class Log
engine.Log = {}
---@param ... any
function engine.Log.Error(...) end
---@param ... any
function engine.Log.Info(...) end
---@param ... any
function engine.Log.Warning(...) end

---@class Physics2D
---@field gravity any (static)
engine.Physics2D = {}
---@param centre any
---@param size any
---@param angle any
---@param layerMask any
function engine.Physics2D.OverlapBox(centre, size, angle, layerMask) end
---@param centre any
---@param size any
---@param angle any
---@param layerMask any
function engine.Physics2D.OverlapBoxAll(centre, size, angle, layerMask) end

---@class Prefab
---@field name any read-only
engine.Prefab = {}

---@class Random
---@field value any read-only (static)
engine.Random = {}
---@param min any
---@param max any
function engine.Random.Range(min, max) end
---@param min any
---@param max any
function engine.Random.RangeFloat(min, max) end
---@param min any
---@param max any
function engine.Random.RangeInt(min, max) end
---@param seed any
function engine.Random.Seed(seed) end

---@class Resources
engine.Resources = {}
---@param path any
function engine.Resources.LoadClip(path) end
---@param path any
function engine.Resources.LoadPrefab(path) end
---@param path any
function engine.Resources.LoadSprite(path) end
---@param path any
function engine.Resources.LoadText(path) end

---@class Rigidbody2D : Component
---@field angularVelocity any
---@field bodyType any
---@field continuous any
---@field fixedRotation any
---@field gravityScale any
---@field mass any
---@field velocity any
engine.Rigidbody2D = {}

---@class Screen
---@field height any read-only (static)
---@field width any read-only (static)
engine.Screen = {}

---@class Settings
engine.Settings = {}
---@param key any
function engine.Settings.Delete(key) end
---@param key any
---@param default any
function engine.Settings.GetInt(key, default) end
---@param key any
---@param default any
function engine.Settings.GetString(key, default) end
---@param key any
function engine.Settings.Has(key) end
---@param key any
---@param value any
function engine.Settings.SetInt(key, value) end
---@param key any
---@param value any
function engine.Settings.SetString(key, value) end

---@class Sprite
---@field height any read-only
---@field name any
---@field size any read-only
---@field width any read-only
engine.Sprite = {}

---@class TextLabel : Graphic
---@field align any
---@field bold any
---@field fontSize any
---@field text any
engine.TextLabel = {}

---@class Time
---@field deltaTime any read-only (static)
---@field fixedDeltaTime any read-only (static)
---@field frameCount any read-only (static)
---@field targetFrameRate any (static)
---@field time any read-only (static)
---@field timeScale any (static)
---@field unscaledDeltaTime any read-only (static)
---@field unscaledTime any read-only (static)
engine.Time = {}

---@class Transform : Component
---@field childCount any read-only
---@field eulerAngles any
---@field localEulerAngles any
---@field localPosition any
---@field localScale any
---@field lossyScale any read-only
---@field parent any
---@field path any read-only
---@field position any
---@field siblingIndex any
engine.Transform = {}
---@param path any
function engine.Transform:Find(path) end
---@param index any
function engine.Transform:GetChild(index) end
---@param ... any
function engine.Transform:GetEulerAngles(...) end
---@param ... any
function engine.Transform:GetLocalEulerAngles(...) end
---@param ... any
function engine.Transform:GetLocalPosition(...) end
---@param ... any
function engine.Transform:GetLocalScale(...) end
---@param ... any
function engine.Transform:GetPosition(...) end
---@param ancestor any
function engine.Transform:IsChildOf(ancestor) end
---@param x any
---@param y any
---@param z any
function engine.Transform:SetEulerAngles(x, y, z) end
---@param x any
---@param y any
---@param z any
function engine.Transform:SetLocalEulerAngles(x, y, z) end
---@param x any
---@param y any
---@param z any
function engine.Transform:SetLocalPosition(x, y, z) end
---@param x any
---@param y any
---@param z any
function engine.Transform:SetLocalScale(x, y, z) end
---@param parent any
---@param worldPositionStays any
function engine.Transform:SetParent(parent, worldPositionStays) end
---@param x any
---@param y any
---@param z any
function engine.Transform:SetPosition(x, y, z) end

---@class engine.Vec2
engine.Vec2 = {}
---@param ... any
function engine.Vec2.Clone(...) end
---@param ... any
function engine.Vec2.Distance(...) end
---@param ... any
function engine.Vec2.Dot(...) end
---@param ... any
function engine.Vec2.Lerp(...) end
---@param ... any
function engine.Vec2.Magnitude(...) end
---@param ... any
function engine.Vec2.New(...) end
---@param ... any
function engine.Vec2.Normalized(...) end
---@param ... any
function engine.Vec2.One(...) end
---@param ... any
function engine.Vec2.Set(...) end
---@param ... any
function engine.Vec2.Zero(...) end

---@class engine.Vec3
engine.Vec3 = {}
---@param ... any
function engine.Vec3.Clone(...) end
---@param ... any
function engine.Vec3.Distance(...) end
---@param ... any
function engine.Vec3.Dot(...) end
---@param ... any
function engine.Vec3.Lerp(...) end
---@param ... any
function engine.Vec3.Magnitude(...) end
---@param ... any
function engine.Vec3.New(...) end
---@param ... any
function engine.Vec3.Normalized(...) end
---@param ... any
function engine.Vec3.One(...) end
---@param ... any
function engine.Vec3.Set(...) end
---@param ... any
function engine.Vec3.Zero(...) end

---@class tween
tween = {}
---@param graphic any
---@param color any
---@param duration any
function tween.Color(graphic, color, duration) end
---@param label any
---@param from any
---@param to any
---@param duration any
function tween.Counter(label, from, to, duration) end

---@class tween.Ease
---@field InCubic string
---@field InOutCubic string
---@field InOutQuad string
---@field InOutSine string
---@field InQuad string
---@field InSine string
---@field Linear string
---@field OutBack string
---@field OutCubic string
---@field OutQuad string
---@field OutSine string
tween.Ease = {}
---@param graphic any
---@param alpha any
---@param duration any
function tween.Fade(graphic, alpha, duration) end
---@param target any
function tween.Kill(target) end
---@param ... any
function tween.KillAll(...) end
---@param transform any
---@param to any
---@param duration any
function tween.Move(transform, to, duration) end
---@param transform any
---@param to any
---@param duration any
function tween.MoveLocal(transform, to, duration) end
---@param transform any
---@param x any
---@param duration any
function tween.MoveLocalX(transform, x, duration) end
---@param transform any
---@param y any
---@param duration any
function tween.MoveLocalY(transform, y, duration) end
---@param transform any
---@param x any
---@param duration any
function tween.MoveX(transform, x, duration) end
---@param transform any
---@param y any
---@param duration any
function tween.MoveY(transform, y, duration) end
---@param transform any
---@param euler any
---@param duration any
function tween.Rotate(transform, euler, duration) end
---@param transform any
---@param euler any
---@param duration any
function tween.RotateLocal(transform, euler, duration) end
---@param transform any
---@param to any
---@param duration any
function tween.Scale(transform, to, duration) end
---@param transform any
---@param x any
---@param duration any
function tween.ScaleX(transform, x, duration) end
---@param transform any
---@param y any
---@param duration any
function tween.ScaleY(transform, y, duration) end
---@param transform any
---@param duration any
---@param strength any
---@param vibrato any
---@param randomness any
---@param fadeOut any
function tween.ShakePosition(transform, duration, strength, vibrato, randomness, fadeOut) end
---@param transform any
---@param duration any
---@param strength any
---@param vibrato any
---@param randomness any
---@param fadeOut any
function tween.ShakeRotation(transform, duration, strength, vibrato, randomness, fadeOut) end

---@class Tween
---@field isActive any read-only
---@field isPaused any read-only
tween.Tween = {}
---@param ... any
function tween.Tween:Kill(...) end
---@param fn any
function tween.Tween:OnComplete(fn) end
---@param ... any
function tween.Tween:Pause(...) end
---@param ... any
function tween.Tween:Resume(...) end
---@param ease any
function tween.Tween:SetEase(ease) end
---@param loops any
function tween.Tween:SetLoops(loops) end
---@param from any
---@param to any
---@param duration any
---@param fn any
---@param target any
function tween.Value(from, to, duration, fn, target) end

---@class CollisionCheck : Component
---@field enterCallBack any
---@field exitCallBack any
---@field failedCallBack any
---@field successCallBack any
---@field targetTag any
CollisionCheck = {}

---@class DOShake : Component
---@field duration any
---@field fadeOut any
---@field randomness any
---@field rotateValue any
---@field shakeValue any
---@field snapping any
---@field vibrato any
DOShake = {}
---@param ... any
function DOShake:KillShake(...) end

---@class DestroySelf : Component
---@field destroyTime any
DestroySelf = {}

---@class GameRoot : Component
---@field netSvc any
---@field playerInfo1 any
---@field playerInfo2 any
---@field Instance any (static)
---@field UserInfo any read-only (static)
---@field userHeadSprite any (static)
---@field userToken any (static)
GameRoot = {}
---@param score1 any
---@param score2 any
function GameRoot:GameOver(score1, score2) end
---@param p1Path any
---@param p2Path any
function GameRoot:InitPlayerInfoPanel(p1Path, p2Path) end
---@param score1 any
---@param score2 any
function GameRoot:ReqUpdateScore(score1, score2) end
---@param score1 any
---@param score2 any
function GameRoot:RspUpdateScore(score1, score2) end
---@param ... any
function GameRoot:StartLua(...) end

---@class LoadController : Component
---@field luaFileName any
LoadController = {}
---@param functionName any
function LoadController:CallLuaFunction(functionName) end

---@class LuaProfiler
LuaProfiler = {}
---@param name any
function LuaProfiler.BeginSample(name) end
---@param ... any
function LuaProfiler.Clear(...) end
---@param ... any
function LuaProfiler.EndSample(...) end
---@param name any
function LuaProfiler.GetCount(name) end
---@param name any
function LuaProfiler.GetTotal(name) end
---@param ... any
function LuaProfiler.Report(...) end

---@class LuaTools : Component
LuaTools = {}
---@param obj any
---@param func any
function LuaTools.AddBtnLis(obj, func) end
---@param trans any
---@param size any
---@param angle any
function LuaTools.GetOverlapBoxTran(trans, size, angle) end
---@param ... any
function LuaTools.OverlapBoxTransArray(...) end

---@class MiniGameController : Component
---@field luaFileName any
---@field Instance any (static)
MiniGameController = {}
---@param functionName any
function MiniGameController:CallLuaFunction(functionName) end
---@param ClipName any
function MiniGameController:PlayAudio(ClipName) end
---@param level any
function MiniGameController:SetLevelStatistics(level) end

---@type Time
Time = engine.Time

---@class TimerSvc : Component
---@field Instance any read-only (static)
TimerSvc = {}
---@param callback any
---@param delay any
---@param count any
function TimerSvc:AddFrameTask(callback, delay, count) end
---@param callback any
---@param delay any
---@param timeUnit any
---@param count any
function TimerSvc:AddTimeTask(callback, delay, timeUnit, count) end
---@param tid any
function TimerSvc:DelFrameTask(tid) end
---@param tid any
function TimerSvc:DelTask(tid) end
---@param ... any
function TimerSvc:GetNowTime(...) end
---@param tid any
---@param callback any
---@param delay any
---@param count any
function TimerSvc:ReplaceFrameTask(tid, callback, delay, count) end
---@param tid any
---@param callback any
---@param delay any
---@param timeUnit any
---@param count any
function TimerSvc:ReplaceTimeTask(tid, callback, delay, timeUnit, count) end

---@class TriggerCheck : Component
---@field enterCallBack any
---@field exitCallBack any
---@field failedCallBack any
---@field successCallBack any
---@field targetTag any
TriggerCheck = {}
