// The binding's own Lua library, loaded into every state when it starts: the frame beats and
// events, the vector and colour types, and the closures behind class member lookup.
namespace mg::lua_detail {

// The chunk receives traceback, report and nomember as its arguments and returns lib. Removing a
// handler while its event fires only marks it: if handler 1 removes handler 2, the loop skips 2,
// and the list is compacted when the outermost firing ends. The handler count is read before the
// loop, so additions wait. Class lookup tries the class's own static getters and methods, then
// each base in turn, and raises an error if none has the name. Missing vector components default
// to 0, colour ones to 1; FromHex("#ff8000") gives 1, 128/255, 0 and alpha 1.
extern const char* const kLibrarySource = R"LUA(
local traceback, report, nomember = ...
local lib = {}
local type, rawget, rawset, setmetatable, xpcall, error = type, rawget, rawset, setmetatable, xpcall, error

-- Member lookup of registered classes (instances and class tables).
function lib.mkindex(methods, getters, missing)
  return function(self, k)
    local m = methods[k]
    if m ~= nil then return m end
    local g = getters[k]
    if g ~= nil then return g(self) end
    return missing(self, k)
  end
end

-- Setters of vector properties take the table's x, y and z after it, read here by the VM
-- instead of through the C API.
function lib.mknewindex(setters, vsetters, missing)
  return function(self, k, v)
    local s = setters[k]
    if s ~= nil then return s(self, v) end
    s = vsetters[k]
    if s ~= nil then
      if type(v) == "table" then return s(self, v, rawget(v, "x"), rawget(v, "y"), rawget(v, "z")) end
      return s(self, v)
    end
    return missing(self, k, v)
  end
end

-- A name a class table does not have is an error where it is read ("Time.detlaTime").
function lib.mkclassindex(info)
  local sget, methods = info.sget, info.methods
  return function(t, k)
    local g = sget[k]
    if g ~= nil then return g() end
    local m = methods[k]
    if m ~= nil then return m end
    -- The bases: their class tables' own values, static getters and methods.
    local i = info
    while i ~= nil do
      local b = i.base
      if b ~= nil then
        local v = rawget(b, k)
        if v ~= nil then return v end
      end
      i = i.baseinfo
      if i ~= nil then
        g = i.sget[k]
        if g ~= nil then return g() end
        m = i.methods[k]
        if m ~= nil then return m end
      end
    end
    error(nomember(info.name, t, k, info), 2)
  end
end

function lib.mkclassnewindex(info)
  return function(t, k, v)
    local i = info
    repeat
      local s = i.sset[k]
      if s ~= nil then return s(v) end
      if i.sget[k] ~= nil then error(i.name .. "." .. tostring(k) .. " is read-only", 2) end
      i = i.baseinfo
    until i == nil
    rawset(t, k, v)
  end
end

-- Events: handlers run in the order added; one failing handler is reported and the others
-- still run. Handlers added while the event fires run from its next firing.
local Event = {}
Event.__index = Event

function Event.New(name)
  return setmetatable({name = name, handlers = {}, n = 0, firing = 0, dirty = false}, Event)
end

function Event:Add(fn, obj)
  if type(fn) ~= "function" then
    error("Event.Add: argument 1 (fn) must be a function, got " .. type(fn), 2)
  end
  local h = {fn = fn, obj = obj}
  self.n = self.n + 1
  self.handlers[self.n] = h
  return h
end

local function compact(self)
  local out, n = {}, 0
  for i = 1, self.n do
    local h = self.handlers[i]
    if not h.removed then n = n + 1; out[n] = h end
  end
  self.handlers, self.n, self.dirty = out, n, false
end

function Event:Remove(fn, obj)
  for i = 1, self.n do
    local h = self.handlers[i]
    if not h.removed and h.fn == fn and h.obj == obj then
      h.removed = true
      self.dirty = true
      if self.firing == 0 then compact(self) end
      return true
    end
  end
  return false
end

function Event:Count()
  local c = 0
  for i = 1, self.n do if not self.handlers[i].removed then c = c + 1 end end
  return c
end

function Event:Clear()
  for i = 1, self.n do self.handlers[i].removed = true end
  self.dirty = true
  if self.firing == 0 then compact(self) end
end

function Event:__call(...)
  self.firing = self.firing + 1
  local hs, n = self.handlers, self.n
  for i = 1, n do
    local h = hs[i]
    if not h.removed then
      local ok, err
      if h.obj ~= nil then ok, err = xpcall(h.fn, traceback, h.obj, ...)
      else ok, err = xpcall(h.fn, traceback, ...) end
      if not ok then report(err) end
    end
  end
  self.firing = self.firing - 1
  if self.firing == 0 and self.dirty then compact(self) end
end

function Event:__tostring() return "Event (" .. tostring(self.name) .. ")" end

_G.Event = Event
function event(name) return Event.New(name) end

UpdateBeat = event("UpdateBeat")
LateUpdateBeat = event("LateUpdateBeat")
FixedUpdateBeat = event("FixedUpdateBeat")

-- Called by the native loop component each frame.
function lib.update(dt, unscaled) local e = UpdateBeat; if e ~= nil then e(dt, unscaled) end end
function lib.lateupdate() local e = LateUpdateBeat; if e ~= nil then e() end end
function lib.fixedupdate(fdt) local e = FixedUpdateBeat; if e ~= nil then e(fdt) end end

-- Vectors and colours are tables with a metatable, so scripts read v.x at table speed.
engine = engine or {}
local sqrt, format = math.sqrt, string.format

local Vec2 = {}
Vec2.__index = Vec2
local function new2(x, y) return setmetatable({x = x or 0, y = y or 0}, Vec2) end
Vec2.New = new2
setmetatable(Vec2, {__call = function(_, x, y) return new2(x, y) end})
function Vec2.__add(a, b) return new2(a.x + b.x, a.y + b.y) end
function Vec2.__sub(a, b) return new2(a.x - b.x, a.y - b.y) end
function Vec2.__mul(a, b)
  if type(a) == "number" then return new2(a * b.x, a * b.y) end
  if type(b) == "number" then return new2(a.x * b, a.y * b) end
  return new2(a.x * b.x, a.y * b.y)
end
function Vec2.__div(a, s) return new2(a.x / s, a.y / s) end
function Vec2.__unm(a) return new2(-a.x, -a.y) end
function Vec2.__eq(a, b) return a.x == b.x and a.y == b.y end
function Vec2.__tostring(a) return format("(%g, %g)", a.x, a.y) end
function Vec2:Magnitude() return sqrt(self.x * self.x + self.y * self.y) end
function Vec2:Normalized()
  local m = self:Magnitude()
  if m == 0 then return new2(0, 0) end
  return new2(self.x / m, self.y / m)
end
function Vec2:Clone() return new2(self.x, self.y) end
function Vec2:Set(x, y) self.x, self.y = x or 0, y or 0; return self end
function Vec2.Dot(a, b) return a.x * b.x + a.y * b.y end
function Vec2.Distance(a, b) local dx, dy = a.x - b.x, a.y - b.y; return sqrt(dx * dx + dy * dy) end
function Vec2.Lerp(a, b, t) return new2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function Vec2.Zero() return new2(0, 0) end
function Vec2.One() return new2(1, 1) end
engine.Vec2 = Vec2

local Vec3 = {}
Vec3.__index = Vec3
local function new3(x, y, z) return setmetatable({x = x or 0, y = y or 0, z = z or 0}, Vec3) end
Vec3.New = new3
setmetatable(Vec3, {__call = function(_, x, y, z) return new3(x, y, z) end})
function Vec3.__add(a, b) return new3(a.x + b.x, a.y + b.y, a.z + (b.z or 0)) end
function Vec3.__sub(a, b) return new3(a.x - b.x, a.y - b.y, a.z - (b.z or 0)) end
function Vec3.__mul(a, b)
  if type(a) == "number" then return new3(a * b.x, a * b.y, a * b.z) end
  if type(b) == "number" then return new3(a.x * b, a.y * b, a.z * b) end
  return new3(a.x * b.x, a.y * b.y, a.z * b.z)
end
function Vec3.__div(a, s) return new3(a.x / s, a.y / s, a.z / s) end
function Vec3.__unm(a) return new3(-a.x, -a.y, -a.z) end
function Vec3.__eq(a, b) return a.x == b.x and a.y == b.y and a.z == b.z end
function Vec3.__tostring(a) return format("(%g, %g, %g)", a.x, a.y, a.z) end
function Vec3:Magnitude() return sqrt(self.x * self.x + self.y * self.y + self.z * self.z) end
function Vec3:Normalized()
  local m = self:Magnitude()
  if m == 0 then return new3(0, 0, 0) end
  return new3(self.x / m, self.y / m, self.z / m)
end
function Vec3:Clone() return new3(self.x, self.y, self.z) end
function Vec3:Set(x, y, z) self.x, self.y, self.z = x or 0, y or 0, z or 0; return self end
function Vec3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Vec3.Distance(a, b) return (a - b):Magnitude() end
function Vec3.Lerp(a, b, t) return new3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t) end
function Vec3.Zero() return new3(0, 0, 0) end
function Vec3.One() return new3(1, 1, 1) end
engine.Vec3 = Vec3

local Color = {}
Color.__index = Color
local function newc(r, g, b, a) return setmetatable({r = r or 1, g = g or 1, b = b or 1, a = a or 1}, Color) end
Color.New = newc
setmetatable(Color, {__call = function(_, r, g, b, a) return newc(r, g, b, a) end})
function Color.__eq(p, q) return p.r == q.r and p.g == q.g and p.b == q.b and p.a == q.a end
function Color.__tostring(c) return format("Color(%g, %g, %g, %g)", c.r, c.g, c.b, c.a) end
function Color.Lerp(p, q, t)
  return newc(p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t)
end
function Color:Clone() return newc(self.r, self.g, self.b, self.a) end
function Color:Set(r, g, b, a) self.r, self.g, self.b, self.a = r or 1, g or 1, b or 1, a or 1; return self end
-- "#rrggbb" or "#rrggbbaa", as scenes write colours.
local match, tonumber, tostring = string.match, tonumber, tostring
function Color.FromHex(hex)
  if type(hex) ~= "string" then error("Color.FromHex: argument 1 (hex) must be a string, got " .. type(hex), 2) end
  local r, g, b, a = match(hex, "^#(%x%x)(%x%x)(%x%x)(%x*)$")
  if r == nil or (#a ~= 0 and #a ~= 2) then
    error("Color.FromHex: expected \"#rrggbb\" or \"#rrggbbaa\", got '" .. tostring(hex) .. "'", 2)
  end
  return newc(tonumber(r, 16) / 255, tonumber(g, 16) / 255, tonumber(b, 16) / 255, #a == 2 and tonumber(a, 16) / 255 or 1)
end
engine.Color = Color

lib.Vec2, lib.Vec3, lib.Color = Vec2, Vec3, Color
return lib
)LUA";

}  // namespace mg::lua_detail
