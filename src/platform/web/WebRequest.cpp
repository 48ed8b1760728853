/*
 * Downloads a URL on a worker thread and hands the result to the request on the main thread. Start
 * creates a request and a Job that outlives it if need be; the worker runs Fetch, and the outcome
 * travels through the run recording to Job::Deliver, which fills the request and completes its
 * operation. In a replay the recorded outcome takes the place of the worker. Dropping the last
 * reference to a request cancels it, so the caller must keep it until the result is in.
 */
#include "platform/web/WebRequest.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cctype>
#include <mutex>

#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"
#include "platform/assets/ImageProbe.h"

namespace mg {

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

// libcurl's process-wide set-up, before the first transfer; cleaned up at exit, after every
// engine (and so every transfer) has gone.
void InitCurl() { static CurlGlobal curl; }

// Starts out as a transport error, so the early returns in Fetch need to set only the message.
struct Outcome {
  WebStatus status = WebStatus::TransportError;
  long code = 0;
  std::string body;
  std::string error;
};

bool AllowedScheme(const std::string& url) {
  std::string head;
  for (char c : url.substr(0, 8)) head += char(std::tolower(static_cast<unsigned char>(c)));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

struct Transfer {
  std::string body;
  size_t max = 0;
  bool overflow = false;
  const std::atomic<bool>* cancelled = nullptr;
  const std::atomic<bool>* stopping = nullptr;
};

// The limit is tested before appending, so the body never exceeds it: with a limit of 10 and 8
// bytes held, a chunk of 3 is refused whole.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->body.size() + n > t->max) {
    t->overflow = true;
    return 0;  // makes the transfer fail with a write error
  }
  t->body.append(data, n);
  return n;
}

// A non-zero result makes libcurl abort. It is called during quiet spells too, so a cancelled
// request need not wait for more data.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (*t->cancelled || *t->stopping) ? 1 : 0;
}

Outcome Fetch(const std::string& url, const WebRequestOptions& o, const std::atomic<bool>& cancelled,
              const std::atomic<bool>& stopping) {
  Outcome out;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    out.error = "cannot start an HTTP transfer";
    return out;
  }
  Transfer t;
  t.max = o.maxBodyBytes;
  t.cancelled = &cancelled;
  t.stopping = &stopping;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // AllowedScheme sees only the first URL; these two options hold libcurl to the same schemes,
  // redirects included.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(o.maxRedirects));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, o.timeoutMs);
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Refuses early when the server announces too large a size; OnData catches bodies whose length
  // was not announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(o.maxBodyBytes));
  // Progress calls are off by default, and without them OnProgress would never see a cancellation.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "minigame/1");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");  // loopback never via a proxy
  CURLcode rc = curl_easy_perform(c);
  // Tested before the general failure, because an overflow stopped by OnData comes back as a mere
  // write error.
  if (t.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
    out.error = "response body larger than " + std::to_string(o.maxBodyBytes) + " bytes";
    return out;
  }
  if (rc != CURLE_OK) {
    out.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return out;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.code);
  out.body = std::move(t.body);
  // An HTTP error is a finished transfer for libcurl, so the code and the server's body are kept
  // alongside the error.
  if (out.code >= 400) {
    out.status = WebStatus::HttpError;
    out.error = "HTTP " + std::to_string(out.code);
  } else {
    out.status = WebStatus::Ok;
  }
  return out;
}

}  // namespace

// Shared by the request, the worker and the pending answer. It refers to the request weakly, so a
// running download does not keep an abandoned request alive.
struct WebRequest::Job {
  std::mutex mutex;
  Engine* engine = nullptr;  // cleared when the request goes; guarded by `mutex`
  std::atomic<bool> cancelled{false};
  std::weak_ptr<WebRequest> owner;  // main thread only
  std::string url;
  WebRequestOptions options;
  bool texture = false;

  // Main thread.
  void Deliver(Outcome out) {
    // Besides detecting a request that is gone, the lock keeps it alive until Complete has
    // returned, even if a reaction to it drops the last outside reference.
    auto r = owner.lock();
    if (!r) return;
    if (texture && out.status == WebStatus::Ok) {
      // The header passed its check on the worker; decoding stays on the main thread, where
      // every other image is decoded.
      try {
        r->texture_ = DecodeImage(out.body, "response body");
      } catch (const std::exception& e) {
        out.status = WebStatus::DecodeError;
        out.error = e.what();
      }
    }
    r->status_ = out.status;
    r->responseCode_ = out.code;
    r->body_ = std::move(out.body);
    // Comes last, so whoever reacts to the completion finds status, body and texture already in
    // place.
    r->op->Complete(out.status == WebStatus::Ok ? std::string() : out.error);
  }
};

WebRequest::WebRequest(std::string url, std::shared_ptr<Job> job) : url_(std::move(url)), job_(std::move(job)) {}

WebRequest::~WebRequest() {
  {
    // Waits for a worker that is just handing over its answer; once the pointer is cleared, no
    // worker touches the engine through this job.
    std::lock_guard lock(job_->mutex);
    job_->engine = nullptr;
  }
  // Stops a job still in the queue before it fetches, and a running one at its next progress call.
  job_->cancelled = true;
  if (!op->isDone) op->Complete("request cancelled");
}

std::shared_ptr<WebRequest> WebRequest::Get(Engine& engine, std::string url, WebRequestOptions options) {
  return Start(engine, std::move(url), options, false);
}

std::shared_ptr<WebRequest> WebRequest::GetTexture(Engine& engine, std::string url, WebRequestOptions options) {
  return Start(engine, std::move(url), options, true);
}

std::shared_ptr<WebRequest> WebRequest::Start(Engine& engine, std::string url, WebRequestOptions options, bool texture) {
  auto job = std::make_shared<Job>();
  job->engine = &engine;
  job->url = url;
  job->options = options;
  job->texture = texture;
  auto request = std::make_shared<WebRequest>(url, job);
  job->owner = request;
  // Results reach the main thread as outside answers: a recording notes them, a replay gives
  // them back at the same frame without asking the network.
  RunRecording& recording = engine.recording();
  // The number is drawn in recorded and replayed runs alike, so a replay matches answers to
  // requests as long as they start in the same order.
  std::string handler = "web-" + std::to_string(recording.NextId("web"));
  if (recording.replaying()) {
    recording.OnAnswer(handler, [job](std::string_view data) {
      auto f = RunRecording::Fields(data);
      Outcome out;
      // The fields are status, code, body and error, in the order the answer lambda writes them.
      // The status is a single digit, checked before it is cast to the enum.
      if (!f || f->size() != 4 || (*f)[0].size() != 1 || (*f)[0][0] < '0' || (*f)[0][0] > '4') throw std::runtime_error("replay: a bad download entry");
      out.status = WebStatus((*f)[0][0] - '0');
      out.code = std::strtol((*f)[1].c_str(), nullptr, 10);
      out.body = std::move((*f)[2]);
      out.error = std::move((*f)[3]);
      job->Deliver(std::move(out));
    });
    return request;
  }
  auto answer = [handler](Engine& e, const std::shared_ptr<Job>& to, Outcome out) {
    std::string data;
    RunRecording::AddField(data, std::to_string(int(out.status)));
    RunRecording::AddField(data, std::to_string(out.code));
    RunRecording::AddField(data, out.body);
    RunRecording::AddField(data, out.error);
    // Shared so that copying the callback does not copy the body; Deliver then moves the outcome
    // out, which works for one call.
    auto shared = std::make_shared<Outcome>(std::move(out));
    e.recording().Answer(handler, std::move(data), [to, shared] { to->Deliver(std::move(*shared)); });
  };
  if (!AllowedScheme(url)) {
    Outcome out;
    out.error = "only http and https URLs are allowed";
    // Like every other result, this one arrives with the next frame.
    answer(engine, job, std::move(out));
    return request;
  }
  InitCurl();
  engine.webWorkers().Submit([job, answer, work = engine.mainThread().Work()](const std::atomic<bool>& stopping) {
    // A request dropped while its job was queued costs no network access.
    if (job->cancelled) return;
    Outcome out = Fetch(job->url, job->options, job->cancelled, stopping);
    // The image header is cheap to check here and spares the main thread a useless decode.
    if (job->texture && out.status == WebStatus::Ok)
      if (std::string why = CheckImage(out.body, job->options.maxImagePixels); !why.empty()) {
        out.status = WebStatus::DecodeError;
        out.error = "response body: " + why;
      }
    // Held through the answer: the destructor needs the same mutex to clear the engine pointer, so
    // the pointer cannot change between the test and its use.
    std::lock_guard lock(job->mutex);
    if (!job->engine || job->cancelled) return;
    answer(*job->engine, job, std::move(out));
  });
  return request;
}

}  // namespace mg
