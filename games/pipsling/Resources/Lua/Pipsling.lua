-- Pipsling: a board turns; each tap throws a dart. A dart that reaches the board sticks and
-- turns with it; a dart that touches a stuck dart fails the level. Stick them all to win.

Pipsling = {}

local Vec2, Vec3 = engine.Vec2, engine.Vec3

local BOARD_Y = 350        -- board centre
local BOARD_RADIUS = 210
local EMBED = 25           -- how deep a tip goes into the board
local DART_HALF = 110      -- half the dart's length: the tip is this far above its centre
local START_Y = -600       -- where a waiting dart sits
local FLIGHT_SPEED = 3200  -- units per second

local skin = 1
local state = "idle"       -- idle, playing, won, failed
local level = 1
local board, waiting, flying
local stuck = {}
local left = 0             -- darts still to throw
local angle, spin, clock = 0, 0, 0
local nextLevelTask, shakeTask  -- timer task ids

-- Match mode (GameRoot.Instance exists). This file runs in two Lua states: the mini-game
-- scene's (MiniGameController.Instance is set when it runs), which plays a timed round and
-- sends each score change, and the launcher's, which receives the opponent's scores and turns
-- the waiting animation. The two meet in the scene: the opponent's score label.
local ROUND_SECONDS = 20
local LEVEL_BONUS = 3
local inGameState = MiniGameController.Instance ~= nil
local roundPending = inGameState and GameRoot.Instance ~= nil
local round = nil          -- {left = seconds, mine = score} while a match round runs

local function playfield() return engine.Find("Playfield") end
local function panel(path) return engine.Find("MiniGame").transform:Find(path) end
local function label(path) local t = panel(path); return t and t.entity:GetComponent("TextLabel") end
local function sound(name) MiniGameController.Instance:PlayAudio(name) end
local function timers() return engine.Find("MiniGame"):GetComponent("TimerSvc") end
local function after(seconds, fn) return timers():AddTimeTask(fn, seconds, PETimeUnit.Second) end
local function cancel(task) if task then timers():DelTask(task) end end

-- The board shakes for a moment (an endless DOShake, switched off by a timer) and settles back.
local function shakeBoard(strength, seconds)
  if not IsAlive(board) then return end
  local shake = board:GetComponent("DOShake") or board:AddComponent("DOShake")
  shake.enabled = false
  shake.shakeValue, shake.duration, shake.vibrato = strength, seconds, 30
  shake.randomness, shake.fadeOut = 90, true
  shake.enabled = true
  cancel(shakeTask)
  shakeTask = after(seconds, function()
    shakeTask = nil
    if IsAlive(shake) then shake.enabled = false end
    if IsAlive(board) then board.transform.position = Vec3(0, BOARD_Y, 0) end
  end)
end

local function hud(path)
  local root = GameRoot.Instance
  return root and root.transform:Find(path == "" and "MatchHud" or "MatchHud/" .. path)
end
local function hudLabel(path) local t = hud(path); return t and t.entity:GetComponent("TextLabel") end

local function addScore(points)
  if not round then return end
  round.mine = round.mine + points
  local l = hudLabel("P1Panel/Score")
  if l then l.text = tostring(round.mine) end
  GameRoot.Instance:ReqUpdateScore(round.mine, 0)
end

-- Level n: more darts, a faster board, reversals and wobble later on, obstacles from level 2.
local function params(n)
  return {
    darts = 5 + n,
    speed = 90 + 20 * n,
    reverse = n >= 3,
    wobble = n >= 4 and 0.4 or 0,
    obstacles = math.min(n - 1, 4),
  }
end

local function showCounts()
  local l = label("Play/LevelText")
  if l then l.text = "Level " .. level end
  local d = label("Play/DartsText")
  if d then d.text = left .. " darts left" end
end

local function clearField()
  cancel(nextLevelTask)
  cancel(shakeTask)
  nextLevelTask, shakeTask = nil, nil
  for _, dart in ipairs(stuck) do if IsAlive(dart) then engine.Destroy(dart) end end
  stuck = {}
  if IsAlive(flying) then engine.Destroy(flying) end
  if IsAlive(waiting) then engine.Destroy(waiting) end
  if IsAlive(board) then engine.Destroy(board) end
  board, waiting, flying = nil, nil, nil
end

local function applySkin(dart)
  local sprite = engine.Resources.LoadSprite("Sprites/Dart/" .. skin)
  if sprite and IsAlive(dart) then dart:GetComponent("Image").sprite = sprite end
end

-- Waiting and flying darts draw a motion trail; stuck ones are plain darts.
local function newDart()
  local dart = engine.Instantiate(engine.Resources.LoadPrefab("Prefabs/FlyingDart"), playfield().transform)
  dart.transform.position = Vec3(0, START_Y - 300, 0)
  applySkin(dart)
  tween.MoveY(dart.transform, START_Y, 0.15)
  return dart
end

-- A dart fixed in the board at `deg` degrees from the bottom, turning with it.
local function stickAt(dart, deg)
  dart.tag = "Dart"
  local check = dart:GetComponent("TriggerCheck")
  if check then engine.Destroy(check) end
  dart.transform:SetParent(board.transform, true)
  local r = BOARD_RADIUS - EMBED + DART_HALF
  local a = math.rad(deg - 90)
  dart.transform.localPosition = Vec3(r * math.cos(a), r * math.sin(a), 0)
  dart.transform.localEulerAngles = Vec3(0, 0, deg)
  dart.transform.localScale = Vec3(1, 1, 1)
  stuck[#stuck + 1] = dart
end

local function fail(reason)
  if state ~= "playing" then return end
  state = "failed"
  LuaLog.Log("level " .. level .. " failed: " .. reason)
  sound("Fail")
  if IsAlive(flying) then
    local t = flying.transform
    tween.Move(t, Vec3(t.position.x + 160, -1100, 0), 0.6):SetEase("InQuad")
    tween.RotateLocal(t, Vec3(0, 0, 540), 0.6)
  end
  flying = nil
  shakeBoard(Vec3(18, 18, 0), 0.4)
  nextLevelTask = after(1.1, function() if state == "failed" then Pipsling.StartLevel(level) end end)
end

local function win()
  state = "won"
  sound("Win")
  if IsAlive(board) then
    tween.Scale(board.transform, 1.12, 0.15):OnComplete(function()
      if IsAlive(board) then tween.Scale(board.transform, 1, 0.15) end
    end)
  end
  if round then
    addScore(LEVEL_BONUS)
  else
    MiniGameController.Instance:SetLevelStatistics(level)
  end
  nextLevelTask = after(1.4, function() if state == "won" then Pipsling.StartLevel(level + 1) end end)
end

-- The flying dart reached the board: stick it, unless the spot is taken.
local function arrive()
  local dart = flying
  flying = nil
  local hits = LuaTools.OverlapBoxTransArray(dart.transform, Vec2(18, 200), 0)
  if hits then
    for i = 1, hits.n do
      local t = hits[i]
      if t and t.entity.tag == "Dart" then
        flying = dart
        return fail("the spot was taken")
      end
    end
  end
  sound("Hit")
  -- The spot under the board's bottom, in the board's own turning frame; a plain dart takes
  -- the flying one's place, so its trail ends here.
  local plain = engine.Instantiate(engine.Resources.LoadPrefab("Prefabs/Dart"), playfield().transform)
  applySkin(plain)
  engine.Destroy(dart)
  stickAt(plain, -angle)
  addScore(1)
  shakeBoard(Vec3(4, 10, 0), 0.12)
  if left == 0 then return win() end
  waiting = newDart()
end

function Pipsling.StartLevel(n)
  clearField()
  level = n
  local p = params(n)
  board = engine.Instantiate(engine.Resources.LoadPrefab("Prefabs/Board"), playfield().transform)
  board.transform.position = Vec3(0, BOARD_Y, 0)
  board.transform.localScale = Vec3(0.2, 0.2, 1)
  tween.Scale(board.transform, 1, 0.3):SetEase("OutBack")
  angle, clock = 0, 0
  spin = p.speed
  for i = 1, p.obstacles do
    local d = engine.Instantiate(engine.Resources.LoadPrefab("Prefabs/Dart"), playfield().transform)
    d.transform.position = Vec3(0, BOARD_Y, 0)
    applySkin(d)
    d:GetComponent("Image").color = engine.Color(0.55, 0.55, 0.6, 1)
    stickAt(d, (i - 1) * (360 / p.obstacles) + engine.Random.Range(20, 70))
  end
  left = p.darts
  waiting = newDart()
  state = "playing"
  showCounts()
end

-- The shop hands the selected skin (1 to 6): the waiting dart and the menu's preview show it.
function Pipsling.SetDartSprite(n)
  skin = math.max(1, math.min(6, n))
  applySkin(waiting)
  local preview = panel("Main/DartPreview")
  if preview then applySkin(preview.entity) end
end

function Pipsling.StartGame()
  local play = panel("Play")
  if play then play.entity:SetActive(true) end
  Pipsling.StartLevel(1)
end

function Pipsling.DartShoot()
  if state ~= "playing" or not IsAlive(waiting) or IsAlive(flying) then return end
  flying, waiting = waiting, nil
  left = left - 1
  showCounts()
  tween.Kill(flying.transform)
  flying.transform.position = Vec3(0, START_Y, 0)
  local check = flying:AddComponent("TriggerCheck")
  check.targetTag = "Dart"
  check.successCallBack = function(other, self) fail("hit a stuck dart") end
end

function Pipsling.GameOver()
  state = "idle"
  clearField()
end

function Pipsling.UpdateScore(root, score)
  LuaLog.Log("opponent score " .. tostring(score))
  local t = root and root.transform:Find("MatchHud/P2Panel/Score")
  if t then t.entity:GetComponent("TextLabel").text = tostring(score) end
end

local function showClock()
  local l = hudLabel("Timer")
  if l then l.text = tostring(math.ceil(round.left)) end
end

local function startRound()
  local main = panel("Main")
  if main then main.entity:SetActive(false) end
  local back = panel("Play/ReturnBtn")
  if back then back.entity:SetActive(false) end
  local h = hud("")
  if not h then return end
  h.entity:SetActive(true)
  GameRoot.Instance:InitPlayerInfoPanel("MatchHud/P1Panel", "MatchHud/P2Panel")
  round = {left = ROUND_SECONDS, mine = 0}
  showClock()
  Pipsling.StartGame()
end

local function endRound()
  local mine = round.mine
  local l = hudLabel("P2Panel/Score")
  local theirs = l and tonumber(l.text) or 0
  round = nil
  state = "idle"
  clearField()
  local h = hud("")
  if h then h.entity:SetActive(false) end
  LuaLog.Log("match over " .. mine .. " : " .. theirs)
  GameRoot.Instance:GameOver(mine, theirs)
end

local function matchUpdate(dt)
  if roundPending then
    roundPending = false
    startRound()
  end
  if not round then return end
  round.left = round.left - dt
  if round.left <= 0 then return endRound() end
  showClock()
end

local function turnWaiting(dt)
  local root = GameRoot.Instance
  local t = root and root.transform:Find("MatchWnd/WaitingAni")
  if t and t.entity.activeInHierarchy then
    t.localEulerAngles = Vec3(0, 0, t.localEulerAngles.z - 270 * dt)
  end
end

local function update(dt)
  if state ~= "playing" and state ~= "won" then return end
  if IsAlive(board) then
    local p = params(level)
    clock = clock + dt
    local speed = spin * (1 + p.wobble * math.sin(clock * 1.7))
    if p.reverse and math.floor(clock / 3) % 2 == 1 then speed = -speed end
    angle = angle + speed * dt
    board.transform.localEulerAngles = Vec3(0, 0, angle)
  end
  if state == "playing" and IsAlive(flying) then
    local t = flying.transform
    local y = t.position.y + FLIGHT_SPEED * dt
    local stop = BOARD_Y - BOARD_RADIUS + EMBED - DART_HALF
    if y >= stop then
      t.position = Vec3(0, stop, 0)
      arrive()
    else
      t.position = Vec3(0, y, 0)
    end
  end
end

UpdateBeat:Add(update)
if inGameState then
  UpdateBeat:Add(matchUpdate)
else
  UpdateBeat:Add(turnWaiting)
end
