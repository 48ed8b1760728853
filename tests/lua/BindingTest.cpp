// The class registrar: members, statics, properties, bases, equality, text, argument checks.
#include <stdexcept>

#include "LuaTestSupport.h"
#include "platform/lua/LuaEngineApi.h"

namespace mg::test {
namespace {

// The fixture leaves this type unregistered, so scripts get it as an opaque handle: they can pass
// it back to Take, but reading its name raises. EachStateKeepsItsOwnBases registers it as a class
// for its own purposes.
struct Record {
  std::string name;
};

// Each member stands for one kind of binding: plain fields, a getter and setter pair, callbacks,
// vectors, and methods that take references, optionals or throw. It is a real Component, so the
// tests can destroy its entity and check what a script's old handle does.
class Scorer : public Component {
 public:
  // Scripts both read and assign this raw pointer, and nil is stored as nullptr. It does not own
  // the component, so it dangles once the entity is destroyed unless a test resets it.
  static Scorer* Instance;
  std::string label = "none";
  int total = 0;
  // No test passes -100, so a SetLevel call that did not arrive cannot look like one that did.
  int lastLevel = -100;
  int coins = 0;
  Record record{"first"};
  // The two callback fields differ in how C++ calls them: this one through Call on the reference,
  // onScore as an ordinary std::function with a typed int.
  LuaFunctionRef onHit;
  std::function<void(int)> onScore;
  Vec3 aim;
  Vec2 size;
  Color tint;

  // Returns the running total, so results depend on earlier calls: Add(2) gives 2, then Add(3.9)
  // adds 3 and gives 5.
  int Add(int n) { return total += n; }
  void SetLevel(int level) { lastLevel = level; }
  // The float is scaled and cut to an int to keep the text exact: prefix "d", 0.5 and true give
  // "d:5:yes".
  std::string Describe(const std::string& prefix, float f, bool b) const {
    return prefix + ":" + std::to_string(int(f * 10)) + (b ? ":yes" : ":no");
  }
  // Taking a reference means there is no value for nil, so the binding must refuse it, unlike the
  // pointer in Instance, which accepts nil.
  Transform* Anchor(Transform& t) { return &t; }
  static int Twice(int x) { return 2 * x; }
  // The exception must not pass through the Lua VM as it is: its text comes back as the Lua error
  // "Scorer.Fail: no coins".
  void Fail() { throw std::runtime_error("no coins"); }
  int Coins() const { return coins; }
  void SetCoins(int c) { coins = c; }
  std::string Take(const Record& r) { return r.name; }
  // A missing b counts as 100, which tells it apart from a passed value: Optional(1) gives 101 and
  // Optional(1, 2) gives 3. In argument counts it makes the upper limit one higher than the lower.
  int Optional(int a, std::optional<int> b) { return a + b.value_or(100); }
};
Scorer* Scorer::Instance = nullptr;

enum class Form { kValues, kTemplateArguments };

// Each TEST_P below runs once per Form, with the same expectations for both ways of naming a
// member. A member added to one branch of SetUp must be added to the other too, or one of the two
// runs fails when a script uses it.
struct BindingTest : LuaFixture, ::testing::WithParamInterface<Form> {
  Entity* board = nullptr;
  Scorer* scorer = nullptr;

  void SetUp() override {
    // Must come first, since it makes the lua and engine objects that the registrations below use.
    LuaFixture::SetUp();
    LuaClass<Entity>(*lua, "Entity", "engine").Property("name", &Entity::name, [](Entity& e, const std::string& n) { e.SetName(n); });
    // Kept in a variable because the enabled property is added further down, in the form under
    // test.
    LuaClass<Component> component(*lua, "Component", "engine");
    component.Property("entity", [](Component& c) -> Entity& { return c.entity(); })
        .Property("transform", [](Component& c) -> Transform& { return c.transform(); });
    // The base link is what lets a script read entity on a Transform, as BaseMembersAreInherited
    // does with s.transform.entity.
    LuaClass<Transform>(*lua, "Transform", "engine").Base<Component>();
    LuaClass<Scorer> cls(*lua, "Scorer");
    // Instance is given by address, so script reads and writes reach the C++ static itself. total
    // has a getter and no setter, which makes assigning to it the error "Scorer.total is
    // read-only".
    cls.Base<Component>()
        .StaticProperty("Instance", &Scorer::Instance)
        .Property("total", [](const Scorer& s) { return s.total; })
        .StaticMethod("Twice", &Scorer::Twice)
        .Constant("MaxLevel", 12);
    // Members passed as values, or named as template arguments: both must behave alike.
    if (GetParam() == Form::kValues) {
      component.Property("enabled", &Component::enabled, &Component::SetEnabled);
      // The names in braces appear in error messages, as in "argument 1 (level)". Anchor is left
      // without names on purpose of the checks: its errors say just "argument 1".
      cls.Property("label", &Scorer::label)
          .Property("coins", &Scorer::Coins, &Scorer::SetCoins)
          .Property("record", &Scorer::record)
          .Property("onHit", &Scorer::onHit)
          .Property("onScore", &Scorer::onScore)
          .Property("aim", &Scorer::aim)
          .Property("size", &Scorer::size)
          .Property("tint", &Scorer::tint)
          .Method("Add", &Scorer::Add, {"n"})
          .Method("SetLevel", &Scorer::SetLevel, {"level"})
          .Method("Describe", &Scorer::Describe, {"prefix", "f", "b"})
          .Method("Anchor", &Scorer::Anchor)
          .Method("Fail", &Scorer::Fail)
          .Method("Take", &Scorer::Take, {"r"})
          .Method("Optional", &Scorer::Optional, {"a", "b"});
    } else {
      component.Property<&Component::enabled, &Component::SetEnabled>("enabled");
      cls.Property<&Scorer::label>("label")
          .Property<&Scorer::Coins, &Scorer::SetCoins>("coins")
          .Property<&Scorer::record>("record")
          .Property<&Scorer::onHit>("onHit")
          .Property<&Scorer::onScore>("onScore")
          .Property<&Scorer::aim>("aim")
          .Property<&Scorer::size>("size")
          .Property<&Scorer::tint>("tint")
          .Method<&Scorer::Add>("Add", {"n"})
          .Method<&Scorer::SetLevel>("SetLevel", {"level"})
          .Method<&Scorer::Describe>("Describe", {"prefix", "f", "b"})
          .Method<&Scorer::Anchor>("Anchor")
          .Method<&Scorer::Fail>("Fail")
          .Method<&Scorer::Take>("Take", {"r"})
          .Method<&Scorer::Optional>("Optional", {"a", "b"});
    }
    board = engine->CreateEntity("Board");
    scorer = board->AddComponent<Scorer>();
    Scorer::Instance = scorer;
  }
  void TearDown() override {
    // The static outlives the fixture, so it is cleared before the engine that owns the component
    // goes away.
    Scorer::Instance = nullptr;
    LuaFixture::TearDown();
  }
};

TEST_P(BindingTest, MethodsStaticsAndProperties) {
  Run(R"LUA(
    local s = Scorer.Instance
    assert(s:Add(2) == 2)
    assert(s:Add(3.9) == 5, "3.9 is cut to 3")
    s:SetLevel(-2.7)
    s.label = "gold"
    assert(s.label == "gold")
    s.coins = 40
    assert(s.coins == 40 and s.total == 5)
    assert(Scorer.Twice(4) == 8)
    assert(Scorer.MaxLevel == 12)
    assert(s:Describe("d", 0.5, true) == "d:5:yes")
    assert(s:Optional(1) == 101 and s:Optional(1, 2) == 3)
    assert(s:Take(s.record) == "first")
    Scorer.Instance = nil
  )LUA");
  // The script passed -2.7, and the fraction is dropped toward zero.
  EXPECT_EQ(scorer->lastLevel, -2);
  EXPECT_EQ(scorer->label, "gold");
  EXPECT_EQ(scorer->coins, 40);
  EXPECT_EQ(Scorer::Instance, nullptr);
  Run("assert(Scorer.Instance == nil)");
}

TEST_P(BindingTest, IntegersAreCutTowardZero) {
  // The negative values tell cutting from flooring: -0.5 must give 0 where flooring would give -1,
  // and 0.999 must give 0 where rounding would give 1.
  for (auto [text, expected] : std::vector<std::pair<std::string, int>>{{"3.9", 3}, {"-2.7", -2}, {"0.999", 0}, {"-0.5", 0}, {"7", 7}}) {
    Run("Scorer.Instance:SetLevel(" + text + ")");
    EXPECT_EQ(scorer->lastLevel, expected) << text;
  }
}

TEST_P(BindingTest, BaseMembersAreInherited) {
  // entity, enabled and transform are registered on Component alone, so reading them from a Scorer
  // works only through its base link. The last assert reaches the same entity by two paths and
  // expects equal values.
  Run(R"LUA(
    local s = Scorer.Instance
    assert(s.entity.name == "Board")
    assert(s.enabled == true)
    s.enabled = false
    assert(s.transform.entity == s.entity)
  )LUA");
  EXPECT_FALSE(scorer->enabled());
}

// A class's Lua name belongs to the state that registered it: another state may name the same
// type otherwise, and neither changes what the first one says.
TEST_P(BindingTest, EachStateKeepsItsOwnClassNames) {
  // Both states share one engine and one Scorer object, so a difference in what they say can come
  // only from the records each state keeps.
  LuaState other(*engine);
  LuaClass<Component>(other, "Component", "engine");
  LuaClass<Scorer>(other, "Counter").Base<Component>().Method("Add", &Scorer::Add, {"n"});
  // Pushes the very object that the first state knows as a Scorer. Its text and its missing-member
  // error must both use the name given in this state, Counter.
  lua_detail::PushAny(other, scorer);
  lua_setglobal(other.L(), "s");
  other.DoString(R"LUA(
    assert(tostring(s) == "Counter (Board)", tostring(s))
    local ok, err = pcall(function() return s.nothing end)
    assert(err:find("Counter has no member 'nothing'", 1, true), err)
  )LUA");
  Run(R"LUA(
    assert(tostring(Scorer.Instance) == "Scorer (Board)", tostring(Scorer.Instance))
    assert(Counter == nil)
  )LUA");
  // The C++ type is the same key for both states, and each looks it up in its own records.
  EXPECT_EQ(other.ClassName(TypeOf<Scorer>()), "Counter");
  EXPECT_EQ(lua->ClassName(TypeOf<Scorer>()), "Scorer");
}

// Derives from Record in C++, but that alone gives scripts nothing: a state must also link the
// base before it casts a Titled to a Record.
struct Titled : Record {
  int rank = 3;
};

// So are the bases it links: a state that does not declare one cannot cast to it, whatever
// other states declared for the same type.
TEST_P(BindingTest, EachStateKeepsItsOwnBases) {
  // Registers the same two classes in either state. The link is the one thing that differs, so a
  // different outcome must come from it.
  auto declare = [](LuaState& s, bool linkBase) {
    // NameOf takes a Record, so calling it with a Titled needs the cast to the base and fails
    // where the link is missing.
    LuaClass<Record>(s, "Record").Property("name", &Record::name).StaticMethod("NameOf", [](const Record& r) { return r.name; }, {"record"});
    LuaClass<Titled> titled(s, "Titled");
    titled.Property("rank", &Titled::rank).StaticMethod("New", [] {
      Titled t;
      t.name = "knight";
      return t;
    });
    if (linkBase) titled.Base<Record>();
  };
  const char* linked = R"LUA(
    local t = Titled.New()
    assert(t.name == "knight" and t.rank == 3 and Record.NameOf(t) == "knight")
  )LUA";
  // The linked state is declared and tested first, then the other state is declared without the
  // link. Running the linked script again at the end shows that the second declaration took
  // nothing away from the first.
  declare(*lua, true);
  Run(linked);
  LuaState other(*engine);
  declare(other, false);
  other.DoString(R"LUA(
    local t = Titled.New()
    local ok, err = pcall(Record.NameOf, t)
    assert(not ok and err:find("Record.NameOf: argument 1 (record) must be a Record, got Titled", 1, true), err)
    ok, err = pcall(function() return t.name end)
    assert(not ok and err:find("Titled has no member 'name'", 1, true), err)
    assert(t.rank == 3)
  )LUA");
  Run(linked);
}

TEST_P(BindingTest, EqualityAndText) {
  Entity* other = engine->CreateEntity("Other");
  auto* second = other->AddComponent<Scorer>();
  // Scorer.Instance can hold one object, so the second one is handed to Lua directly as a global.
  lua_detail::PushAny(*lua, second);
  lua_setglobal(lua->L(), "second");
  Run(R"LUA(
    local s = Scorer.Instance
    assert(s == Scorer.Instance, "the same object is the same value")
    assert(s ~= second)
    assert(tostring(s) == "Scorer (Board)", tostring(s))
    assert(tostring(s.entity) == "Entity (Board)")
    assert(tostring(s.record) == "Record handle")
    keep = s
  )LUA");
  // Both entities are destroyed and a frame is stepped before the script looks again. The globals
  // keep and second still hold their handles, which is what the next script examines.
  engine->Destroy(board);
  engine->Destroy(other);
  Step();
  // A dead handle is a value of its own kind: equal to another dead handle even if they were
  // different objects, yet not equal to nil. Scripts therefore have to ask IsAlive or
  // engine.IsNull rather than compare with nil. IsAlive(5) is true because a plain number cannot
  // be destroyed.
  Run(R"LUA(
    assert(keep == second, "two destroyed objects are equal")
    assert(keep ~= nil, "a destroyed object is not nil")
    assert(not IsAlive(keep) and engine.IsNull(keep))
    assert(tostring(keep) == "null")
    assert(IsAlive(5) and not IsAlive(nil))
  )LUA");
}

TEST_P(BindingTest, ArgumentAndMemberErrors) {
  struct Case {
    std::string code, message;
  };
  // Argument counts include self, so SetLevel(1, 2) called with ':' reports 3, while argument
  // numbers start after self. The hint about ':' appears when the first value is not a Scorer:
  // SetLevel() with ':' also got 1 argument but shows no hint. Add(1e300) must raise because
  // converting a double outside the range of int is undefined in C++.
  std::vector<Case> cases = {
      {"Scorer.Instance:SetLevel('3')", "test.lua:1: Scorer.SetLevel: argument 1 (level) must be a number, got string"},
      {"Scorer.Instance.SetLevel(3)", "test.lua:1: Scorer.SetLevel: expected 2 arguments (self and 1 more), got 1 (call instance members with ':')"},
      {"Scorer.Instance:SetLevel()", "test.lua:1: Scorer.SetLevel: expected 2 arguments (self and 1 more), got 1"},
      {"Scorer.Instance:SetLevel(1, 2)", "test.lua:1: Scorer.SetLevel: expected 2 arguments (self and 1 more), got 3"},
      {"Scorer.Instance:Optional()", "test.lua:1: Scorer.Optional: expected 2 to 3 arguments (self and 1 to 2 more), got 1"},
      {"Scorer.SetLevel(Scorer.Instance.entity, 3)", "test.lua:1: Scorer.SetLevel: self must be a Scorer, got Entity (call instance members with ':')"},
      {"Scorer.Instance:Describe(1, 2, true)", "test.lua:1: Scorer.Describe: argument 1 (prefix) must be a string, got number"},
      {"Scorer.Instance:Describe('a', 2, 1)", "test.lua:1: Scorer.Describe: argument 3 (b) must be a boolean, got number"},
      {"Scorer.Instance:Anchor(nil)", "test.lua:1: Scorer.Anchor: argument 1 must be a Transform, got nil"},
      {"Scorer.Instance:Anchor(Scorer.Instance)", "test.lua:1: Scorer.Anchor: argument 1 must be a Transform, got Scorer"},
      {"Scorer.Instance:Add(1e300)", "test.lua:1: Scorer.Add: argument 1 (n) is out of range for an integer"},
      {"Scorer.Instance:Take({})", "test.lua:1: Scorer.Take: argument 1 (r) must be a Record, got table"},
      {"Scorer.Instance:Fail()", "test.lua:1: Scorer.Fail: no coins"},
      {"Scorer.Twice('a')", "test.lua:1: Scorer.Twice: argument 1 must be a number, got string"},
      {"local x = Scorer.Instance.nothing", "test.lua:1: Scorer has no member 'nothing'"},
      {"Scorer.Instance.nothing = 1", "test.lua:1: Scorer has no member 'nothing'"},
      {"Scorer.Instance.total = 1", "test.lua:1: Scorer.total is read-only"},
      {"Scorer.Instance.label = 5", "test.lua:1: Scorer.label: value must be a string, got number"},
      {"Scorer.Instance.onHit = 3", "test.lua:1: Scorer.onHit: value must be a function or nil, got number"},
      {"local n = Scorer.Instance.record.name", "test.lua:1: Record is an opaque handle: it can only be passed back, it has no member 'name'"},
      {"Scorer.Instance = 5", "test.lua:1: Scorer.Instance: value must be a Scorer or nil, got number"},
  };
  for (auto& c : cases) EXPECT_EQ(ErrorOf(c.code), c.message) << c.code;
}

// Assigned vectors arrive with their components read by the VM; every check still holds.
TEST_P(BindingTest, VectorPropertiesKeepTheirChecks) {
  // A plain table works as a vector when it has numeric x and y. For a Vec3 a missing z becomes 0,
  // while for a Vec2 z is ignored even when it is a string. A Color made from three numbers has
  // alpha 1.
  Run(R"LUA(
    local s = Scorer.Instance
    s.aim = engine.Vec3(1, 2, 3)
    assert(s.aim.x == 1 and s.aim.y == 2 and s.aim.z == 3)
    s.aim = {x = 4, y = 5}
    assert(s.aim.x == 4 and s.aim.y == 5 and s.aim.z == 0)
    s.size = {x = 6, y = 7, z = "not read"}
    assert(s.size.x == 6 and s.size.y == 7)
    s.tint = engine.Color(0.5, 0.25, 1)
    assert(s.tint.r == 0.5 and s.tint.a == 1)
  )LUA");
  EXPECT_EQ(Scorer::Instance->aim, Vec3(4, 5, 0));
  struct Case {
    std::string code, message;
  };
  // Number strings such as '1' are not converted, and a present z must be a number although a
  // missing one is allowed. The setmetatable case shows that fields supplied through __index do
  // not count. A table with x, y and z is no Color.
  std::vector<Case> cases = {
      {"Scorer.Instance.aim = {x = 1}", "test.lua:1: Scorer.aim: value must be a Vec3, got table"},
      {"Scorer.Instance.aim = {x = '1', y = 2}", "test.lua:1: Scorer.aim: value must be a Vec3, got table"},
      {"Scorer.Instance.aim = {x = 1, y = 2, z = 'a'}", "test.lua:1: Scorer.aim: value must be a Vec3, got table"},
      {"Scorer.Instance.aim = {y = 2, z = 3}", "test.lua:1: Scorer.aim: value must be a Vec3, got table"},
      {"Scorer.Instance.aim = setmetatable({}, {__index = {x = 1, y = 2}})", "test.lua:1: Scorer.aim: value must be a Vec3, got table"},
      {"Scorer.Instance.aim = 5", "test.lua:1: Scorer.aim: value must be a Vec3, got number"},
      {"Scorer.Instance.size = {x = 1}", "test.lua:1: Scorer.size: value must be a Vec2, got table"},
      {"Scorer.Instance.tint = {x = 1, y = 2, z = 3}", "test.lua:1: Scorer.tint: value must be a Color, got table"},
  };
  for (auto& c : cases) EXPECT_EQ(ErrorOf(c.code), c.message) << c.code;
  // The failed assignments must leave the old value whole, with no component half written.
  EXPECT_EQ(Scorer::Instance->aim, Vec3(4, 5, 0));
  Run("dead = Scorer.Instance");
  engine->Destroy(board);
  Step();
  // The value is a valid Vec3, so the error can come only from the check that the target is alive.
  EXPECT_EQ(ErrorOf("dead.aim = engine.Vec3(1, 2, 3)"), "test.lua:1: cannot set 'aim' of a destroyed Scorer");
}

TEST_P(BindingTest, DestroyedObjectsRaiseInsteadOfCrashing) {
  // The record is a field inside the Scorer, so its handle must die with the component, although
  // nothing destroys the record by itself.
  Run("dead = Scorer.Instance; deadEntity = dead.entity; rec = dead.record");
  engine->Destroy(board);
  Step();
  struct Case {
    std::string code, message;
  };
  // The order of checks shows in the messages. The argument count comes before liveness, so
  // Scorer.Add(deadEntity) reports the count. Liveness comes before the member lookup, so
  // dead.nothing reports a destroyed Scorer and not a missing name.
  std::vector<Case> cases = {
      {"dead:Add(1)", "test.lua:1: Scorer.Add: self is a destroyed Scorer"},
      {"local x = dead.label", "test.lua:1: cannot read 'label' of a destroyed Scorer"},
      {"dead.label = 'x'", "test.lua:1: cannot set 'label' of a destroyed Scorer"},
      {"local x = dead.enabled", "test.lua:1: cannot read 'enabled' of a destroyed Scorer"},
      {"local x = deadEntity.name", "test.lua:1: cannot read 'name' of a destroyed Entity"},
      {"local x = dead.nothing", "test.lua:1: cannot read 'nothing' of a destroyed Scorer"},
      {"local x = rec.name", "test.lua:1: cannot read 'name' of a destroyed Record"},
      {"Scorer.Instance:Take(rec)", "test.lua:1: Scorer.Take: argument 1 (r) must be a Record, got destroyed Record"},
      // Liveness is checked before any cast: these read freed memory when cast first.
      {"Scorer.Instance:Anchor(deadEntity)", "test.lua:1: Scorer.Anchor: argument 1 must be a Transform, got destroyed Entity"},
      {"Scorer.Instance:Anchor(dead)", "test.lua:1: Scorer.Anchor: argument 1 must be a Transform, got destroyed Scorer"},
      {"Scorer.Add(deadEntity, 1)", "test.lua:1: Scorer.Add: self must be a Scorer, got destroyed Entity"},
      {"Scorer.Add(deadEntity)", "test.lua:1: Scorer.Add: expected 2 arguments (self and 1 more), got 1 (call instance members with ':')"},
      {"Scorer.Instance:Take(deadEntity)", "test.lua:1: Scorer.Take: argument 1 (r) must be a Record, got destroyed Entity"},
  };
  // The old pointer dangles after the destroy, and several cases call methods on Scorer.Instance,
  // so a live Scorer must take its place before they run.
  Scorer::Instance = engine->CreateEntity("Again")->AddComponent<Scorer>();
  for (auto& c : cases) EXPECT_EQ(ErrorOf(c.code), c.message) << c.code;
  // A destroyed object passed where a pointer is taken reads as nil.
  Run("Scorer.Instance = dead; assert(Scorer.Instance == nil)");
  // The class of a dead object makes no difference here: a destroyed Entity also reads as nil,
  // whereas a live value of the wrong kind, such as 5, raises.
  Run("Scorer.Instance = deadEntity; assert(Scorer.Instance == nil)");
}

TEST_P(BindingTest, CallbackFields) {
  // The second callback multiplies by 10 so the results show which one ran: 5 is stored as 5, and
  // 7 as 70.
  Run(R"LUA(
    hits = {}
    Scorer.Instance.onHit = function(x) hits[#hits + 1] = x end
    Scorer.Instance.onScore = function(x) hits[#hits + 1] = x * 10 end
  )LUA");
  // Stops the test here if the function was not stored, since the next lines call both fields.
  ASSERT_TRUE(scorer->onHit);
  scorer->onHit.Call(5);
  scorer->onScore(7);
  Run("assert(#hits == 2 and hits[1] == 5 and hits[2] == 70)");
  Run("assert(type(Scorer.Instance.onHit) == 'function'); Scorer.Instance.onHit = nil");
  EXPECT_FALSE(scorer->onHit);
}

// A method reached through the class table with an object that has no class of its own in the
// state (an opaque box, which has no class record to name the state).
class Unlisted : public Scorer {};

TEST_P(BindingTest, MembersAcceptObjectsOfUnlistedDerivedClasses) {
  // Unlisted is not registered in this state, so its handle has no members to index. Scorer.Add
  // still accepts it, because the C++ type derives from Scorer, and changes this object's own
  // total from 0 to 4.
  auto* unlisted = engine->CreateEntity("U")->AddComponent<Unlisted>();
  lua_detail::PushAny(*lua, unlisted);
  lua_setglobal(lua->L(), "unlisted");
  EXPECT_EQ(ErrorOf("local x = unlisted.total"), "test.lua:1: Unlisted is an opaque handle: it can only be passed back, it has no member 'total'");
  Run("assert(Scorer.Add(unlisted, 4) == 4)");
  EXPECT_EQ(unlisted->total, 4);
  EXPECT_EQ(ErrorOf("Scorer.Add(unlisted, 'x')"), "test.lua:1: Scorer.Add: argument 1 (n) must be a number, got string");
}

// The lambda supplies the suffix in the test names, so a failure shows which form of registration
// broke.
INSTANTIATE_TEST_SUITE_P(Forms, BindingTest, ::testing::Values(Form::kValues, Form::kTemplateArguments),
                         [](const auto& param) { return param.param == Form::kValues ? "Values" : "TemplateArguments"; });

// The engine's own classes, as games see them.
struct EngineApiTest : LuaFixture {
  Entity* board = nullptr;
  void SetUp() override {
    LuaFixture::SetUp();
    RegisterEngineApi(*lua);
    board = engine->CreateEntity("Board");
    Run("Board = engine.Find('Board')");
  }
};

// The allocation-free idioms: numbers in, and reads into a table the script keeps.
TEST_F(EngineApiTest, TransformNumberSettersAndFillingGetters) {
  // v starts as (9, 9, 9), so z == 0 proves that the getter writes all three components. The
  // getter returns the very table it was given and adds no metatable to a plain one; without an
  // argument it returns a new vector. Two numbers leave the scale's z at 1.
  Run(R"LUA(
    local t, v = Board.transform, engine.Vec3(9, 9, 9)
    t:SetLocalPosition(3, 4)
    local same = t:GetLocalPosition(v)
    assert(same == v and v.x == 3 and v.y == 4 and v.z == 0)
    local plain = {}
    assert(t:GetLocalPosition(plain) == plain and plain.x == 3 and getmetatable(plain) == nil)
    assert(not rawequal(t:GetLocalPosition(), v) and t:GetLocalPosition() == engine.Vec3(3, 4, 0))
    t:SetLocalScale(2, 2)
    assert(t:GetLocalScale(v).z == 1)
  )LUA");
  EXPECT_EQ(board->transform().localPosition(), Vec3(3, 4, 0));
  struct Case {
    std::string code, message;
  };
  std::vector<Case> cases = {
      {"Board.transform:GetLocalPosition(5)", "test.lua:1: Transform.GetLocalPosition: argument 1 (out) must be a table, got number"},
      {"Board.transform:GetPosition({}, 1)", "test.lua:1: Transform.GetPosition: expected 1 to 2 arguments (self and 0 to 1 more), got 3"},
      {"Board.transform.GetLocalScale(Board)", "test.lua:1: Transform.GetLocalScale: self must be a Transform, got Entity (call instance members with ':')"},
      {"Board.transform:SetLocalPosition('a', 2)", "test.lua:1: Transform.SetLocalPosition: argument 1 (x) must be a number, got string"},
  };
  for (auto& c : cases) EXPECT_EQ(ErrorOf(c.code), c.message) << c.code;
  // The method is fetched while the object is alive, because reading a member of a destroyed
  // object raises by itself and would hide the check on self.
  Run("deadGet = Board.transform.GetLocalPosition; dead = Board.transform");
  engine->Destroy(board);
  Step();
  EXPECT_EQ(ErrorOf("deadGet(dead, {})"), "test.lua:1: Transform.GetLocalPosition: self is a destroyed Transform");
}

}  // namespace
}  // namespace mg::test
