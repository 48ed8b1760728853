#pragma once
#include <array>
#include <string_view>

namespace mg {

// The six debug tokens the client picks from (QVClient) and the reference match server knows by
// default. Each is 172 characters of Base64 (128 bytes). Header-only so the server can share it.
inline constexpr std::array<std::string_view, 6> kQVDebugTokens = {
    "HMqSSodqQRmaQMN3ia96rQ15/I6kTttvXIWqs8G5lJ7ooxi9Wuq3dujA8kFQ3n2vFrxRlcfZ7upcGe0vA7cWnWr5w/uSkMY+A6sCqCnvk7P7vq9gdmda5RCXD8bvfhCT+jrxFFRlwMsuykr0wZWO+LYf3/DJZ53W/UHIYyLhVK0=",
    "8U3KWRRgCmwABjldd37LP1ryhwb+fBUK7dI+mlEFs7WZ9MsfbOxyYgH2JuGOCQK/Tr6gKzfTSza4IJXWy5XJsg0/NFgO4Djc/wTbvHyqRs8+Hp18ppAKSFjJVnNNJrJ5ym8K8ssMios+tEUzaI8ThZ8LBoSGx49Z2cXtR5qm4pA=",
    "fihQRMiXmTeh3SWYMmySLuDftyClNICkqyXXgx1SPCVkw9TgMbDBYbonbJwjaW7TE3Z3GA2OM3FgV0o7KuviAVFPD8v+bRk7SAWGQsFK4NFOjaEllKvNMRU+4xl0hWE2yfebPh3n4g2OL3w4Uwm7ySXuUK8RS5CQI7tX0VbeMRA=",
    "LUXOQJSebgISWGMnFQchzshnkDq/sX8d5ePphmoqV+S7BH5f2cQ7aRFFL+3BpLkf4soNUHdCZR9qq4802EYaT7RKr4OvXC7kekYAulCKEWc4KFX/qWqQPIh8DhliO2D0Lu6yCTuTlLumw97qNmi7muLhqElKBvXdD+EGCjD1Ng4=",
    "j/8YHA3hY1Lr9MEDW9yoYoJlh7MPqjnCzkxOeou+ek+VSiPCO1mTtE52vLLa5/HIj9QfkEW9shd4M7+8HpC6uTgSYlUi+ET+yW29CUB32UWhidu9M81G6v2/5V98tFylzJ1Lwne0U8TqUNhWuC9BEiMqf31oNLEiFgiQcw9AomU=",
    "EXM0OZMCf9x4lBpZhGFVAQizRPa643gIrbgBasBt8RNlOw09iYPj5Sx0dQYRz5Oc13OH61GF5GZvoF4dg3VytaFvYyXbPQSgNDNhTRF/rTtIojvtpl731txiiqZupjVyCy9cVxdJmr3SjIkkW0ldAIZ+ZyTCnvDTebrk2ldxtAM=",
};

// Where the debug profiles' avatars are served: a reference match server on this machine
// (its avatar port defaults to this one).
inline constexpr std::string_view kQVDebugAvatarBase = "http://127.0.0.1:8900/avatar/";
inline constexpr int kQVDebugAvatarPort = 8900;

}  // namespace mg
