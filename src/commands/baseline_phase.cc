#include "commands/baseline_phase.h"

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include "commands/change_request.h"
#include "commands/progress_line.h"
#include "console/exit_status.h"
#include "console/run_end.h"

namespace dorv {

namespace {

constexpr char kImageDesc[] = "updated by dorv cli";
constexpr char kRefusedLine[] =
    "镜像基线注册错误：镜像地址格式不满足注册基线要求，需要指定镜像版本";
constexpr char kAlreadyRegisteredHint[] =
    "提示：待更新的镜像已注册过基线，不建议进行重复注册。建议更新镜像标签后再进行机密容器更新。";
constexpr char kSkippedHint[] = "提示：基线更新已跳过。";
constexpr char kRegisteredBefore[] = "镜像";
constexpr char kRegisteredAfter[] = "已成功注册基线，基线值：";
constexpr char kNotRegisteredNotSent[] = "未注册新的基线，配置更新未发送";

// The wait gave up: what was registered, and what the service said last.
std::string timed_out_line(const WaitTimedOut& timed_out, const std::string& image_id,
                           const zelmorasdkcore::Secrets& secrets) {
  return "等待基线值超时：" + waited_and_queried(timed_out.waited, timed_out.queries) +
         "；ImageId：" + shown(image_id, secrets) + "，最后的 RefValue：" +
         (timed_out.last_ref_value ? shown(*timed_out.last_ref_value, secrets)
                                   : std::string("（尚无应答）")) +
         "；镜像基线已注册，服务配置未更新";
}

// The ImageId goes out as a query value: text as it is, an integer as its
// exact decimal text. A Result that is null or has an ImageId of any other
// kind leaves nothing to query with.
std::string image_id_of(const json::Value& result) {
  const json::Value* image_id = result.is_object() ? result.as_object().find("ImageId") : nullptr;
  if (image_id != nullptr && image_id->is_string()) return std::string(image_id->as_string());
  if (image_id != nullptr && image_id->is_integer()) return image_id->as_integer().digits;
  throw Failure(std::string(kRegisterAction) + " 的应答缺少文本或整数 Result.ImageId");
}

// Returns where a wait that may last limit from now gives up; none for a
// limit of 0. The limit counts from the registration's success.
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::seconds limit) {
  if (limit.count() <= 0) return std::nullopt;
  return std::chrono::steady_clock::now() + limit;
}

RegistrationOutcome register_baseline(DORVApi& api, RunState& state, const json::Value& body) {
  RegistrationOutcome result;
  request_change(api, state, RunState::Change::registration, [&] {
    result = api.register_image_baseline(body);
    // A conflict after an attempt that may have reached the service may be
    // with the baseline that attempt made.
    return std::holds_alternative<Conflict>(result) ? outcome_of_last_request(api)
                                                    : RunState::Outcome::made;
  });
  return result;
}

void delete_baseline(DORVApi& api, RunState& state, const std::string& image_url,
                     WaitObserver* observer) {
  request_change(api, state, RunState::Change::deletion, [&] {
    api.del_image_baseline(image_url);
    return RunState::Outcome::made;
  });
  tell_made(observer, RunState::Change::deletion);
}

}  // namespace

json::Object registration_body(const std::string& image_url, const ImageNameVersion& parts) {
  json::Object body;
  body.set("ImageUrl", image_url);
  body.set("ImageName", parts.name);
  body.set("ImageVersion", parts.version);
  body.set("ImageDesc", kImageDesc);
  return body;
}

ImageNameVersion image_url_parts_or_end(const Console& console, const std::string& image_url) {
  std::optional<ImageNameVersion> parts = image_url_split(image_url);
  if (!parts) console.end_run(kRefusedLine);
  return std::move(*parts);
}

std::optional<ImageNameVersion> image_url_split(std::string_view image_url) {
  const std::size_t colon = image_url.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return ImageNameVersion{std::string(image_url.substr(0, colon)),
                          std::string(image_url.substr(colon + 1))};
}

void run_baseline_phase(DORVApi& api, const RunInputs& inputs, const RunContext& context,
                        RunOutcome& outcome) {
  RunState& state = outcome.state;
  RunRecord& record = outcome.record;
  const Console& console = context.console;
  const std::string& image_url = inputs.image_url;
  const json::Value body = registration_body(image_url, image_url_parts_or_end(console, image_url));

  RegistrationOutcome result = register_baseline(api, state, body);
  if (std::holds_alternative<Conflict>(result)) {
    // Recover once: the image's old baseline goes (with whatever a lost
    // attempt of the first registration made), and a second conflict lets
    // the update go ahead with the digest as fetched.
    delete_baseline(api, state, image_url, context.progress);
    result = register_baseline(api, state, body);
    if (const Conflict* conflict = std::get_if<Conflict>(&result)) {
      // The conflicting baseline may be the one a lost attempt just made:
      // neither skipping the baseline nor going on is safe.
      if (conflict->answer.may_have_reached) throw conflict->answer;
      console.print_line(kAlreadyRegisteredHint);
      console.print_line(kSkippedHint);
      if (inputs.options.require_baseline) {
        console.end_run(kNotRegisteredNotSent, ExitStatus::baseline_required);
      }
      record.baseline_skipped = true;
      return;
    }
  }

  const std::string image_id = image_id_of(std::get<json::Value>(result));
  record.image_id = image_id;
  tell_made(context.progress, RunState::Change::registration,
            "，ImageId：" + shown(image_id, context.console.secrets()));
  try {
    record.baseline_value = api.get_image_baseline(
        image_id,
        {.deadline = deadline_after(inputs.options.wait_timeout), .observer = context.progress});
  } catch (const WaitTimedOut& timed_out) {
    console.end_run(timed_out_line(timed_out, image_id, console.secrets()), ExitStatus::timed_out);
  }
  console.print_line(kRegisteredBefore + shown(image_url, console.secrets()) + kRegisteredAfter +
                     shown(*record.baseline_value, console.secrets()));
}

}  // namespace dorv
