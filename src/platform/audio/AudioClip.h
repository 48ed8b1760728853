#pragma once
#include <memory>
#include <string>

namespace mg {

// Encoded sound data; the audio backend decodes it when it first plays.
struct AudioClip {
  std::string name;
  std::string file;
  std::string bytes;
  double length = 0;  // seconds; 0 when the format does not tell
  static std::shared_ptr<AudioClip> FromBytes(std::string name, std::string bytes, std::string file);
};

}  // namespace mg
