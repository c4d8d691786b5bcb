#include "commands/baseline_phase.h"

#include <variant>

#include "api/run_end.h"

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

json::Object registration_body(const std::string& image_url, const ImageNameVersion& parts) {
  json::Object body;
  body.set("ImageUrl", image_url);
  body.set("ImageName", parts.name);
  body.set("ImageVersion", parts.version);
  body.set("ImageDesc", kImageDesc);
  return body;
}

// The ImageId goes out as a query value: text as it is, an integer as its
// exact decimal text. A Result that is null or has an ImageId of any other
// kind leaves nothing to query with.
std::string image_id_of(const json::Value& result) {
  const json::Value* image_id = result.is_object() ? result.as_object().find("ImageId") : nullptr;
  if (image_id != nullptr && image_id->is_string()) return image_id->as_string();
  if (image_id != nullptr && image_id->is_integer()) return image_id->as_integer().digits;
  throw Failure("AddTovMyBaseline 的应答缺少文本或整数 Result.ImageId");
}

RegistrationOutcome register_baseline(DORVApi& api, RunState& state, const json::Value& body) {
  state.started(RunState::Change::registration);
  RegistrationOutcome result = api.register_image_baseline(body);
  if (std::holds_alternative<Conflict>(result)) {
    state.refused();
  } else {
    state.made(RunState::Change::registration);
  }
  return result;
}

void delete_baseline(DORVApi& api, RunState& state, const std::string& image_url) {
  state.started(RunState::Change::deletion);
  api.del_image_baseline(image_url);
  state.made(RunState::Change::deletion);
}

}  // namespace

std::optional<ImageNameVersion> image_url_split(std::string_view image_url) {
  const std::size_t colon = image_url.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return ImageNameVersion{std::string(image_url.substr(0, colon)),
                          std::string(image_url.substr(colon + 1))};
}

void run_baseline_phase(DORVApi& api, RunState& state, const Console& console,
                        const std::string& image_url, json::Object& prime_container) {
  const std::optional<ImageNameVersion> parts = image_url_split(image_url);
  if (!parts) console.end_run(kRefusedLine);
  const json::Value body = registration_body(image_url, *parts);

  RegistrationOutcome result = register_baseline(api, state, body);
  if (std::holds_alternative<Conflict>(result)) {
    // Recover once: the image's old baseline goes, and a second conflict
    // lets the update go ahead with the digest as fetched.
    delete_baseline(api, state, image_url);
    result = register_baseline(api, state, body);
    if (std::holds_alternative<Conflict>(result)) {
      console.print_line(kAlreadyRegisteredHint);
      console.print_line(kSkippedHint);
      return;
    }
  }

  const std::string value = api.get_image_baseline(image_id_of(std::get<json::Value>(result)));
  prime_container.set("ImageDigest", value);
  console.print_line(kRegisteredBefore + escape_control(image_url) + kRegisteredAfter +
                     escape_control(value));
}

}  // namespace dorv
