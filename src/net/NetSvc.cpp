#include "net/NetSvc.h"

#include <chrono>
#include <charconv>
#include <future>

#include "match/MatchSys.h"
#include "match/MatchWnd.h"
#include "minigame/GameRoot.h"
#include "net/JsonFields.h"
#include "net/MyTools.h"
#include "net/NetThread.h"
#include "net/PETool.h"
#include "net/ReqFinalScore.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"
#include "net/TokenRedactor.h"
#include "platform/core/Engine.h"
#include "platform/prefs/SettingsStore.h"

namespace mg {

Ref<NetSvc> NetSvc::Instance;

std::string NetSvc::RedactTokens(std::string_view body) { return net::TokenRedactor::Redact(body); }

NetSvc::NetSvc() = default;

NetSvc::~NetSvc() { Shutdown(); }

void NetSvc::InitNet() {
  Instance = this;
  if (shutDown_) return;
  if (IP.empty()) {
    if (const std::string* ip = engine().LaunchArg(kServerIPKey))
      IP = *ip;
    else
      IP = engine().settings().GetString(kServerIPKey, kDefaultServerIP);
    if (const std::string* p = engine().LaunchArg("matchServerPort")) {
      int v = 0;
      auto [end, ec] = std::from_chars(p->data(), p->data() + p->size(), v);
      if (ec == std::errc() && end == p->data() + p->size() && v > 0 && v <= 65535) port = v;
    }
  }
  // A replay receives what its recording received and connects nowhere.
  if (engine().recording().replaying()) return;
  if (!thread_) thread_ = std::make_unique<net::NetThread>();
  if (!logHooked_) {
    // One callback object for the life of the service; it writes through the link, so it
    // falls silent once the service is gone.
    logHooked_ = true;
    link_->AttachLog(&engine().log());
    std::weak_ptr<NetSvcLink> weak = link_;
    net::PESocketBase::SetLog(true, [weak](const std::string& line, net::LogLevel level) {
      if (auto l = weak.lock()) l->WriteSocketLog(level, line);
    });
    net::MyTools::SetLogHook([weak](std::string_view line) {
      if (auto l = weak.lock()) l->WriteLog(Severity::Info, line);
    });
  }
  // A replaced connection is closed and delivers nothing more.
  if (client) client->Close();
  int generation = link_->NextGeneration();
  std::shared_ptr<NetSvcLink> link = link_;
  client = std::make_unique<net::PESocket<ClientSession, net::GameMsg>>(
      *thread_, [link, generation] { return std::make_shared<ClientSession>(link, generation); });
  client->SetConnectTimeout(connectTimeout);
  client->SetFailedHook([link, generation](const std::string&) { link->Failed(generation); });
  lostLogged_ = false;
  client->StartAsClient(IP, port);
}

void NetSvc::SendMsg(const net::Bytes& msg) {
  if (engine().recording().replaying()) {
    engine().log().Info(NetSvcLink::SentLine(msg.size()));
    return;
  }
  auto session = client ? client->session() : nullptr;
  if (!session) {
    if (!holdUsed_ && client) {
      // The login goes out in the frame the first connection starts: it waits for it (and is
      // logged when it leaves).
      holdUsed_ = true;
      link_->HoldOrSend(msg);
      return;
    }
    engine().log().Info("网络连接失败");
    InitNet();
    return;
  }
  if (session->closed()) {
    // The connection has ended: nothing is written into its closed socket, and no new one is
    // started in the middle of a round (the player was told when it ended).
    if (!lostLogged_) engine().log().Info("网络连接失败");
    lostLogged_ = true;
    return;
  }
  holdUsed_ = true;
  session->SendMsg(msg);
  engine().log().Info(NetSvcLink::SentLine(msg.size()));
}

void NetSvc::Reconnect(const net::Bytes& first) {
  InitNet();
  holdUsed_ = true;
  link_->HoldOrSend(first);
}

void NetSvc::AddNetpkg(net::Bytes bytes, net::CMD cmd) { link_->AddNetpkg(std::move(bytes), cmd, link_->generation()); }

void NetSvc::OnUpdate() {
  RunRecording& recording = engine().recording();
  std::optional<RspMsg> msg;
  std::unique_lock<std::recursive_mutex> lock;
  if (recording.replaying()) {
    auto data = recording.Take("net");
    if (!data) {
      if (recording.Take("net-lost"))
        if (GameRoot* root = GameRoot::Instance.Get()) root->OnConnectionLost();
      return;
    }
    auto f = RunRecording::Fields(*data);
    if (!f || f->size() != 2 || (*f)[0].empty() || (*f)[0].size() > 10 || (*f)[0].find_first_not_of("0123456789") != std::string::npos) {
      recording.Diverged("a bad match frame entry");
      return;
    }
    msg = RspMsg{net::CMD(std::stoll((*f)[0])), net::Bytes((*f)[1].begin(), (*f)[1].end())};
  } else {
    if (link_->Count() == 0) {
      // A failed or ended connection is reported once what it delivered has been dispatched.
      if (link_->TakeFailure()) {
        if (recording.recording()) recording.Note("net-lost", {});
        if (GameRoot* root = GameRoot::Instance.Get()) root->OnConnectionLost();
      }
      return;
    }
    lock = std::unique_lock(obj());
    msg = link_->Take();
    if (!msg) return;
    if (recording.recording()) {
      std::string data;
      RunRecording::AddField(data, std::to_string(std::uint32_t(msg->rspType)));
      RunRecording::AddField(data, std::string_view(reinterpret_cast<const char*>(msg->mainMsg.data()), msg->mainMsg.size()));
      recording.Note("net", data);
    }
  }
  try {
    ProcessMsg(*msg);
  } catch (const std::exception& e) {
    engine().log().Error(std::string("NetSvc.ProcessMsg:") + e.what());
  }
}

void NetSvc::ProcessMsg(const RspMsg& msg) {
  std::string text(msg.mainMsg.begin(), msg.mainMsg.end());
  engine().log().Info("服务器回复消息 内容:" + RedactTokens(text));
  switch (msg.rspType) {
    case net::CMD::ReqSyncGameScore: {
      // A score, or the opponent's last one of the round (member "final" 1).
      net::ReqFinalScore score = net::ReqFinalScore::Parse(text);
      GameRoot* root = GameRoot::Instance.Get();
      if (!root) throw std::runtime_error("no GameRoot to take the score");
      if (score.final == 1)
        root->RspFinalScore(score.msg);
      else
        root->RspUpdateScore(score.msg, 0);
      return;
    }
    case net::CMD::RspOnlyCode: {
      net::RspOnlyCode rsp = net::RspOnlyCode::Parse(text);
      if (rsp.code == net::ReplyCode::kMatched) {
        if (!rsp.data) throw net::RecordError("code " + std::to_string(net::ReplyCode::kMatched) + " without data");
        net::RspMatch match = net::RspMatch::Parse(*rsp.data);
        engine().log().Info("收到的URL:" + match.avatar.value_or("") + ";NAME:" + match.userName.value_or("") +
                            ";roomID:" + std::to_string(match.roomId));
        MatchSys* sys = MatchSys::Instacne.Get();
        if (!sys) throw std::runtime_error("no MatchSys to take the match");
        sys->MatchSuccess(match);
      } else if (rsp.code == net::ReplyCode::kLoginOk) {
        MatchSys* sys = MatchSys::Instacne.Get();
        MatchWnd* wnd = sys ? sys->MatchWnd() : nullptr;
        if (!wnd) throw std::runtime_error("no MatchWnd to start matching");
        wnd->StartMatch();
      } else if (rsp.code == net::ReplyCode::kOpponentLeft) {
        if (GameRoot* root = GameRoot::Instance.Get()) root->OpponentLeft();
      } else if (rsp.code == net::ReplyCode::kUnknownToken) {
        if (GameRoot* root = GameRoot::Instance.Get()) root->LoginRefused();
      }
      return;
    }
    default:
      return;
  }
}

void NetSvc::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (client) {
    // The last frames (the game-over message sent at quit) leave before the thread stops.
    if (auto session = client->session()) {
      auto sent = std::make_shared<std::promise<void>>();
      auto done = sent->get_future();
      session->WhenSent([sent] { sent->set_value(); });
      done.wait_for(std::chrono::duration<double>(kFlushSeconds));
    }
    client->Close();
  }
  link_->Detach();
  client.reset();
  thread_.reset();  // joins the network thread; nothing runs on it afterwards
}

}  // namespace mg
