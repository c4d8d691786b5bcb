#include "commands/client.h"

#include <optional>
#include <utility>

#include "console/run_end.h"
#include "text/utf8.h"

namespace dorv {

DORVApi client_for(const RunInputs& inputs, const RunContext& context, RunRecord& record) {
  const ZelmoraConfig& zelmora_config = inputs.global_config.zelmora_config;
  zelmorasdkcore::Configuration settings = context.sdk;
  settings.on_attempt = [&record] { ++record.requests; };
  if (WaitObserver* progress = context.progress; progress != nullptr) {
    settings.on_retry = [progress](const zelmorasdkcore::RetryNotice& notice) {
      progress->request_retried(notice);
    };
  }
  DORVApi api = init_dorv_api(zelmora_config.ak, zelmora_config.sk, zelmora_config.region,
                              inputs.global_config.verbose, std::move(settings), context.console,
                              context.dorv_service);
  api.observe_requests(
      [&record](std::optional<RequestError> error) { record.failed_request = std::move(error); });
  return api;
}

void check_argument(const char* name, const std::string& text) {
  if (!text::utf8::valid(text)) throw Failure(std::string(name) + " 不是 UTF-8 文本");
}

}  // namespace dorv
