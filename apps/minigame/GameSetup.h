#pragma once
#include <optional>
#include <string>

#include "platform/host/SimulatedHost.h"

namespace mg {
class Engine;
}

namespace mg::cli {

// The persistent data path: the option's value, else the engine's default.
std::string DataPath(const std::optional<std::string>& option);

// Reads "<game>/game.json" ({"mainScene": "Main"}); "Main" when absent.
std::string MainScene(const std::string& gameDir);

// Which backend serves the host's Java classes: C++ stand-ins, or the reference SDK in a JVM.
enum class HostKind { InProcess, Jvm };
// "process" or "jvm"; false for anything else.
bool ParseHostKind(const std::string& text, HostKind& out);

// Points the engine at a game folder (resources, scenes), registers the module's components
// and installs the simulated host (in-process, or the reference SDK in a JVM started here).
void LoadGameFolder(Engine& engine, const std::string& gameDir, AdMode ads = AdMode::Watched, HostKind host = HostKind::InProcess);

// LoadGameFolder, with log lines to stderr as "[I] text" ... and trace lines to stdout.
void SetUpEngine(Engine& engine, const std::string& gameDir, bool trace, AdMode ads, HostKind host = HostKind::InProcess);

}  // namespace mg::cli
