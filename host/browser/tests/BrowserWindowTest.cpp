/*
 * Drives a CardHost on a BrowserWindow and a BrowserPlayer over real HTTP, with the test playing
 * the page. A command is posted as JSON to the player's local server from a second thread while
 * the test thread pumps the player, and the reply lists the window changes under "window". Message
 * boxes and file dialogs end in RecordingDialogs, so nothing waits for a person. The files the
 * player is given are empty ones in a temporary folder named after the running test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "BrowserWindow.h"
#include "CardHost.h"
#include "Platform.h"

// After the program's headers: on Windows, the system headers Asio brings
// define macros over names Platform.h declares.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace tavrin::browser {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using nlohmann::json;
using namespace std::chrono_literals;

// Blocks until the server has answered, so whoever calls it must leave another thread free to
// serve the request. A failed connection or a body that is not JSON throws.
json Post(uint16_t port, const std::string &target, const json &message) {
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  http::request<http::string_body> req{http::verb::post, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.body() = message.dump();
  // Sets Content-Length from the body, so it has to follow the assignment of the body.
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return json::parse(res.body());
}

void Write(const std::filesystem::path &path, const std::string &text) {
  // An ofstream does not create missing folders, so they are made first.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// What the program's boxes were asked to show.
class RecordingDialogs : public WindowDialogs {
public:
  void ShowMessage(const std::u16string &title, const std::u16string &text) override {
    shown.push_back(u"message " + title + u": " + text);
  }
  void ShowError(const std::u16string &title, const std::u16string &text) override {
    shown.push_back(u"error " + title + u": " + text);
  }
  // Agrees without leaving a record, so a confirmation does not change the count of shown entries.
  bool Confirm(const std::u16string &, const std::u16string &) override { return true; }
  bool ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) override {
    shown.push_back(u"open " + settings.Title);
    files = {u"/tmp/chosen.txt"};
    return true;
  }
  // Answers as a cancelled dialog and leaves the file name alone.
  bool ExecuteSaveDialog(const host::FileDialogOptions &, std::u16string &) override { return false; }
  std::vector<std::u16string> shown;
};

// The host on a browser window, the page played by a Beast client.
class BrowserWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("tavrin-browser-window-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an aborted earlier run of the same test may have left behind.
    std::filesystem::remove_all(root_);
    const auto web = root_ / "web";
    for (const char *name : {"index.html", "bridge.js", "attributes-form.js"}) Write(web / name, "");
    Write(root_ / "tavrin-replies.js", "");
    player::BrowserWebFiles files;
    files.PageFolder = web.string();
    files.RepliesScript = (root_ / "tavrin-replies.js").string();
    player_ = std::make_unique<player::BrowserPlayer>(files);
    // The window is built on the player, and the host on both. TearDown resets them in the reverse
    // order, before the folder goes.
    window_ = std::make_unique<BrowserWindow>(*player_, dialogs_, u"Tavrin");
    host_ = std::make_unique<host::CardHost>(*window_, *player_, (root_ / "tavrin").string());
  }
  void TearDown() override {
    host_.reset();
    window_.reset();
    player_.reset();
    std::filesystem::remove_all(root_);
  }

  json Command(const std::string &command, const std::string &args, const json &geometry = json()) {
    json message = {{"t", "fscommand"}, {"command", command}, {"args", args}};
    if (!geometry.is_null()) message["geometry"] = geometry;
    // The post waits for a reply that ProcessPending on this thread has to produce, so posting
    // from here would hang. The async policy matters too: a deferred task would never become ready
    // and the loop below would not end.
    auto reply = std::async(std::launch::async, [&] {
      return Post(player_->Server().Port(), "/" + player_->Server().Token() + "/call", message);
    });
    while (reply.wait_for(0ms) != std::future_status::ready) player_->ProcessPending(20ms);
    return reply.get();
  }

  std::filesystem::path root_;
  RecordingDialogs dialogs_;
  std::unique_ptr<player::BrowserPlayer> player_;
  std::unique_ptr<BrowserWindow> window_;
  std::unique_ptr<host::CardHost> host_;
};

TEST_F(BrowserWindowTest, WindowCommandsTravelInTheAnswer) {
  const json page = {{"iw", 600}, {"ih", 400}, {"ow", 610}, {"oh", 430}};
  const struct {
    const char *command, *args;
    json window;
  } cases[] = {
      {"SetWindowCaption", "Урок 1", json::parse(R"([{"caption":"Урок 1"}])")},
      // The whole window's size: the page's frame is 10 x 30.
      {"SetWidth", "800", json::parse(R"([{"width":800}])")},
      {"SetHeight", "500", json::parse(R"([{"height":500}])")},
      // No number: the window's own size stays.
      {"SetWidth", "wide", json::parse(R"([{"width":610}])")},
      {"Maximize", "", json::parse(R"([{"maximize":true}])")},
      {"Quit", "", json::parse(R"([{"close":true}])")},
  };
  // The cases share one window and run in order. Each sends the same geometry, so "wide" gives
  // 610, the page's outer width, although 800 was asked for earlier. Quit comes last because it
  // closes the window.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    const json answer = Command(c.command, c.args, page);
    EXPECT_EQ(answer["window"], c.window);
    EXPECT_EQ(answer["sets"], json::array());
  }
  EXPECT_TRUE(window_->Closed());
  EXPECT_EQ(player_->Run(), player::BrowserPlayer::End::kQuit);
}

TEST_F(BrowserWindowTest, SizesFollowThePageUntilTheHostSetsThem) {
  EXPECT_EQ(window_->GetClientWidth(), BrowserWindow::DesignWidth);
  // The command itself asks for no size; it is only a carrier for the page's geometry.
  Command("GetAppDirectory", "", {{"iw", 900}, {"ih", 700}, {"ow", 910}, {"oh", 730}});
  EXPECT_EQ(window_->GetClientWidth(), 900);
  EXPECT_EQ(window_->GetHeight(), 730);
  window_->SetClientSize(640, 480);
  EXPECT_EQ(window_->GetClientWidth(), 640);
  // The frame is taken from the last geometry: 910 - 900 = 10, so a client width of 640 makes a
  // window 650 wide.
  EXPECT_EQ(window_->GetWidth(), 650);
}

TEST_F(BrowserWindowTest, BoxesAndDialogsComeFromTheProgramWithTheApplicationTitle) {
  Command("SetWindowCaption", "Урок", json());
  // In C++20 u8string() holds char8_t, so its bytes are copied into a plain string for the JSON
  // message.
  const std::u8string name = (root_ / u8"нет.txt").u8string();
  const std::string missing(name.begin(), name.end());
  Command("LoadData", missing, json());
  Command("OpenFileDialog", "Выбор|*.txt|", json());
  ASSERT_EQ(dialogs_.shown.size(), 2u);
  // rfind with position 0 tests for a prefix. The title set by the first command is checked, while
  // the wording after it is left open.
  EXPECT_EQ(dialogs_.shown[0].rfind(u"message Урок: ", 0), 0u);
  EXPECT_EQ(dialogs_.shown[1].rfind(u"open ", 0), 0u);
}

} // namespace
} // namespace tavrin::browser
