#include "zelmorasdkcore/transport.h"

#include <strings.h>

#include <mutex>
#include <new>

#include "zelmorasdkcore/configuration.h"

namespace zelmorasdkcore {
namespace {

struct ReceiveState {
  HttpAnswer* answer;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<ReceiveState*>(user);
  std::size_t bytes = size * count;
  if (bytes > kMaxBodyBytes - state->answer->body.size()) {
    state->too_large = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  state->answer->body.append(data, bytes);
  return bytes;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* answer = static_cast<ReceiveState*>(user)->answer;
  std::size_t bytes = size * count;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {  // a new answer (after an interim one) starts afresh
    answer->status_line = line;
    answer->headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    auto value_start = line.find_first_not_of(" \t", colon + 1);
    answer->headers.emplace_back(line.substr(0, colon),
                                 value_start == std::string::npos ? "" : line.substr(value_start));
  }
  return bytes;
}

// Counts the requests libcurl sets out to send in one perform; a second one is
// its re-send after a dead kept-alive connection, which is refused.
struct SendState {
  int requests = 0;
  bool resend_stopped = false;
};

int on_prerequest(void* user, char*, char*, int, int) {
  auto* state = static_cast<SendState*>(user);
  if (++state->requests == 1) return CURL_PREREQFUNC_OK;
  state->resend_stopped = true;
  return CURL_PREREQFUNC_ABORT;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* stop = static_cast<const Stop*>(user);
  return stop != nullptr && stop->now() ? 1 : 0;  // non-zero: CURLE_ABORTED_BY_CALLBACK
}

template <typename T>
void set(CURL* handle, CURLoption option, T value) {
  if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
    throw TransportSetupError("libcurl refused an option: " + std::to_string(option));
  }
}

// The kind of failure of a transfer that did not end with CURLE_OK.
TransportCause cause_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportCause::timeout;
    case CURLE_ABORTED_BY_CALLBACK:
      return TransportCause::interrupted;
    case CURLE_OUT_OF_MEMORY:  // a header line over libcurl's limit
      return TransportCause::too_large;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return TransportCause::unknown_host;
    case CURLE_COULDNT_CONNECT:
      return TransportCause::no_connection;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return TransportCause::network;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
      return TransportCause::tls;
    default:
      return TransportCause::other;
  }
}

// Failures another attempt can cure: no connection, a time-out, a connection
// lost before the whole answer. Not TLS, name resolution, the body limit, an
// interruption or a misuse: trying again cannot change them.
bool is_retryable(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return true;
    default:
      return false;
  }
}

// host:port of the URL, with the scheme's port when it names none.
std::string authority_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  char* port = nullptr;
  std::string authority;
  if (parsed != nullptr && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    authority = std::string(host) + ":" + port;
  }
  curl_free(host);
  curl_free(port);
  return authority;
}

// The proxy that libcurl failed to connect to, from its reason ("Failed to
// connect to HOST port PORT ..."), or "" when what it failed to reach is the
// request's own host.
std::string proxy_not_reached(const std::string& reason, const std::string& url) {
  constexpr std::string_view kLead = "Failed to connect to ";
  constexpr std::string_view kPort = " port ";
  if (!reason.starts_with(kLead)) return "";
  const std::size_t port_at = reason.find(kPort, kLead.size());
  if (port_at == std::string::npos) return "";
  const std::size_t port_end = reason.find_first_not_of("0123456789", port_at + kPort.size());
  std::string host = reason.substr(kLead.size(), port_at - kLead.size());
  if (host.find(':') != std::string::npos) host = "[" + host + "]";  // as a URL writes IPv6
  const std::string reached =
      host + ":" + reason.substr(port_at + kPort.size(), port_end - port_at - kPort.size());
  return reached == authority_of(url) ? "" : reached;
}

// Our lead-in where libcurl's own words would mislead, then libcurl's reason.
std::string failure_detail(CURLcode code, const char* error, const std::string& url) {
  if (code == CURLE_ABORTED_BY_CALLBACK) return "已中断";
  std::string reason = curl_easy_strerror(code);
  if (error[0] != '\0') reason += std::string(" (") + error + ")";
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "无法解析代理服务器的主机名：" + reason;
    case CURLE_COULDNT_CONNECT:
      if (std::string proxy = proxy_not_reached(error, url); !proxy.empty()) {
        return "无法连接代理服务器 " + proxy + "：" + reason;
      }
      return reason;
    case CURLE_OUT_OF_MEMORY:
      // What libcurl reports for a header line over its limit.
      return "应答的头部超过 libcurl 的上限：" + reason;
    default:
      return reason;
  }
}

}  // namespace

AttemptOutcome classify_attempt(const AttemptFacts& facts) {
  using Kind = AttemptOutcome::Kind;
  const long status = facts.status;
  const bool success = status >= 200 && status <= 299;
  if (facts.body_over_limit) {
    return {.kind = Kind::transport_failure,
            .may_have_reached = facts.sent,
            .cause = TransportCause::too_large,
            .status_stands = true};
  }
  if (facts.code != CURLE_OK) {
    // A change whose success came in its status line was made, however the
    // body after it broke off: another attempt would make it twice. A read
    // has nothing until its body is whole.
    const bool made = facts.changes && success;
    const TransportCause cause = cause_of(facts.code);
    return {.kind = Kind::transport_failure,
            .retryable = !made && is_retryable(facts.code),
            .may_have_reached = facts.sent,
            .cause = cause,
            .status_stands = made || cause == TransportCause::too_large};
  }
  if (success) return {.kind = Kind::success};
  // A failing server or gateway may have acted before it failed; an
  // overloaded service (429, 503) turned the request away. Both are worth
  // another attempt.
  const bool failing = status == 500 || status == 502 || status == 504;
  return {.kind = Kind::error_answer,
          .retryable = failing || status == 429 || status == 503,
          .may_have_reached = failing};
}

bool Stop::now() const {
  return (abort_check != nullptr && *abort_check && (*abort_check)()) ||
         (deadline && std::chrono::steady_clock::now() >= *deadline);
}

std::string HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return "";
}

Transport::Transport(const TransportSettings& settings) : settings_(settings) {
  static std::once_flag global_init;
  std::call_once(global_init, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw TransportSetupError("libcurl failed to initialise");
    }
  });
  multi_.reset(curl_multi_init());
  handle_.reset(curl_easy_init());
  if (multi_ == nullptr || handle_ == nullptr) throw std::bad_alloc();
  CURL* handle = handle_.get();
  set(handle, CURLOPT_NOSIGNAL, 1L);
  set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  set(handle, CURLOPT_FOLLOWLOCATION, 0L);  // a signed request goes nowhere else
  set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  set(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));  // or newer
  if (!settings.ca_bundle.empty()) {  // then the bundle alone is trusted
    set(handle, CURLOPT_CAINFO, settings_.ca_bundle.c_str());
    set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.attempt_timeout.count()));
  set(handle, CURLOPT_WRITEFUNCTION, on_body);
  set(handle, CURLOPT_HEADERFUNCTION, on_header);
  set(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  set(handle, CURLOPT_NOPROGRESS, 0L);
  set(handle, CURLOPT_PREREQFUNCTION, on_prerequest);
}

Transport::~Transport() = default;

CURLcode Transport::run_transfer() {
  CURLM* multi = multi_.get();
  CURL* handle = handle_.get();
  if (const CURLMcode added = curl_multi_add_handle(multi, handle); added != CURLM_OK) {
    throw TransportSetupError(std::string("libcurl refused a transfer: ") +
                              curl_multi_strerror(added));
  }
  struct Added {
    CURLM* multi;
    CURL* handle;
    ~Added() { curl_multi_remove_handle(multi, handle); }
  } added{multi, handle};
  constexpr int kPollMs = static_cast<int>(kTickInterval.count());
  for (int running = 1;;) {
    CURLMcode status = curl_multi_perform(multi, &running);
    if (status == CURLM_OK && running != 0)
      status = curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    if (status == CURLM_OUT_OF_MEMORY) throw std::bad_alloc();
    if (status != CURLM_OK) {
      throw TransportSetupError(std::string("libcurl's transfer failed: ") +
                                curl_multi_strerror(status));
    }
    if (running == 0) break;
    if (settings_.on_tick) settings_.on_tick();
  }
  CURLcode code = CURLE_FAILED_INIT;  // stays so only if libcurl told no end
  int queued = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle) code = message->data.result;
  }
  return code;
}

Transfer Transport::perform(const HttpRequest& request,
                            std::optional<std::chrono::steady_clock::time_point> deadline) {
  Transfer transfer;
  CURL* handle = handle_.get();
  // libcurl takes no text past its input limit (8 MB), a URL included: the
  // request cannot go out, and no attempt can change that.
  if (curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) != CURLE_OK) {
    transfer.detail = "请求的 URL 长 " + std::to_string(request.url.size()) +
                      " 字节，超过 libcurl 的上限，未发出";
    transfer.outcome = classify_attempt({.code = CURLE_URL_MALFORMAT});
    return transfer;
  }
  // Plain HTTP goes to this machine alone (parse_endpoint): a proxy of the
  // user's shell would carry it off. HTTPS keeps the proxy its user set.
  set(handle, CURLOPT_NOPROXY,
      request.url.starts_with("http://") ? "*" : static_cast<const char*>(nullptr));
  ReceiveState state{&transfer.answer};
  SendState sending;
  char error[CURL_ERROR_SIZE] = "";

  struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
  } headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.list, line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    headers.list = grown;
  };
  for (const auto& [name, value] : request.headers) {
    add_header(std::string(name).append(": ").append(value));
  }
  add_header("Expect:");  // no 100-continue round trip

  set(handle, CURLOPT_HTTPHEADER, headers.list);
  set(handle, CURLOPT_WRITEDATA, &state);
  set(handle, CURLOPT_HEADERDATA, &state);
  set(handle, CURLOPT_ERRORBUFFER, error);
  set(handle, CURLOPT_PREREQDATA, &sending);
  const Stop stop{.abort_check = &settings_.abort_check, .deadline = deadline};
  set(handle, CURLOPT_XFERINFODATA, &stop);
  if (request.method == "POST") {
    set(handle, CURLOPT_POST, 1L);
    set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(handle, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    set(handle, CURLOPT_HTTPGET, 1L);
  }

  // Nothing may point at this frame once it is gone, however the transfer ends.
  struct FrameOptions {
    CURL* handle;
    ~FrameOptions() {
      for (CURLoption option :
           {CURLOPT_ERRORBUFFER, CURLOPT_HTTPHEADER, CURLOPT_POSTFIELDS, CURLOPT_PREREQDATA,
            CURLOPT_XFERINFODATA, CURLOPT_WRITEDATA, CURLOPT_HEADERDATA}) {
        curl_easy_setopt(handle, option, nullptr);
      }
    }
  } frame_options{handle};

  AttemptFacts facts;
  facts.code = run_transfer();
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  long header_bytes = 0;
  curl_off_t body_bytes = 0;
  curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &header_bytes);
  curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &body_bytes);
  // libcurl re-sends only a request that went out and got nothing back.
  facts.sent = sending.resend_stopped ||
               (header_bytes > 0 && (request.method != "POST" ||
                                     body_bytes >= static_cast<curl_off_t>(request.body.size())));
  if (sending.resend_stopped) {
    // To the caller as on a connection of its own: the server closed it
    // without a byte of an answer.
    facts.code = CURLE_GOT_NOTHING;
    transfer.detail = std::string(curl_easy_strerror(facts.code)) +
                      " (Empty reply from server on a kept-alive connection)";
  } else if (state.too_large) {
    facts.body_over_limit = true;
    transfer.detail = "应答正文超过 " + std::to_string(kMaxBodyBytes >> 20) + " MiB";
  } else if (facts.code != CURLE_OK) {
    transfer.detail = failure_detail(facts.code, error, request.url);
  }
  facts.status = transfer.answer.status;
  facts.changes = request.changes;
  transfer.outcome = classify_attempt(facts);
  return transfer;
}

}  // namespace zelmorasdkcore
