/*
 * Carries out one list, get, set or delete on the settings store and turns the outcome into an
 * exit code. Prefs opens settings.db in the data folder, checks the argument count for the verb
 * and calls the store, with IsInteger choosing the stored type and Print writing values back.
 * IsInteger leaves errno behind as a second result, so no call may come between it and the ERANGE
 * test.
 */
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "Cli.h"
#include "GameSetup.h"
#include "platform/prefs/SettingsStore.h"

namespace mg::cli {

namespace {
const char* kUsage =
    "usage: minigame prefs [--data DIR] list | get KEY | set KEY VALUE | delete KEY\n"
    "\n"
    "Reads and writes the settings store in the persistent data path (default\n"
    "~/.local/share/minigame). A VALUE that is a whole number is stored as an integer,\n"
    "anything else as a string; integers cover the full 64-bit range (-5 is a value). Put --\n"
    "before a string VALUE that starts with '-'. A corrupt settings file is reported and left as\n"
    "it is (exit 1); a data folder that cannot be written allows list and get only.\n";

// strtoll stops at the first character it cannot use, so "12x" leaves end on the x and stays a
// string, while "-5" and "007" become -5 and 7. It also skips leading blanks, hence the isspace
// test that keeps " 5" a string.
bool IsInteger(const std::string& s, long long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(s.c_str(), &end, 10);
  return *end == 0 && errno == 0 && !std::isspace(static_cast<unsigned char>(s[0]));
}

void Print(const SettingsStore::Value& v) {
  if (auto* i = std::get_if<long long>(&v))
    std::printf("%lld\n", *i);
  else
    std::printf("%s\n", std::get<std::string>(v).c_str());
}
}  // namespace

int Prefs(Args args) {
  if (args.Help()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string data = DataPath(args.Value("--data"));
  auto rest = args.Rest();
  if (rest.empty()) throw UsageError("needs list, get KEY, set KEY VALUE or delete KEY");
  const std::string& verb = rest[0];
  // n counts the verb itself: set asks for 3, and the message says it takes 2 arguments.
  auto want = [&](size_t n) {
    if (rest.size() != n) throw UsageError(verb + " takes " + std::to_string(n - 1) + " argument" + (n == 2 ? "" : "s"));
  };
  SettingsStore store(data + "/settings.db", SettingsStore::Corrupt::Fail);
  if (verb == "list") {
    want(1);
    for (auto& e : store.List()) {
      std::printf("%s = ", e.key.c_str());
      Print(e.value);
    }
    return 0;
  }
  if (verb == "get") {
    want(2);
    auto v = store.Get(rest[1]);
    if (!v) {
      std::fprintf(stderr, "minigame prefs: no key '%s'\n", rest[1].c_str());
      return 1;
    }
    Print(*v);
    return 0;
  }
  if (verb == "set") {
    want(3);
    long long i = 0;
    // A number too large is refused rather than stored as text: 9223372036854775808 sets ERANGE.
    if (IsInteger(rest[2], i))
      store.SetInt(rest[1], i);
    else if (errno == ERANGE)
      throw UsageError("'" + rest[2] + "' is outside the 64-bit integer range the store holds");
    else
      store.SetString(rest[1], rest[2]);
    return 0;
  }
  if (verb == "delete") {
    want(2);
    store.Delete(rest[1]);
    return 0;
  }
  throw UsageError("unknown action '" + verb + "'");
}

}  // namespace mg::cli
