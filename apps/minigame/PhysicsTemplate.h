#pragma once

namespace mg::cli {

// The files of `minigame new DIR --template physics` that differ from the plain template: a
// ball that bounces off walls and blocks (bounciness, friction, contact callbacks), a score, a
// level won when every block is gone and lost when the shots run out.
extern const char* const kPhysicsPlayfield;  // replaces the plain scene's empty "Playfield"
extern const char* const kBallPrefab;
extern const char* const kBlockPrefab;
extern const char* const kPhysicsScript;

}  // namespace mg::cli
