#include "PageServer.h"

// Ahead of Asio: on Windows, the system headers Asio brings define macros
// over names Platform.h declares.
#include "Errors.h"
#include "Platform.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrin::player {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The largest request the page sends: a call whose text is a whole card's
// data.
constexpr uint64_t kBodyLimit = uint64_t{256} << 20;
// Bounds one read or one write. The read's share includes the wait for the next request on a kept
// connection.
constexpr auto kIdleTimeout = std::chrono::minutes(10);

using Response = http::response<http::string_body>;

} // namespace

// Upper-case digits and an empty text are refused, so a default PageAddress never passes.
bool IsPageToken(const std::string &text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string NewPageToken() {
  // A version-4 identifier has 122 random bits: two give the 128.
  const os::Guid a = os::CreateGuid();
  // The fields with fixed bits are left out: Data3 holds the version and Data4[0] the variant. The
  // first identifier gives 4 + 2 + 7 = 13 random bytes and the second the last 3, which makes 16.
  const os::Guid b = os::CreateGuid();
  uint8_t bytes[16];
  size_t n = 0;
  for (int i = 0; i < 4; ++i) bytes[n++] = static_cast<uint8_t>(a.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[n++] = static_cast<uint8_t>(a.Data2 >> (8 * i));
  for (int i = 1; i < 8; ++i) bytes[n++] = a.Data4[i];
  for (int i = 0; i < 3; ++i) bytes[n++] = static_cast<uint8_t>(b.Data1 >> (8 * i));
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (uint8_t byte : bytes) {
    // High digit first: the byte 0xa7 becomes "a7", so 16 bytes give the 32 digits IsPageToken
    // asks for.
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

// On false, out may hold the part decoded so far. "a%20b" gives "a b"; "%4" and "%zz" fail.
bool PercentDecode(const std::string &text, std::string &out) {
  out.clear();
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Catches a raw NUL as well as a decoded "%00", since it runs after the decoding.
    if (c == '\0') return false;
    out += c;
  }
  return true;
}

std::string PercentEncode(const std::string &text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes above 127 index kHex correctly: 0xD0 becomes "%D0". UTF-8 text is
  // encoded byte by byte.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------

class Session;

// Owns the listening socket, the thread and the one waiting poll. ioc_ is declared ahead of the
// acceptor and the timer because both are built on it.
class PageServer::Impl {
public:
  Impl(Handler &handler, const PageAddress &preferred) : handler_(handler), acceptor_(ioc_), pollTimer_(ioc_) {
    beast::error_code ec;
    // The old token is reused only together with its old port. If either is unusable, or the port
    // is taken, both are replaced.
    if (preferred.Port != 0 && IsPageToken(preferred.Token) && Listen(preferred.Port)) {
      token_ = preferred.Token;
    } else if (Listen(0, &ec)) {
      token_ = NewPageToken();
    } else {
      throw Exception("Не удалось открыть соединение для проигрывателя: " + ec.message());
    }
    port_ = acceptor_.local_endpoint().port();
    lastContact_ = std::chrono::steady_clock::now().time_since_epoch().count();
    Accept();
    // Started last: port_ and token_ are set by now and don't change afterwards, so other threads
    // may read them without a lock.
    thread_ = std::thread([this] { ioc_.run(); });
  }

  ~Impl() {
    // The acceptor, the timer and poller_ belong to the server's thread, so they are closed there.
    // stop() makes run() return even with connections still open, and the join ensures that no
    // handler runs once the members start to go.
    asio::post(ioc_, [this] {
      beast::error_code ec;
      acceptor_.close(ec);
      pollTimer_.cancel();
      poller_.reset();
      ioc_.stop();
    });
    thread_.join();
  }

  // Listens on 127.0.0.1:Port (0: any free port).
  bool Listen(uint16_t port, beast::error_code *error = nullptr) {
    beast::error_code ec;
    const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), port);
    // A failed bind leaves the acceptor open, and it must be closed before the second attempt can
    // open it again.
    if (acceptor_.is_open()) acceptor_.close(ec);
    acceptor_.open(local.protocol(), ec);
#ifndef _WIN32
    // The last run's connections may linger in TIME_WAIT on its port. (On
    // Windows the option would let another program take the port over.)
    if (!ec && port != 0) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
#endif
    if (!ec) acceptor_.bind(local, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec && error != nullptr) *error = ec;
    return !ec;
  }

  void Accept();
  void Handle(const std::shared_ptr<Session> &session, http::request<http::string_body> &request);
  void AnswerPoll(bool withEvents);

  Handler &handler_;
  asio::io_context ioc_{1};
  tcp::acceptor acceptor_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::string token_;
  // Server thread only:
  std::deque<std::string> events_;
  std::shared_ptr<Session> poller_;
  asio::steady_timer pollTimer_;
  std::chrono::milliseconds pollTimeout_{20000};
  // Read from other threads:
  std::atomic<bool> pollWaiting_{false};
  std::atomic<int64_t> lastContact_{0};
};

// One connection. Nothing holds a list of sessions: each lives through the shared pointer in its
// pending read or write, in poller_, or in the answer function given to Handler::Call.
class Session : public std::enable_shared_from_this<Session> {
public:
  Session(PageServer::Impl &server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

  void Read() {
    // A Beast parser serves for one message, so each request gets a new one. buffer_ is kept, as
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->Close();
        return;
      }
      self->request_ = self->parser_->release();
      self->server_.Handle(self, self->request_);
    });
  }

  // Sends the answer to the request just read; then reads the next one on
  // the same connection. Server thread only.
  void Send(Response response) {
    response.version(request_.version());
    response.keep_alive(request_.keep_alive());
    response.set(http::field::server, "tavrin");
    response.set("X-Content-Type-Options", "nosniff");
    response.prepare_payload();
    // async_write only refers to the message, so the completion handler shares ownership to keep
    // it alive until the write ends.
    auto kept = std::make_shared<Response>(std::move(response));
    // Set anew for the write: the answer to a long call may come after the read's deadline has
    // passed.
    stream_.expires_after(kIdleTimeout);
    http::async_write(stream_, *kept, [self = shared_from_this(), kept](beast::error_code ec, size_t) {
      if (ec || !kept->keep_alive()) {
        self->Close();
        return;
      }
      self->Read();
    });
  }

  // The same from any thread.
  void SendLater(Response response) {
    // Goes through the connection's own executor, so Send runs on the server's thread whichever
    // thread gives the answer.
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), r = std::move(response)]() mutable { self->Send(std::move(r)); });
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  }

private:
  PageServer::Impl &server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
};

namespace {

Response MakeResponse(http::status status, const std::string &type, std::string body) {
  Response r{status, 11};
  if (!type.empty()) r.set(http::field::content_type, type);
  r.body() = std::move(body);
  return r;
}

Response NotFound() { return MakeResponse(http::status::not_found, std::string(), std::string()); }

} // namespace

void PageServer::Impl::Accept() {
  acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    // Closing the acceptor ends the chain here; after other errors the next connection is still
    // awaited.
    if (ec == asio::error::operation_aborted) return;
    if (!ec) std::make_shared<Session>(*this, std::move(socket))->Read();
    Accept();
  });
}

void PageServer::Impl::Handle(const std::shared_ptr<Session> &session, http::request<http::string_body> &request) {
  // Only the page this server made for its own address: another name for
  // the host (a site's own name resolved to 127.0.0.1) is refused.
  const std::string host(request[http::field::host]);
  const std::string target(request.target());
  const std::string prefix = "/" + token_ + "/";
  // The prefix includes the closing slash, so "/TOKEN" alone is refused too. Refused requests
  // don't count as contact with the page.
  if (host != "127.0.0.1:" + std::to_string(port_) || target.compare(0, prefix.size(), prefix) != 0) {
    session->Send(NotFound());
    return;
  }
  lastContact_ = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string rest = target.substr(prefix.size());
  // The query is cut off before decoding, so an encoded question mark stays in the name: "a%3Fb?x"
  // becomes "a%3Fb", then "a?b".
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  if (!PercentDecode(rest, path)) {
    session->Send(NotFound());
    return;
  }

  if (request.method() == http::verb::post && path == "call") {
    // Runs on the server's thread, so a handler that blocked here would hold up all other
    // requests. The answer function keeps the session alive, and the connection reads nothing more
    // until it is called.
    handler_.Call(std::move(request.body()), [session](std::string answer) {
      Response r = MakeResponse(http::status::ok, "application/json", std::move(answer));
      r.set(http::field::cache_control, "no-store");
      session->SendLater(std::move(r));
    });
  } else if (request.method() == http::verb::post && path == "bye") {
    handler_.PageHidden();
    session->Send(MakeResponse(http::status::no_content, std::string(), std::string()));
  } else if (request.method() == http::verb::get && path == "events") {
    // A newer poll takes over: the older one is answered empty.
    if (poller_) AnswerPoll(false);
    poller_ = session;
    pollWaiting_ = true;
    // Events pushed while no poll was open go out at once, without starting the timer.
    if (!events_.empty()) {
      AnswerPoll(true);
      return;
    }
    pollTimer_.expires_after(pollTimeout_);
    pollTimer_.async_wait([this, weak = std::weak_ptr<Session>(session)](beast::error_code ec) {
      // A wait that had already run out when it was cancelled still arrives without an error;
      // comparing the sessions keeps it from answering another connection's poll.
      if (ec || poller_ != weak.lock()) return;
      AnswerPoll(true);
    });
  } else if (request.method() == http::verb::get || request.method() == http::verb::head) {
    PageFile file = handler_.ServeFile(path);
    if (file.Status != 200) {
      session->Send(NotFound());
      return;
    }
    Response r = MakeResponse(http::status::ok, file.ContentType, std::move(file.Body));
    r.set(http::field::cache_control, file.Cacheable ? "max-age=31536000, immutable" : "no-store");
    if (request.method() == http::verb::head) {
      r.content_length(r.body().size());
      r.body().clear();
    }
    session->Send(std::move(r));
  } else {
    session->Send(NotFound());
  }
}

// Answers the waiting poll with the queued events, or empty (the events
// then stay for the next poll).
void PageServer::Impl::AnswerPoll(bool withEvents) {
  if (!poller_) return;
  std::string body = "[";
  if (withEvents) {
    // Events are joined as they are, without escaping, so each must be valid JSON: two of them
    // give [{...},{...}].
    for (size_t i = 0; i < events_.size(); ++i) body += (i ? "," : "") + events_[i];
    events_.clear();
  }
  body += "]";
  Response r = MakeResponse(http::status::ok, "application/json", std::move(body));
  r.set(http::field::cache_control, "no-store");
  // The waiting state is cleared before sending, so that the poll is answered once and the next
  // one starts afresh.
  std::shared_ptr<Session> poller = std::move(poller_);
  poller_.reset();
  pollWaiting_ = false;
  pollTimer_.cancel();
  poller->Send(std::move(r));
}

// ---------------------------------------------------------------------------

PageServer::PageServer(Handler &handler, const PageAddress &preferred)
    : impl_(std::make_unique<Impl>(handler, preferred)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
PageServer::~PageServer() = default;

uint16_t PageServer::Port() const { return impl_->port_; }
const std::string &PageServer::Token() const { return impl_->token_; }
std::string PageServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port_) + "/" + impl_->token_ + "/";
}

void PageServer::PushEvent(std::string event) {
  // The raw pointer holds, because ~Impl joins the thread that runs these tasks before its members
  // are destroyed.
  asio::post(impl_->ioc_, [impl = impl_.get(), e = std::move(event)]() mutable {
    impl->events_.push_back(std::move(e));
    if (impl->poller_) impl->AnswerPoll(true);
  });
}

void PageServer::ClearEvents() {
  asio::post(impl_->ioc_, [impl = impl_.get()] { impl->events_.clear(); });
}

void PageServer::SetPollTimeout(std::chrono::milliseconds timeout) {
  // Applies from the next poll on; one already waiting keeps the time it was given.
  asio::post(impl_->ioc_, [impl = impl_.get(), timeout] { impl->pollTimeout_ = timeout; });
}

bool PageServer::PollWaiting() const { return impl_->pollWaiting_; }

// Rebuilds the time from the clock's own tick count, the form in which the atomic holds it. Before
// any request it is the time the server started.
std::chrono::steady_clock::time_point PageServer::LastContact() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(impl_->lastContact_.load()));
}

} // namespace tavrin::player
