/*
 * Checks how the match server takes its input and fails at startup: command-line arguments, the
 * limiter for repeated log lines, the users file, and a port that is already taken. Parsing
 * reports through its result, where `what` tells run, help and error apart and either `options` or
 * `message` carries the rest; the users file and the listening socket report by throwing
 * std::runtime_error. Bad input is held in tables of input and exact message, so rewording a
 * message means changing its row here too. Only the port test starts a server; the others call the
 * parser, the limiter or the directory directly.
 */
#include <gtest/gtest.h>

#include "ServerTestUtil.h"
#include "ServerOptions.h"
#include "UserDirectory.h"
#include "LogLimiter.h"
#include "sdk/QVDebugTokens.h"

namespace mg::matchserver {
namespace {

TEST(ServerOptions, Defaults) {
  ParsedArgs p = ParseArgs({});
  ASSERT_EQ(p.what, ParsedArgs::What::Run);
  EXPECT_EQ(p.options.host, "127.0.0.1");
  EXPECT_EQ(p.options.port, 8899);
  // 0 is what stays when the flag is absent. The flag itself refuses 0, as the table of bad
  // arguments shows, so it cannot be set by hand.
  EXPECT_EQ(p.options.botAfter, 0);
  EXPECT_EQ(p.options.httpPort, 8900);  // where the client's debug profiles find their avatars
  EXPECT_TRUE(p.options.usersFile.empty());
}

TEST(ServerOptions, GoodArguments) {
  // Each value differs from its default, so a flag that was accepted but not stored would show.
  // 2.5 is exact in binary, which lets the double be compared with EXPECT_EQ.
  ParsedArgs p = ParseArgs({"--port", "9000", "--bot-after", "2.5", "--users", "u.json", "--http-port", "9001",
                            "--host", "127.0.0.2"});
  ASSERT_EQ(p.what, ParsedArgs::What::Run) << p.message;
  EXPECT_EQ(p.options.port, 9000);
  EXPECT_EQ(p.options.botAfter, 2.5);
  EXPECT_EQ(p.options.usersFile, "u.json");
  EXPECT_EQ(p.options.httpPort, 9001);
  EXPECT_EQ(p.options.host, "127.0.0.2");
  // Help wins even after a valid option has been read.
  EXPECT_EQ(ParseArgs({"--port", "1", "--help"}).what, ParsedArgs::What::Help);
}

TEST(ServerOptions, Limits) {
  // Taken from a plain ServerOptions, not through ParseArgs: the defaults belong to the struct
  // itself.
  ServerOptions d;
  EXPECT_EQ(d.ioThreads, 1);
  EXPECT_EQ(d.maxConnections, 4096);
  EXPECT_EQ(d.maxPerAddress, 64);
  EXPECT_EQ(d.frameTimeout, 10);
  EXPECT_EQ(d.loginTimeout, 10);
  EXPECT_EQ(d.idleTimeout, 600);
  EXPECT_EQ(d.httpMaxConnections, 64);
  EXPECT_EQ(d.httpReadTimeout, 2);
  ParsedArgs p = ParseArgs({"--io-threads", "4", "--max-connections", "100", "--max-per-address", "5",
                            "--frame-timeout", "0.5", "--login-timeout", "3", "--idle-timeout", "60",
                            "--http-max-connections", "8", "--http-read-timeout", "1.5"});
  ASSERT_EQ(p.what, ParsedArgs::What::Run) << p.message;
  EXPECT_EQ(p.options.ioThreads, 4);
  EXPECT_EQ(p.options.maxConnections, 100);
  EXPECT_EQ(p.options.maxPerAddress, 5);
  EXPECT_EQ(p.options.frameTimeout, 0.5);
  EXPECT_EQ(p.options.loginTimeout, 3);
  EXPECT_EQ(p.options.idleTimeout, 60);
  EXPECT_EQ(p.options.httpMaxConnections, 8);
  EXPECT_EQ(p.options.httpReadTimeout, 1.5);
}

TEST(ServerOptions, BadArgumentsGiveOneLineReasons) {
  // The rows sit on the edges of each rule: 65536 is one past the last port, "8a" starts with a
  // digit but must be refused as a whole, and "nan" and "inf" are spellings that number parsers
  // such as strtod accept. NaN also compares false with everything, so a bare `value <= 0` test
  // would let it through.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--port"}, "--port needs a value"},
      {{"--port", "x"}, "--port: 'x' is not a port number (0 to 65535)"},
      {{"--port", "65536"}, "--port: '65536' is not a port number (0 to 65535)"},
      {{"--port", "-1"}, "--port: '-1' is not a port number (0 to 65535)"},
      {{"--http-port", "8a"}, "--http-port: '8a' is not a port number (0 to 65535)"},
      {{"--bot-after", "0"}, "--bot-after: '0' is not a number of seconds above 0"},
      {{"--bot-after", "soon"}, "--bot-after: 'soon' is not a number of seconds above 0"},
      {{"--bot-after", "nan"}, "--bot-after: 'nan' is not a number of seconds above 0"},
      {{"--host", "localhost"}, "--host: 'localhost' is not a numeric IPv4 address"},
      {{"--users", ""}, "--users needs a file name"},
      {{"--verbose"}, "unknown argument '--verbose' (see --help)"},
      {{"--io-threads", "0"}, "--io-threads: '0' is not a whole number from 1 to 64"},
      {{"--max-connections", "lots"}, "--max-connections: 'lots' is not a whole number from 1 to 1000000"},
      {{"--max-per-address"}, "--max-per-address needs a value"},
      {{"--frame-timeout", "-1"}, "--frame-timeout: '-1' is not a number of seconds above 0"},
      {{"--idle-timeout", "inf"}, "--idle-timeout: 'inf' is not a number of seconds above 0"},
      {{"8899"}, "unknown argument '8899' (see --help)"},
  };
  for (const auto& c : cases) {
    ParsedArgs p = ParseArgs(c.args);
    // The expected message is printed on failure because it is what identifies the row.
    EXPECT_EQ(p.what, ParsedArgs::What::Error) << c.message;
    EXPECT_EQ(p.message, c.message);
  }
}

TEST(LogLimiter, ABurstPerWindowThenOneNotice) {
  using namespace std::chrono_literals;
  // Two lines may pass in each 10 s window. The third call gives the single notice and later ones
  // are dropped until the window ends.
  LogLimiter limit(2, 10s);
  // Time is handed to Next, so the test steps through 10 seconds without sleeping.
  LogLimiter::Clock::time_point t0{};
  using V = LogLimiter::Verdict;
  // The window opened at 0 ms still holds at 9999 ms and has ended at exactly 10000 ms, where the
  // count and the notice both start afresh.
  struct Step {
    std::chrono::milliseconds at;
    V want;
  } steps[] = {
      {0ms, V::Write}, {1ms, V::Write}, {2ms, V::WriteNotice}, {3ms, V::Drop}, {9999ms, V::Drop},
      {10000ms, V::Write},  // a new window
      {10001ms, V::Write}, {10002ms, V::WriteNotice},
  };
  for (const auto& s : steps) EXPECT_EQ(limit.Next(t0 + s.at), s.want) << s.at.count();
}

TEST(UserDirectory, BadFilesAreNamed) {
  net::test::TempDir dir;
  struct Case {
    // An owning string, since the long rows are put together at run time: 257 and 2049 characters,
    // each one past its limit.
    std::string text;
    const char* why;
  } cases[] = {
      {R"({"t": {"userName": ")" + std::string(257, 'n') + R"("}})", "entry 't': userName is longer than 256 bytes"},
      {R"({"t": {"avatar": ")" + std::string(2049, 'a') + R"("}})", "entry 't': avatar is longer than 2048 bytes"},
      {"{", "is not JSON"},
      {"[]", "is not a JSON object of tokens"},
      {R"({"t": 1})", "entry 't' is not an object"},
      {R"({"t": {"userName": 5}})", "entry 't': userName is not text"},
      {R"({"t": {"gender": "m"}})", "entry 't': gender is not an integer"},
      {R"({"t": {"avatar": null}})", "entry 't': avatar is not text"},
      {R"({"t": {"avatar": "nobody"}})", "entry 't': avatar 'nobody' is neither a URL nor one of the server's avatars"},
  };
  for (const auto& c : cases) {
    std::string path = dir.Write("u.json", c.text);
    try {
      UserDirectory::Load(path);
      // Reached only if Load accepted the bad file.
      ADD_FAILURE() << c.why;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "users file '" + path + "': " + c.why);
    }
  }
  // No file has this name, as only "ok.json" is written. Just the exception type is checked here,
  // not its text.
  EXPECT_THROW(UserDirectory::Load(dir.Write("ok.json", "{}") + ".missing"), std::runtime_error);

  auto users = UserDirectory::Load(dir.Write("ok.json", R"({"a": {"gender": 0}})"));
  EXPECT_EQ(users.size(), 7u);  // the six debug tokens and "a"
  // The entry gives only a gender, so the name is made from the number passed in: 4 becomes
  // "Player 4".
  auto a = users.Lookup("a", 4);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->userName, "Player 4");
  EXPECT_EQ(a->gender, 0);
  // No token and an unknown token both give an empty result, with no made-up player for either.
  EXPECT_FALSE(users.Lookup(std::nullopt, 9));
  EXPECT_FALSE(users.Lookup("b", 9));
  // A directory built without a file already knows the debug tokens.
  auto ada = UserDirectory().Lookup(std::string(kQVDebugTokens[0]), 1);
  ASSERT_TRUE(ada);
  EXPECT_EQ(ada->userName, "Ada");
  EXPECT_EQ(ada->avatar, "pip");
}

TEST(MatchServerStart, PortInUseIsAClearError) {
  // Declared before both servers, so it is destroyed after them; the second one's callback holds a
  // reference to it.
  net::test::ServerLog log;
  auto first = net::test::StartServer({}, log);
  ServerOptions o;
  o.port = first->Port();
  // Outside the try block: building the server must succeed, and only Start may fail on the port.
  MatchServer second(o, [&](std::string_view l) { log.Add(l); });
  try {
    second.Start();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // rfind with position 0 tests for a prefix. What follows the colon is left out of the check
    // and printed if the prefix is wrong.
    EXPECT_EQ(std::string(e.what()).rfind("cannot listen on 127.0.0.1:" + std::to_string(o.port) + ": ", 0), 0u)
        << e.what();
  }
}

TEST(ClusterOptions, TheClusterFlagsAreReadAndCheckedWithOneLineReasons) {
  using matchserver::ParseArgs;
  using matchserver::ParsedArgs;
  // The id uses all four punctuation marks that are allowed besides letters and digits.
  ParsedArgs p = ParseArgs({"--redis", "10.0.0.5:6380", "--node-id", "eu-1.a_b:2", "--node-ttl", "1.5"});
  ASSERT_EQ(p.what, ParsedArgs::What::Run) << p.message;
  EXPECT_EQ(p.options.redis, "10.0.0.5:6380");
  EXPECT_EQ(p.options.nodeId, "eu-1.a_b:2");
  EXPECT_EQ(p.options.nodeTtl, 1.5);
  EXPECT_EQ(ParseArgs({}).options.redis, "");  // one process by default
  EXPECT_EQ(ParseArgs({}).options.nodeTtl, 3);
  struct Case {
    std::vector<std::string> args;
    // A std::string, unlike the const char* of the earlier tables, because the row with the
    // 65-character id builds its message at run time and a pointer into that temporary would
    // dangle.
    std::string message;
  } cases[] = {
      {{"--redis"}, "--redis needs a value"},
      {{"--redis", "6379"}, "--redis: '6379' is not HOST:PORT"},
      {{"--redis", ":6379"}, "--redis: ':6379' is not HOST:PORT"},
      {{"--redis", "h:0"}, "--redis: 'h:0' is not HOST:PORT"},
      {{"--redis", "h:70000"}, "--redis: 'h:70000' is not HOST:PORT"},
      {{"--redis", "h:1", "--node-id", "a b"}, "--node-id: 'a b' is not 1 to 64 letters, digits or \"._:-\""},
      {{"--redis", "h:1", "--node-id", "n~1"}, "--node-id: 'n~1' is not 1 to 64 letters, digits or \"._:-\""},
      {{"--redis", "h:1", "--node-id", std::string(65, 'n')},
       "--node-id: '" + std::string(65, 'n') + "' is not 1 to 64 letters, digits or \"._:-\""},
      {{"--node-id", "n1"}, "--node-id needs --redis"},
      {{"--node-ttl", "0"}, "--node-ttl: '0' is not a number of seconds above 0"},
  };
  // Besides single values, the rows cover a rule between flags: a valid --node-id is still refused
  // without --redis. Port 0 is refused in a --redis address, though --port counts it in its range.
  for (const auto& c : cases) {
    ParsedArgs r = ParseArgs(c.args);
    EXPECT_EQ(r.what, ParsedArgs::What::Error) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
  EXPECT_NE(matchserver::Usage().find("--redis HOST:PORT"), std::string::npos);
}

}  // namespace
}  // namespace mg::matchserver
