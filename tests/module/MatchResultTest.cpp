// The end of a round: GameOverWnd decides win, loss and tie, from final scores or after its wait.
#include "MatchFixture.h"

using namespace mg;
using namespace mg::test;

TEST_F(Match, TheResultWindowDecidesWinLossAndTie) {
  Boot();
  GameOverWnd* over = root()->gameOverWnd.Get();
  ASSERT_NE(over, nullptr);
  auto own = std::make_shared<Sprite>();
  auto theirs = std::make_shared<Sprite>();
  GameRoot::userHeadSprite = own;
  root()->playerInfo2.avatarSprite = theirs;
  root()->playerInfo2.playerName = "Rival";
  struct Row {
    int s1, s2;
    bool crown1, crown2;
    std::shared_ptr<Sprite> icon;
    std::shared_ptr<Material> m1, m2;
    bool ownHead;
  } rows[] = {
      {5, 2, true, false, over->winSprite, over->winerMaterial, over->loserMaterial, true},
      {0, 1, false, true, over->loseSprite, over->loserMaterial, over->winerMaterial, true},
      {3, 3, false, false, over->tieSprite, over->loserMaterial, over->loserMaterial, false},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.s1) + ":" + std::to_string(r.s2));
    auto marker = std::make_shared<Sprite>();
    over->p1Panel->Find("Head")->entity().GetComponent<Image>()->sprite = marker;
    capture->Clear();
    root()->GameOver(r.s1, r.s2);
    EXPECT_TRUE(over->entity().activeSelf());
    EXPECT_EQ(over->score1->text(), std::to_string(r.s1));
    EXPECT_EQ(over->score2->text(), std::to_string(r.s2));
    EXPECT_EQ(over->reward1Text->text(), "0");
    EXPECT_EQ(over->reward2Text->text(), "0");
    EXPECT_EQ(over->crown1->enabled(), r.crown1);
    EXPECT_EQ(over->crown2->enabled(), r.crown2);
    EXPECT_TRUE(over->crown1->entity().activeSelf());
    EXPECT_EQ(over->winerIcon->sprite, r.icon);
    EXPECT_EQ(over->head1->material, r.m1);
    EXPECT_EQ(over->head2->material, r.m2);
    EXPECT_EQ(over->head1->sprite, r.ownHead ? own : marker);
    EXPECT_EQ(over->head2->sprite, theirs);
    EXPECT_EQ(over->name2->text(), "Rival");
    EXPECT_EQ(over->name1->text(), "You");  // the scene's text
    EXPECT_EQ(capture->Contains("GameOver,平局"), !r.ownHead);
  }
  Frames(1);
  // The active scene's roots went; the root and the launcher survive.
  EXPECT_NE(root(), nullptr);
  EXPECT_TRUE(over->entity().activeSelf());
}

TEST_F(Match, TheOpponentLeavingEndsTheRoundAsAWinWithAHint) {
  Boot();
  Matched(7);
  Send(4, R"({"roomId":7,"msg":5,"cmd":4})");
  ASSERT_TRUE(FramesUntil([&] { return Text("MatchHud/P2Panel/Score") == "5"; }));
  root()->ReqUpdateScore(2, 0);  // behind, as the Lua game reports it
  SendCode(net::ReplyCode::kOpponentLeft);
  ASSERT_TRUE(FramesUntil([&] { return Shown(); }));
  EXPECT_EQ(Hint(), "the opponent left");
  EXPECT_EQ(Over()->score1->text(), "2");
  EXPECT_EQ(Over()->score2->text(), "5");
  EXPECT_TRUE(Over()->crown1->enabled());
  EXPECT_FALSE(Over()->crown2->enabled());
  EXPECT_EQ(Over()->winerIcon->sprite, Over()->winSprite);
}

TEST_F(Match, TheResultWaitsForTheOpponentsFinalScore) {
  Boot();
  Matched(7);
  Send(4, R"({"roomId":7,"msg":4,"cmd":4})");
  ASSERT_TRUE(FramesUntil([&] { return Text("MatchHud/P2Panel/Score") == "4"; }));
  root()->GameOver(7, 4);  // the own round is over
  auto last = ReadFrom(*sock);
  EXPECT_EQ(last.cmd, net::CMD::ReqSyncGameScore);
  EXPECT_EQ(last.body, R"({"roomId":7,"token":")" + GameRoot::userToken + R"(","msg":7,"final":1,"cmd":4})");
  Frames(30);
  EXPECT_FALSE(Shown());
  // The opponent scored twice more before its round ended: its final score decides.
  Send(4, R"({"roomId":7,"msg":9,"final":1,"cmd":4})");
  ASSERT_TRUE(FramesUntil([&] { return Shown(); }));
  EXPECT_EQ(Over()->score1->text(), "7");
  EXPECT_EQ(Over()->score2->text(), "9");
  EXPECT_EQ(Over()->winerIcon->sprite, Over()->loseSprite);
}

// A server that knows no final mark relays the last score plainly: the window waits its bounded
// time and shows the last score heard.
TEST_F(Match, AgainstAServerWithoutFinalMarksTheResultComesAfterTheWait) {
  Boot();
  Matched(7);
  root()->GameOver(7, 0);
  ReadFrom(*sock);
  Send(4, R"({"roomId":7,"msg":4,"cmd":4})");  // the opponent's last, relayed without its mark
  ASSERT_TRUE(FramesUntil([&] { return Text("MatchHud/P2Panel/Score") == "4" || Shown(); }));
  int wait = int(GameRoot::kFinalWaitSeconds * 60);
  Frames(wait - 20);
  EXPECT_FALSE(Shown());
  Frames(25);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(Over()->score2->text(), "4");
  EXPECT_EQ(Over()->winerIcon->sprite, Over()->winSprite);

  // Quitting after the round sends its real scores, the winner's first.
  engine->Quit();
  capture.reset();
  engine.reset();
  auto over = ReadFrom(*sock);
  ASSERT_EQ(over.cmd, net::CMD::ReqGameOver);
  auto r = net::ReqGameOver::Parse(over.body);
  EXPECT_EQ(r.roomId, 7);
  EXPECT_EQ(r.winnerScore, 7);
  EXPECT_EQ(r.loserScore, 4);
}
