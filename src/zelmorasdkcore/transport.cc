#include "zelmorasdkcore/transport.h"

#include <strings.h>

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>

#include "zelmorasdkcore/api_client.h"

namespace zelmorasdkcore {
namespace {

std::atomic<bool (*)()> abort_check{nullptr};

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

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return abort_requested() ? 1 : 0;  // non-zero: CURLE_ABORTED_BY_CALLBACK
}

template <typename T>
void set(CURL* handle, CURLoption option, T value) {
  if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
    throw std::runtime_error("libcurl refused an option: " + std::to_string(option));
  }
}

}  // namespace

void set_abort_check(bool (*check)()) { abort_check.store(check); }

bool abort_requested() {
  auto check = abort_check.load();
  return check != nullptr && check();
}

std::string HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return "";
}

Transport::Transport(const TransportSettings& settings) {
  static std::once_flag global_init;
  std::call_once(global_init, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw std::runtime_error("libcurl failed to initialise");
    }
  });
  handle_ = curl_easy_init();
  if (handle_ == nullptr) throw std::bad_alloc();
  try {
    set(handle_, CURLOPT_NOSIGNAL, 1L);
    set(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    set(handle_, CURLOPT_FOLLOWLOCATION, 0L);  // a signed request goes nowhere else
    set(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
    set(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_bundle.empty()) {  // then the bundle alone is trusted
      set(handle_, CURLOPT_CAINFO, settings.ca_bundle.c_str());
      set(handle_, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    set(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.attempt_timeout.count()));
    set(handle_, CURLOPT_WRITEFUNCTION, on_body);
    set(handle_, CURLOPT_HEADERFUNCTION, on_header);
    set(handle_, CURLOPT_XFERINFOFUNCTION, on_progress);
    set(handle_, CURLOPT_NOPROGRESS, 0L);
  } catch (...) {
    curl_easy_cleanup(handle_);
    throw;
  }
}

Transport::~Transport() { curl_easy_cleanup(handle_); }

Transfer Transport::perform(const HttpRequest& request) {
  Transfer transfer;
  ReceiveState state{&transfer.answer};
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
  for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
  add_header("Expect:");  // no 100-continue round trip

  set(handle_, CURLOPT_URL, request.url.c_str());
  set(handle_, CURLOPT_HTTPHEADER, headers.list);
  set(handle_, CURLOPT_WRITEDATA, &state);
  set(handle_, CURLOPT_HEADERDATA, &state);
  set(handle_, CURLOPT_ERRORBUFFER, error);
  if (request.method == "POST") {
    set(handle_, CURLOPT_POST, 1L);
    set(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(handle_, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    set(handle_, CURLOPT_HTTPGET, 1L);
  }

  transfer.code = curl_easy_perform(handle_);
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  // Nothing may point at this frame once it is gone.
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, nullptr);

  if (state.too_large) {
    transfer.cause = "answer body larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB";
  } else if (transfer.code == CURLE_ABORTED_BY_CALLBACK) {
    transfer.cause = "interrupted";
  } else if (transfer.code != CURLE_OK) {
    transfer.cause = curl_easy_strerror(transfer.code);
    if (error[0] != '\0') transfer.cause += std::string(" (") + error + ")";
  }
  return transfer;
}

}  // namespace zelmorasdkcore
