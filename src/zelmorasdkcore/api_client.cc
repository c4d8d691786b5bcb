#include "zelmorasdkcore/api_client.h"

#include <strings.h>

#include <ctime>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "json/write.h"
#include "text/escape.h"
#include "zelmorasdkcore/redaction.h"
#include "zelmorasdkcore/request_mapping.h"
#include "zelmorasdkcore/retry_loop.h"
#include "zelmorasdkcore/signer.h"
#include "zelmorasdkcore/transport.h"

namespace zelmorasdkcore {
namespace {

constexpr const char* kAuthSetting = "zelmoraSign";
constexpr const char* kOwnProduct = "zelmorasdkcore/" ZELMORASDKCORE_VERSION;
// Debug output shows this much of an answer's body.
constexpr std::size_t kDebugBodyLimit = std::size_t{64} * 1024;

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

[[noreturn]] void refuse_call(const std::string& what) { throw CallError("call_api: " + what); }

// Content-Type once, Accept at most once, and nothing else; no value that
// could end its header line.
void check_header_params(const Pairs& header_params) {
  bool content_type = false;
  bool accept = false;
  for (const auto& [name, value] : header_params) {
    bool* seen = same_name(name, "Content-Type") ? &content_type
                 : same_name(name, "Accept")     ? &accept
                                                 : nullptr;
    if (seen == nullptr) refuse_call("unsupported header_params entry '" + name + "'");
    if (*seen) refuse_call("header_params gives '" + name + "' twice");
    *seen = true;
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      refuse_call("header_params value of '" + name + "' holds a line break or NUL");
    }
  }
  if (!content_type) refuse_call("header_params must give Content-Type");
}

// The client signs and sends exactly the calls it was made for; anything else
// would otherwise be dropped without a word.
void check_call(const std::string& method, const CallOptions& options) {
  if (method != "POST" && method != "GET") refuse_call("unsupported method '" + method + "'");
  if (options.auth_settings != std::vector<std::string>{kAuthSetting}) {
    refuse_call("auth_settings must be exactly {\"zelmoraSign\"}");
  }
  check_header_params(options.header_params);
  if (!options.path_params.empty()) refuse_call("path_params are not supported");
  if (!options.post_params.empty()) refuse_call("post_params are not supported");
  if (!options.files.empty()) refuse_call("files are not supported");
  if (!options.collection_formats.empty()) refuse_call("collection_formats are not supported");
  if (!options._return_http_data_only) refuse_call("_return_http_data_only must be true");
  if (options._preload_content) refuse_call("_preload_content must be false");
}

std::string utc_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[17];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// The headers the signature covers; the request's others (Accept,
// User-Agent) go unsigned.
bool is_signed(const std::string& name) {
  return same_name(name, "Host") || same_name(name, "Content-Type") ||
         same_name(name, "X-Zelmora-Date") || same_name(name, "X-Zelmora-Content-Sha256");
}

// Sleeps for delay in slices of kTickInterval, telling on_tick (when given)
// after each, and returns early once stop says so.
void sleep_unless_stopped(std::chrono::milliseconds delay, const Stop& stop,
                          const std::function<void()>& on_tick) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (!stop.now()) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= left.zero()) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kTickInterval));
    if (on_tick) on_tick();
  }
}

}  // namespace

struct ApiClient::Impl {
  explicit Impl(Configuration c)
      : configuration(with_secrets(std::move(c))),
        user_agent(configuration.user_agent_product.empty()
                       ? kOwnProduct
                       : configuration.user_agent_product + " " + kOwnProduct),
        transport(TransportSettings{configuration.connect_timeout, configuration.attempt_timeout,
                                    configuration.ca_bundle, configuration.abort_check,
                                    configuration.on_tick}) {}

  static Configuration with_secrets(Configuration c) {
    if (!c.secrets) c.secrets = std::make_shared<Secrets>();
    c.secrets->add(c.sk);
    return c;
  }

  // Every attempt carries its own date and so its own signature. The
  // request's header list is made first; the signature covers the lines of
  // it that is_signed names, so that what is sent and what is signed agree.
  std::string sign_request(const MappedRequest& mapped, const CallOptions& options,
                           HttpRequest& request) const {
    const std::string date_time = utc_timestamp();
    const std::string payload_hash = sha256_hex(request.body);
    request.headers = {{"Host", mapped.endpoint.authority}};
    request.headers.insert(request.headers.end(), options.header_params.begin(),
                           options.header_params.end());
    request.headers.insert(request.headers.end(), {{"User-Agent", user_agent},
                                                   {"X-Zelmora-Date", date_time},
                                                   {"X-Zelmora-Content-Sha256", payload_hash}});

    SigningInput input;
    input.method = request.method;
    input.query = mapped.query;
    for (const auto& header : request.headers) {
      if (is_signed(header.first)) input.headers.push_back(header);
    }
    input.payload_hash = payload_hash;
    input.date_time = date_time;
    input.region = mapped.region;
    input.service = mapped.service;
    input.ak = configuration.ak;
    input.sk = configuration.sk;
    Signature signature = sign(input);
    request.headers.emplace_back("Authorization", std::move(signature.authorization));
    return std::move(signature.signature);
  }

  // A piece of the exchange as debug output shows it: without the secrets,
  // then with its control characters escaped, so that neither a header nor
  // a body can break a line or drive the terminal. Only the debug output's
  // own line breaks stay.
  std::string shown(std::string_view piece) const {
    return text::escape_control(configuration.secrets->redact(piece));
  }

  std::string header_lines(const char* prefix,
                           const std::vector<std::pair<std::string, std::string>>& headers) const {
    std::string lines;
    for (const auto& [name, value] : headers) {
      lines += prefix + shown(name) + ": " + shown(value) + '\n';
    }
    return lines;
  }

  // The one way out to standard error for debug output, made of shown pieces.
  void debug(const std::string& lines) const {
    if (configuration.debug) std::cerr << configuration.charset.from_utf8(lines) << std::flush;
  }

  void debug_request(const HttpRequest& request, int attempt) const {
    if (!configuration.debug) return;
    std::string lines = "* attempt " + std::to_string(attempt) + " of " +
                        std::to_string(configuration.retry.max_attempts) + ": " + request.method +
                        ' ' + shown(request.url) + '\n' + header_lines("> ", request.headers) +
                        ">\n";
    if (!request.body.empty()) lines += shown(request.body) + '\n';
    debug(lines);
  }

  void debug_answer(const Transfer& transfer) const {
    if (!configuration.debug) return;
    const HttpAnswer& answer = transfer.answer;
    std::string lines;
    if (!answer.status_line.empty()) {
      lines += "< " + shown(answer.status_line) + '\n' + header_lines("< ", answer.headers) + "<\n";
      // Hidden before the cut, so that a secret across it does not show in part.
      const std::string body = configuration.secrets->redact(answer.body);
      lines += text::escape_control(std::string_view(body).substr(0, kDebugBodyLimit));
      if (answer.body.size() > kDebugBodyLimit) {
        lines += "\n* body cut after " + std::to_string(kDebugBodyLimit) + " of " +
                 std::to_string(answer.body.size()) + " bytes";
      }
      if (!answer.body.empty()) lines += '\n';
    }
    if (transfer.outcome.kind == AttemptOutcome::Kind::transport_failure) {
      lines += "* transport error: " + shown(transfer.detail) + '\n';
    }
    debug(lines);
  }

  // An interrupted pause, or one that reaches the deadline, ends early; the
  // next attempt then stops before it starts.
  void pause(std::chrono::milliseconds delay, const Stop& stop) const {
    if (configuration.sleep) return configuration.sleep(delay);
    sleep_unless_stopped(delay, stop, configuration.on_tick);
  }

  // One attempt of the request: signed afresh, shown, sent.
  Transfer attempt(const MappedRequest& mapped, const CallOptions& options, HttpRequest& request,
                   int number) {
    const std::string signature = sign_request(mapped, options, request);
    configuration.secrets->add(signature);
    debug_request(request, number);
    if (configuration.on_attempt) configuration.on_attempt();
    Transfer transfer = transport.perform(request, options.deadline);
    debug_answer(transfer);
    return transfer;
  }

  // stop outlives the loop of the call.
  RetryLoopHooks loop_hooks(const Stop& stop) {
    return {.sleep = [this, &stop](std::chrono::milliseconds delay) { pause(delay, stop); },
            .aborted = [&stop] { return stop.now(); },
            .jitter = [this] { return jitter(random); },
            .debug = [this](const std::string& lines) { debug(lines); },
            .retrying = configuration.on_retry};
  }

  Configuration configuration;
  std::string user_agent;
  Transport transport;
  std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> jitter{configuration.retry.backoff.least_factor,
                                                configuration.retry.backoff.most_factor};
  CallReport last_call;
};

void ApiClient::pause(std::chrono::milliseconds delay) const {
  impl_->pause(delay, Stop{.abort_check = &impl_->configuration.abort_check, .deadline = {}});
}

ApiClient::ApiClient() : ApiClient(Configuration{}) {}
ApiClient::ApiClient(Configuration configuration)
    : impl_(std::make_unique<Impl>(std::move(configuration))) {}
ApiClient::ApiClient(ApiClient&&) noexcept = default;
ApiClient& ApiClient::operator=(ApiClient&&) noexcept = default;
ApiClient::~ApiClient() = default;

const Configuration& ApiClient::configuration() const { return impl_->configuration; }

const CallReport& ApiClient::last_call() const { return impl_->last_call; }

std::unique_ptr<std::istream> ApiClient::call_api(const std::string& resource_path,
                                                  const std::string& method, CallOptions options) {
  impl_->last_call = CallReport{};  // also for a call refused before any attempt
  check_call(method, options);
  const Configuration& configuration = impl_->configuration;
  const MappedRequest mapped = map_request(resource_path, configuration.region,
                                           configuration.endpoint, options.query_params);
  HttpRequest request;
  request.method = method;
  request.url = mapped.url();
  request.changes = options.changes;
  // The body's text is all the attempts need: the value goes before them, so
  // that a large body is not held twice while it is sent.
  if (method == "POST") request.body = json::write_compact(options.body);
  options.body = json::Value();

  const Stop stop{.abort_check = &configuration.abort_check, .deadline = options.deadline};
  std::string body = run_retry_loop(
      configuration.retry, impl_->loop_hooks(stop), {mapped.action, mapped.endpoint.base_url()},
      [&](int number) { return impl_->attempt(mapped, options, request, number); },
      impl_->last_call);
  return std::make_unique<std::istringstream>(std::move(body));
}

}  // namespace zelmorasdkcore
