#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "BrowserLauncher.h"
#include "BrowserPlayer.h"
#include "Platform.h"

// After the program's headers: on Windows, the system headers Asio brings
// define macros over names Platform.h declares.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace tavrin::player {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using nlohmann::json;
using namespace std::chrono_literals;

struct Reply {
  int Status = 0;
  std::string Body;
  std::string ContentType;
};

// One request on a connection of its own, as the browser would send it.
Reply Request(uint16_t port, http::verb method, const std::string &target, const std::string &body = std::string(),
              const std::string &host = std::string()) {
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  http::request<http::string_body> req{method, target, 11};
  req.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  if (!body.empty()) req.set(http::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return {static_cast<int>(res.result_int()), res.body(), std::string(res[http::field::content_type])};
}

void Write(const std::filesystem::path &path, const std::string &text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A web folder of small stand-ins, a movie folder beside it, and the player
// serving them.
class BrowserPlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("tavrin-browser-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    const auto web = root_ / "web";
    Write(web / "index.html", "<script src=\"bridge.js\"></script>");
    Write(web / "bridge.js", "// bridge");
    Write(web / "attributes-form.js", "// form");
    Write(web / "node_modules/@ruffle-rs/ruffle/ruffle.js", "// ruffle");
    Write(web / "node_modules/@ruffle-rs/ruffle/core.wasm", "\0asm");
    Write(root_ / "tavrin-replies.js", "// replies");
    Write(root_ / "secret.txt", "not for the page");
    Write(root_ / u8"card/Лекция 1.swf", "not a movie, served as it is");
    Write(root_ / "card/data/primer.txt", "primer");
    BrowserWebFiles files;
    files.PageFolder = web.string();
    files.RepliesScript = (root_ / "tavrin-replies.js").string();
    player_ = std::make_unique<BrowserPlayer>(files);
    player_->SetMoviePreparer([](const std::vector<uint8_t> &swf) {
      std::vector<uint8_t> prepared(swf);
      prepared.push_back('!');
      return prepared;
    });
    port_ = player_->Server().Port();
    base_ = "/" + player_->Server().Token() + "/";
  }
  void TearDown() override {
    player_.reset();
    std::filesystem::remove_all(root_);
  }

  // Posts Message from another thread and serves calls on this one until
  // its answer is there.
  json CallFromPage(const json &message) {
    auto reply = std::async(std::launch::async,
                            [&] { return Request(port_, http::verb::post, base_ + "call", message.dump()); });
    while (reply.wait_for(0ms) != std::future_status::ready) player_->ProcessPending(20ms);
    const Reply r = reply.get();
    EXPECT_EQ(r.Status, 200);
    return json::parse(r.Body);
  }

  // The next poll's events, the host's thread serving meanwhile.
  json Poll() {
    auto reply = std::async(std::launch::async, [&] { return Request(port_, http::verb::get, base_ + "events"); });
    while (reply.wait_for(0ms) != std::future_status::ready) player_->ProcessPending(20ms);
    return json::parse(reply.get().Body);
  }

  std::filesystem::path root_;
  std::unique_ptr<BrowserPlayer> player_;
  uint16_t port_ = 0;
  std::string base_;
};

TEST_F(BrowserPlayerTest, TheAddressIsLocalWithA128BitToken) {
  const std::string url = player_->Url();
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port_) + base_);
  EXPECT_EQ(player_->Server().Token().size(), 32u);
  EXPECT_EQ(player_->Server().Token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(NewPageToken(), NewPageToken());
}

TEST_F(BrowserPlayerTest, RequestsWithoutTheTokenOrForOtherPathsGetNothing) {
  player_->SetMovie(std::filesystem::path(root_ / u8"card/Лекция 1.swf").u16string());
  const std::string token = player_->Server().Token();
  std::string otherToken = token;
  otherToken[0] = otherToken[0] == 'a' ? 'b' : 'a';
  const struct {
    http::verb method;
    std::string target;
    std::string host = std::string(); // empty: the right one
  } cases[] = {
      {http::verb::get, "/"},
      {http::verb::get, "/index.html"},
      {http::verb::get, "/bridge.js"},
      {http::verb::get, "/" + token},                     // no delimiter after it
      {http::verb::get, "/" + otherToken + "/"},          // one digit off
      {http::verb::get, "/" + token.substr(0, 31) + "/"}, // cut short
      {http::verb::get, "/x/" + token + "/"},             // not the first segment
      {http::verb::post, "/call"},
      {http::verb::get, "/" + token + "/", "localhost:1"},  // another name for the host
      {http::verb::get, "/" + token + "/", "evil.example"}, // a site's name rebound to 127.0.0.1
      {http::verb::get, "/" + token + "/movie/1/../../secret.txt"},
      {http::verb::get, "/" + token + "/movie/1/%2e%2e/%2e%2e/secret.txt"},
      {http::verb::get, "/" + token + "/movie/1/..%2f..%2fsecret.txt"},
      {http::verb::get, "/" + token + "/movie/2/data/primer.txt"}, // no such movie
      {http::verb::get, "/" + token + "/ruffle/.."},
      {http::verb::get, "/" + token + "/ruffle/%00"},
      {http::verb::get, "/" + token + "/ruffle/%zz"},
      {http::verb::get, "/" + token + "/fonts/secret.txt"},
      {http::verb::get, "/" + token + "/call"},
      {http::verb::put, "/" + token + "/index.html"},
      {http::verb::delete_, "/" + token + "/index.html"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target + " host " + c.host);
    const Reply r = Request(port_, c.method, c.target, std::string(), c.host);
    EXPECT_EQ(r.Status, 404);
    EXPECT_EQ(r.Body, "");
  }
}

TEST_F(BrowserPlayerTest, ServesThePageThePlayerAndTheMovieWithItsNeighbours) {
  player_->SetMovie(std::filesystem::path(root_ / u8"card/Лекция 1.swf").u16string());
  const struct {
    std::string path;
    std::string body;
    std::string type;
  } cases[] = {
      {"", "<script src=\"bridge.js\"></script>", "text/html;charset=utf-8"},
      {"index.html", "<script src=\"bridge.js\"></script>", "text/html;charset=utf-8"},
      {"bridge.js", "// bridge", "text/javascript;charset=utf-8"},
      {"attributes-form.js", "// form", "text/javascript;charset=utf-8"},
      {"tavrin-replies.js", "// replies", "text/javascript;charset=utf-8"},
      {"ruffle/ruffle.js", "// ruffle", "text/javascript;charset=utf-8"},
      {"ruffle/core.wasm", "", "application/wasm"},
      // The movie as prepared for the player, under its encoded name.
      {"movie/1/" + PercentEncode("Лекция 1.swf"), "not a movie, served as it is!", "application/x-shockwave-flash"},
      {"movie/1/data/primer.txt", "primer", "text/plain"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const Reply r = Request(port_, http::verb::get, base_ + c.path);
    EXPECT_EQ(r.Status, 200);
    if (c.path != "ruffle/core.wasm") {
      EXPECT_EQ(r.Body, c.body);
    }
    EXPECT_EQ(r.ContentType, c.type);
  }
}

TEST_F(BrowserPlayerTest, ACallIsServedOnTheHostThreadAndAnswersWithItsVariablesAndWindowActions) {
  const std::thread::id hostThread = std::this_thread::get_id();
  std::vector<std::pair<std::u16string, std::u16string>> calls;
  bool onHostThread = false;
  player_->SetFSCommandHandler([&](const std::u16string &command, const std::u16string &args) {
    calls.push_back({command, args});
    onHostThread = std::this_thread::get_id() == hostThread;
    player_->SetVariable(u"LoadedData", u"Привет, " + args);
    player_->SetVariable(u"Empty", u"");
    player_->SendWindowAction({{"caption", "Карточка"}});
    player_->SendWindowAction({{"clientSize", {800, 600}}});
  });
  const json answer = CallFromPage({{"t", "fscommand"},
                                    {"command", "LoadData"},
                                    {"args", "мир"},
                                    {"geometry", {{"iw", 640}, {"ih", 400}, {"ow", 660}, {"oh", 450}}}});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, u"LoadData");
  EXPECT_EQ(calls[0].second, u"мир");
  EXPECT_TRUE(onHostThread);
  EXPECT_EQ(answer["sets"], json::parse(R"([["LoadedData","Привет, мир"],["Empty",""]])"));
  EXPECT_EQ(answer["window"], json::parse(R"([{"caption":"Карточка"},{"clientSize":[800,600]}])"));
  const BrowserPlayer::Geometry g = player_->PageGeometry();
  EXPECT_TRUE(g.Known);
  EXPECT_EQ(g.InnerWidth, 640);
  EXPECT_EQ(g.OuterHeight, 450);
}

TEST_F(BrowserPlayerTest, AnErrorEndsOnlyItsCommandAndReachesTheErrorHandler) {
  std::string seen;
  player_->SetEventErrorHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception &e) {
      seen = e.what();
    }
  });
  player_->SetFSCommandHandler([&](const std::u16string &, const std::u16string &) {
    player_->SetVariable(u"Before", u"1");
    throw Exception("нет файла");
  });
  const json answer = CallFromPage({{"t", "fscommand"}, {"command", "LoadData"}, {"args", "x"}});
  EXPECT_EQ(seen, "нет файла");
  EXPECT_EQ(answer["sets"], json::parse(R"([["Before","1"]])"));
  // The next call is served as usual.
  player_->SetFSCommandHandler(
      [&](const std::u16string &, const std::u16string &) { player_->SetVariable(u"After", u"2"); });
  EXPECT_EQ(CallFromPage({{"t", "fscommand"}, {"command", "X"}, {"args", ""}})["sets"],
            json::parse(R"([["After","2"]])"));
}

TEST_F(BrowserPlayerTest, OutsideACallTheHostsScriptsAndWindowActionsGoOutAsEventsInOrder) {
  player_->SetMovie(std::filesystem::path(root_ / u8"card/Лекция 1.swf").u16string());
  player_->Play();
  player_->SetVariable(u"Name", u"Значение");
  player_->SendWindowAction({{"maximize", true}});
  const json events = Poll();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["t"], "load");
  EXPECT_EQ(events[0]["options"]["url"], player_->Url() + "movie/1/" + PercentEncode("Лекция 1.swf"));
  EXPECT_EQ(events[0]["options"]["config"]["publicPath"], player_->Url() + "ruffle/");
  EXPECT_EQ(events[1]["t"], "play");
  EXPECT_EQ(events[2], json::parse(R"({"t":"set","name":"Name","value":"Значение"})"));
  EXPECT_EQ(events[3], json::parse(R"({"t":"window","actions":[{"maximize":true}]})"));

  // A poll with nothing to send is answered empty when its time is up.
  player_->Server().SetPollTimeout(50ms);
  EXPECT_EQ(Poll(), json::array());
}

TEST_F(BrowserPlayerTest, ANewPageGetsTheCaptionAndTheMovieAgain) {
  player_->SetMovie(std::filesystem::path(root_ / u8"card/Лекция 1.swf").u16string());
  player_->SendWindowAction({{"caption", "Карточка"}});
  CallFromPage({{"t", "ready"}});
  EXPECT_EQ(Poll().size(), 2u);
  // The page is reloaded: the events come again, without the ones a new
  // page has no use for.
  player_->SetVariable(u"Stale", u"1");
  CallFromPage({{"t", "ready"}});
  const json events = Poll();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], json::parse(R"({"t":"window","actions":[{"caption":"Карточка"}]})"));
  EXPECT_EQ(events[1]["t"], "load");
}

TEST_F(BrowserPlayerTest, ThePageIsGoneAfterItsNoteUnlessANewPageFollows) {
  player_->SetPageTimeouts(60s, 100ms);
  EXPECT_FALSE(player_->PageGone()); // no page yet: a browser started by hand may take its time
  CallFromPage({{"t", "ready"}});
  EXPECT_EQ(Request(port_, http::verb::post, base_ + "bye").Status, 204);
  EXPECT_FALSE(player_->PageGone());
  // A reload: the new page is there before the time is up.
  CallFromPage({{"t", "ready"}});
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(player_->PageGone());
  // The window closed: nothing follows the note.
  EXPECT_EQ(Request(port_, http::verb::post, base_ + "bye").Status, 204);
  EXPECT_EQ(player_->Run(), BrowserPlayer::End::kPageGone);
}

TEST_F(BrowserPlayerTest, ASilentPageIsGoneButNotWhileItWaitsForACall) {
  player_->SetPageTimeouts(100ms, 60s);
  CallFromPage({{"t", "ready"}});
  bool stillThere = false;
  player_->SetFSCommandHandler([&](const std::u16string &, const std::u16string &) {
    // A modal dialog: the page waits in its call and cannot poll.
    std::this_thread::sleep_for(200ms);
    stillThere = !player_->PageGone();
  });
  CallFromPage({{"t", "fscommand"}, {"command", "ShowMessage"}, {"args", ""}});
  EXPECT_TRUE(stillThere);
  EXPECT_EQ(player_->Run(), BrowserPlayer::End::kPageGone);
}

TEST_F(BrowserPlayerTest, QuitEndsRunFromAnotherThread) {
  std::thread other([&] {
    std::this_thread::sleep_for(50ms);
    player_->Quit();
  });
  EXPECT_EQ(player_->Run(), BrowserPlayer::End::kQuit);
  other.join();
}

// The browser keeps what it compiled per address, so a run comes back at the
// last run's address where it can; the address stays its owner's.
TEST_F(BrowserPlayerTest, ARunComesBackAtTheLastAddressWhereItIsFree) {
  const std::string profile = (root_ / "profile").string();
  EXPECT_EQ(LoadPageAddress(profile), PageAddress{});
  SavePageAddress(profile, player_->Server().GetAddress());
  ASSERT_EQ(LoadPageAddress(profile), player_->Server().GetAddress());
#ifndef _WIN32
  // (On Windows the user's own folders are closed to others by their access
  // lists.)
  EXPECT_EQ(std::filesystem::status(profile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif

  // Taken (this player still serves there): a free port under a new token.
  BrowserWebFiles files;
  files.PageFolder = (root_ / "web").string();
  files.RepliesScript = (root_ / "tavrin-replies.js").string();
  auto second = std::make_unique<BrowserPlayer>(files, LoadPageAddress(profile));
  EXPECT_NE(second->Server().Port(), port_);
  EXPECT_NE(second->Server().Token(), player_->Server().Token());

  // Free again: the same address, and the page is served there.
  const PageAddress last = player_->Server().GetAddress();
  player_.reset();
  second.reset();
  player_ = std::make_unique<BrowserPlayer>(files, last);
  EXPECT_EQ(player_->Server().GetAddress(), last);
  EXPECT_EQ(Request(port_, http::verb::get, base_ + "bridge.js").Status, 200);

  // A damaged file gives no address at all.
  for (const char *text : {"", "0 ", "70000 0123456789abcdef0123456789abcdef", "8080 not-a-token", "8080"}) {
    Write(std::filesystem::path(profile) / "tavrin-address", text);
    EXPECT_EQ(LoadPageAddress(profile), PageAddress{}) << text;
  }
}

} // namespace
} // namespace tavrin::player
