#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "net/Bytes.h"
#include "net/HeadMsg.h"
#include "net/PEMsg.h"
#include "net/Protocol.h"

namespace mg {
class Routine;
class Image;
template <class T>
class Ref;
}  // namespace mg

namespace mg::net {

// Byte operations of the wire format: the frame encoder and its parts.
class MyTools {
 public:
  // Receives the encoder's log lines ("mainLength:<body bytes>"). The default hook does nothing;
  // the application installs one that writes to its log. Safe to set and call from any thread.
  using LogHook = std::function<void(std::string_view line)>;
  static void SetLogHook(LogHook hook);

  // Big-endian, most significant byte first.
  static Bytes IntToBytes(std::int32_t value);
  static Bytes AddByte(const Bytes& first, const Bytes& second);
  // The header laid out field by field in wire order (16 bytes for a default HeadMsg).
  static Bytes GetHeadBytes(const HeadMsg& head);

  // The complete frame for one request: header with the request's cmd and the body's UTF-8 byte
  // count, then the body (the record as compact JSON).
  // Written in one buffer: the body straight after room for the header, which is filled last.
  template <class T>
  static Bytes MsgToBytes(const T& msg) {
    static_assert(std::is_base_of_v<PEMsg, T>, "MsgToBytes takes a request record");
    Bytes frame;
    frame.reserve(kFrameReserve);
    frame.resize(kHeadSize);
    msg.AppendJson(frame);
    PutHead(frame.data(), msg.cmd, static_cast<std::int32_t>(frame.size() - kHeadSize));
    return frame;
  }

  // A routine that downloads the image at `url` and shows it on `image` (and, with isUser, keeps
  // it as GameRoot::userHeadSprite). Only a failed transfer is an error ("Velt URL获取头像失败:");
  // an error status still shows whatever image came. Built with the module, not with the wire code.
  static Routine SetSpriteByURL(Ref<Image> image, std::string url, bool isUser);

  // Header plus body for a body that is already JSON text.
  static Bytes Frame(std::uint8_t cmd, const std::string& body);

 private:
  static constexpr std::size_t kFrameReserve = 128;
  // GetHeadBytes of a default HeadMsg with this type and length, written in place.
  static void PutHead(std::uint8_t* out, std::uint8_t cmd, std::int32_t length);
  static void Log(std::string_view line);
  static void LogLength(std::int32_t length);
};

}  // namespace mg::net
