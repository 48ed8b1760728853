/*
 * Holds the scene fragment, the two prefabs and the Lua script of a small ball-and-blocks game as
 * string constants. The pieces find each other by name at run time: the script looks up
 * "Playfield" to parent what it creates, loads Prefabs/Ball and Prefabs/Block, and sets the
 * callbacks of the ball's CollisionCheck. The tags tie them together too: the ball's targetTag
 * "Block" has to equal the block's tag, and the script plays its bounce sound for objects tagged
 * "Wall". Renaming any of these in one string means changing the others.
 */
#include "PhysicsTemplate.h"

namespace mg::cli {

// Four walls around the playfield: static boxes that bounce everything back at full speed.
extern const char* const kPhysicsPlayfield = R"({"name": "Playfield", "children": [
   {"name": "WallLeft", "tag": "Wall", "position": [-520, -40], "components": [{"type": "Image", "color": "#5a6f9a", "size": [40, 1440], "raycastTarget": false},
     {"type": "BoxCollider2D", "size": [40, 1440], "bounciness": 1, "friction": 0}]},
   {"name": "WallRight", "tag": "Wall", "position": [520, -40], "components": [{"type": "Image", "color": "#5a6f9a", "size": [40, 1440], "raycastTarget": false},
     {"type": "BoxCollider2D", "size": [40, 1440], "bounciness": 1, "friction": 0}]},
   {"name": "WallTop", "tag": "Wall", "position": [0, 660], "components": [{"type": "Image", "color": "#5a6f9a", "size": [1080, 40], "raycastTarget": false},
     {"type": "BoxCollider2D", "size": [1080, 40], "bounciness": 1, "friction": 0}]},
   {"name": "Floor", "tag": "Wall", "position": [0, -740], "components": [{"type": "Image", "color": "#5a6f9a", "size": [1080, 40], "raycastTarget": false},
     {"type": "BoxCollider2D", "size": [1080, 40], "bounciness": 1, "friction": 0}]}]})";

// The ball: a dynamic body without gravity, continuous so that it never skips a thin wall, and
// a CollisionCheck whose callbacks the script sets.
extern const char* const kBallPrefab = R"({"name": "Ball", "tag": "Ball", "components": [
  {"type": "Image", "sprite": "Sprites/ball", "size": [48, 48], "raycastTarget": false},
  {"type": "Rigidbody2D", "gravityScale": 0, "fixedRotation": true, "continuous": true},
  {"type": "CircleCollider2D", "radius": 24, "bounciness": 1, "friction": 0},
  {"type": "CollisionCheck", "targetTag": "Block"}]}
)";

// A block has a collider but no Rigidbody2D, so the ball does not push it; it goes when the script
// destroys it. Collider and image share the size 160 by 60, and a change to one needs the same
// change to the other. The script places blocks 190 apart across and 90 apart down, which leaves
// gaps of 30 both ways, too narrow for the ball's diameter of 48. Wider blocks or closer rows
// would overlap unless that spacing changes as well. The colour here is the one the script gives
// odd rows; even rows are recoloured.
extern const char* const kBlockPrefab = R"({"name": "Block", "tag": "Block", "components": [
  {"type": "Image", "color": "#e06060", "size": [160, 60], "raycastTarget": false},
  {"type": "BoxCollider2D", "size": [160, 60], "bounciness": 1, "friction": 0}]}
)";

// StartLevel parks the ball and builds the rows; DartShoot launches while shotTime is 0 and sets
// it to 5 seconds, and the UpdateBeat handler counts it down. A shot is paid for at launch, but
// lose() waits until its time is up, so the sixth ball can still win. The playing flag gates hits,
// launches and the countdown, so win() and lose() clear it first. blocksLeft must match the blocks
// standing, since reaching 0 is what wins. Level 1 has 5 blocks worth 50 points, level 5 and later
// 25. A retry keeps the score; StartGame resets it.
extern const char* const kPhysicsScript = R"(-- @NAME@: tap to launch the ball; it bounces off the walls and breaks the blocks it hits.
-- Break every block within the shots of a level to win it. The module runs this file and
-- then calls the functions of the table Pipsling by name (see docs/making-a-game.md).

Pipsling = {}

local Vec2, Vec3 = engine.Vec2, engine.Vec3
local SPEED = 1100        -- canvas units per second
local SHOT_SECONDS = 5    -- how long one shot keeps the ball in play
local SHOTS = 6           -- shots per level
local START = Vec3(0, -660, 0)

local level, score, shotsLeft, blocksLeft, playing = 1, 0, 0, 0, false
local ball, shotTime = nil, 0
local blocks = {}

local function label(path)
  local t = engine.Find("MiniGame").transform:Find(path)
  return t and t.entity:GetComponent("TextLabel")
end

local function show(text)
  local l = label("Play/LevelText")
  if l then l.text = text end
end

local function status()
  show("Level " .. level .. "   score " .. score .. "   shots " .. shotsLeft)
end

local function playfield() return engine.Find("Playfield").transform end

local function clearBlocks()
  for _, b in ipairs(blocks) do
    if IsAlive(b) then engine.Destroy(b) end
  end
  blocks = {}
end

-- A row of blocks near the top, one more row each level (up to five).
local function buildBlocks()
  clearBlocks()
  local prefab = engine.Resources.LoadPrefab("Prefabs/Block")
  local rows = math.min(level, 5)
  for row = 1, rows do
    for col = -2, 2 do
      local b = engine.Instantiate(prefab, playfield())
      b.transform.position = Vec3(col * 190, 520 - row * 90, 0)
      -- Colours as scenes write them.
      b:GetComponent("Image").color = row % 2 == 0 and "#f0a040" or "#e06060"
      blocks[#blocks + 1] = b
    end
  end
  blocksLeft = #blocks
end

local function park()
  if not IsAlive(ball) then return end
  local rb = ball:GetComponent("Rigidbody2D")
  rb.velocity = Vec2(0, 0)
  ball.transform.position = START
end

local function win()
  playing = false
  park()
  show("Level " .. level .. " clear!   score " .. score)
  -- Opens the win window with a coin reward and reports the level to the host.
  MiniGameController.Instance:SetLevelStatistics(level)
  tween.Value(0, 1, 1.5, function() end):OnComplete(function()
    if IsAlive(engine.Find("MiniGame/Play")) and engine.Find("MiniGame/Play").activeSelf then Pipsling.StartLevel(level + 1) end
  end)
end

local function lose()
  playing = false
  park()
  show("Out of shots: tap to try level " .. level .. " again")
end

-- A block hit: CollisionCheck calls this with the block (the other object).
local function hitBlock(block)
  if not playing or not IsAlive(block) then return end
  engine.Destroy(block)
  blocksLeft = blocksLeft - 1
  score = score + 10
  MiniGameController.Instance:PlayAudio("Pop")
  status()
  if blocksLeft == 0 then win() end
end

-- Every contact, with the other object, the point and the normal of the surface (pointing
-- back at the ball). Bounciness 1 keeps the speed; a wall turns the ball a little, so that it
-- never repeats one path, and away from flat paths along a wall.
local function bounced(contact)
  if not IsAlive(ball) then return end
  local rb = ball:GetComponent("Rigidbody2D")
  local n = contact.normal
  local v = rb.velocity
  -- The solver has reflected the ball already; should it still head into the surface, reflect.
  local into = v.x * n.x + v.y * n.y
  if into < 0 then v = Vec2(v.x - 2 * into * n.x, v.y - 2 * into * n.y) end
  local angle = math.atan2(v.y, v.x) + math.rad(engine.Random.Range(-12, 12))
  local d = Vec2(math.cos(angle), math.sin(angle))
  if math.abs(d.y) < 0.25 then d = Vec2(d.x, d.y < 0 and -0.3 or 0.3):Normalized() end
  if d.x * n.x + d.y * n.y < 0.1 then d = v:Normalized() end
  rb.velocity = d * SPEED
  if contact.gameObject.tag == "Wall" then MiniGameController.Instance:PlayAudio("Bounce") end
end

local function makeBall()
  if IsAlive(ball) then return end
  ball = engine.Instantiate(engine.Resources.LoadPrefab("Prefabs/Ball"), playfield())
  ball.transform.position = START
  local check = ball:GetComponent("CollisionCheck")
  check.successCallBack = hitBlock
  check.enterCallBack = bounced
end

-- A shot lasts SHOT_SECONDS; then the ball comes back for the next one.
UpdateBeat:Add(function(dt)
  if not playing or shotTime <= 0 then return end
  shotTime = shotTime - dt
  if shotTime > 0 then return end
  park()
  if shotsLeft == 0 then lose() end
end)

function Pipsling.StartLevel(n)
  level, shotsLeft, playing, shotTime = n, SHOTS, true, 0
  makeBall()
  park()
  buildBlocks()
  status()
end

-- The dart skin chosen in the shop, counted from 1 (this game has one look).
function Pipsling.SetDartSprite(n) end

-- The play button: the main panel has just been hidden.
function Pipsling.StartGame()
  engine.Find("MiniGame").transform:Find("Play").entity:SetActive(true)
  score = 0
  Pipsling.StartLevel(1)
end

-- Where a tap next to the launcher aims: a block still standing.
local function anyBlock()
  local standing = {}
  for _, b in ipairs(blocks) do
    if IsAlive(b) then standing[#standing + 1] = b end
  end
  if #standing == 0 then return nil end
  return standing[engine.Random.Range(1, #standing + 1)].transform.position
end

-- A tap on the playfield: launch the ball towards the tap, a little to one side; a tap next to
-- the launcher aims at a block.
function Pipsling.DartShoot()
  if not playing then
    if IsAlive(ball) and blocksLeft > 0 then Pipsling.StartLevel(level) end
    return
  end
  if shotTime > 0 or shotsLeft == 0 then return end
  local p, spread = engine.Input.pointerPosition, 20
  if p.y - START.y < 100 then p, spread = anyBlock() or p, 2 end
  local dx, dy = p.x - START.x, math.max(p.y - START.y, 40)
  local angle = math.atan2(dy, dx) + math.rad(engine.Random.Range(-spread, spread))
  ball:GetComponent("Rigidbody2D").velocity = Vec2(math.cos(angle), math.sin(angle)) * SPEED
  shotsLeft, shotTime = shotsLeft - 1, SHOT_SECONDS
  status()
end

-- Back to the main menu; the play panel is hidden right after.
function Pipsling.GameOver()
  playing = false
  park()
  clearBlocks()
end

-- Match mode: the opponent's score, in the loader's Lua state.
function Pipsling.UpdateScore(root, score) end
)";

}  // namespace mg::cli
