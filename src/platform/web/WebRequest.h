#pragma once
#include <memory>
#include <string>

#include "platform/core/AsyncOp.h"

namespace mg {

class Engine;
struct Texture;

enum class WebStatus {
  Pending,
  Ok,              // a response with status below 400 (and, for textures, a decoded image)
  TransportError,  // no usable response: bad URL, refused, timed out, body too large ...
  HttpError,       // a response with status 400 or above; its body is kept
  DecodeError,     // a texture request whose body is not an acceptable image
};

struct WebRequestOptions {
  size_t maxBodyBytes = 8u << 20;
  long connectTimeoutMs = 10000;
  long timeoutMs = 30000;  // the whole transfer
  int maxRedirects = 5;
  long long maxImagePixels = 4096LL * 4096;  // texture requests
};

// An HTTP(S) GET run on a background thread; the result arrives on the main thread at the start
// of a frame, through engine.mainThread(). Main thread only; drop it before its engine.
// Dropping the last reference before completion cancels the transfer: the op then completes
// with an error and nothing is delivered.
class WebRequest {
 public:
  static std::shared_ptr<WebRequest> Get(Engine& engine, std::string url, WebRequestOptions options = {});
  // Also decodes the body (PNG or JPEG) into `texture()`.
  static std::shared_ptr<WebRequest> GetTexture(Engine& engine, std::string url, WebRequestOptions options = {});

  struct Job;
  WebRequest(std::string url, std::shared_ptr<Job> job);
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Completes with an empty error for WebStatus::Ok, else with the reason.
  const std::shared_ptr<AsyncOp> op = std::make_shared<AsyncOp>();
  bool isDone() const { return op->isDone; }
  const std::string& url() const { return url_; }
  WebStatus status() const { return status_; }
  // True only when no response came at all; an error status or a bad image is not one.
  bool transportFailed() const { return status_ == WebStatus::TransportError; }
  long responseCode() const { return responseCode_; }  // 0 without a response
  const std::string& body() const { return body_; }
  const std::string& error() const { return op->error; }
  // Texture requests with status Ok only; null otherwise.
  const std::shared_ptr<Texture>& texture() const { return texture_; }

 private:
  static std::shared_ptr<WebRequest> Start(Engine& engine, std::string url, WebRequestOptions options, bool texture);
  friend struct Job;
  std::string url_;
  std::shared_ptr<Job> job_;
  WebStatus status_ = WebStatus::Pending;
  long responseCode_ = 0;
  std::string body_;
  std::shared_ptr<Texture> texture_;
};

}  // namespace mg
