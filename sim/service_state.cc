/*
 * Answers the API's operations from maps in memory, each operation holding one mutex from start to
 * end. Input is checked before state is touched, and a refusal leaves as an ApiError. A baseline
 * is stored by image URL, with a second map from its ImageId to that URL; registration and
 * deletion change both maps together, which lets a query by ImageId reach the baseline without a
 * further check.
 */
#include "sim/service_state.h"

#include <array>
#include <span>
#include <string_view>

#include "zelmorasdkcore/signer.h"

namespace dorv_sim {
namespace {

// The members of an update; all but ServiceId are what the service replaces.
constexpr std::array<std::string_view, 8> kUpdateMembers = {
    "ServiceId",       "PrimeContainer", "Service", "ReplicaCount",
    "CapUnitAffinity", "Annotations",    "Volumes", "UpdateStrategy"};
// Each of these must be present and a string for a registration, though only ImageUrl is kept.
constexpr std::array<std::string_view, 4> kRegistrationMembers = {"ImageUrl", "ImageName",
                                                                  "ImageVersion", "ImageDesc"};
constexpr const char* kProcessing = "status=processing";
constexpr const char* kFailed = "status=failed";

// Refuses only an absent member and does not look at its kind. The reference points into `body`
// and must not outlive it.
const json::Value& required(const json::Object& body, std::string_view name) {
  const json::Value* value = body.find(name);
  if (value == nullptr) {
    throw ApiError(400, "MissingParameter", "the request lacks the member " + std::string(name));
  }
  return *value;
}

// A missing member gives MissingParameter, one of another kind InvalidParameter. The text is
// returned as a copy.
std::string required_text(const json::Object& body, std::string_view name) {
  const json::Value& value = required(body, name);
  if (!value.is_string()) {
    throw ApiError(
        400, "InvalidParameter",
        std::string(name) + " must be a string, not " + std::string(json::kind_name(value.kind())));
  }
  return std::string(value.as_string());
}

ApiError image_not_found(const std::string& what) {
  return ApiError(404, "ImageNotFound", "no baseline is registered for " + what);
}

}  // namespace

ServiceState::ServiceState(json::Object services, StateOptions options)
    : options_(std::move(options)), services_(std::move(services)) {}

// The caller must already hold mutex_ and use the reference only while it does. Locking here as
// well would lock a non-recursive mutex twice on one thread.
json::Object& ServiceState::service_of(const json::Object& body) {
  const std::string& service_id = required_text(body, "ServiceId");
  json::Value* service = services_.find(service_id);
  if (service == nullptr) {
    throw ApiError(404, "ServiceNotFound", "no service has the ServiceId '" + service_id + "'");
  }
  return service->as_object();
}

json::Value ServiceState::list_wyl_service(const json::Object&) {
  std::lock_guard lock(mutex_);
  json::Array items;
  for (const json::Member& member : services_) items.push_back(member.value);
  json::Object result;
  // Total is read before the next line moves the items away.
  result.set("Total", static_cast<long long>(items.size()));
  result.set("Items", std::move(items));
  return result;
}

json::Value ServiceState::get_wyl_service(const json::Object& body) {
  std::lock_guard lock(mutex_);
  // The return value is built from the stored object before the lock is released.
  return service_of(body);
}

json::Value ServiceState::update_wyl_service_config(const json::Object& body) {
  std::lock_guard lock(mutex_);
  // Every member is checked before anything changes: a refused update leaves
  // the configuration as it was.
  for (std::string_view name : kUpdateMembers) required(body, name);
  // Looked up after the member check, so an incomplete update of an unknown service is answered
  // 400, not 404.
  json::Object& service = service_of(body);
  // Skips ServiceId, which must therefore stay first in kUpdateMembers. The loop above has shown
  // that find cannot give nullptr here.
  for (std::string_view name : std::span(kUpdateMembers).subspan(1)) {
    service.set(std::string(name), *body.find(name));
  }
  json::Object result;
  result.set("ServiceId", *body.find("ServiceId"));
  return result;
}

json::Value ServiceState::add_tov_my_baseline(const json::Object& body) {
  std::lock_guard lock(mutex_);
  for (std::string_view name : kRegistrationMembers) required_text(body, name);
  const std::string image_url(body.find("ImageUrl")->as_string());
  if (baselines_.count(image_url) != 0 || held_elsewhere(image_url)) {
    throw ApiError(409, "ImageAlreadyRegistered",
                   "a baseline is already registered for " + image_url);
  }
  // A number is taken only once the registration is accepted, so refusals leave no gaps: the first
  // image is img-1. Numbers are not reused after a deletion.
  Baseline baseline{"img-" + std::to_string(next_image_number_++)};
  image_urls_[baseline.image_id] = image_url;
  json::Object result;
  result.set("ImageId", baseline.image_id);
  baselines_.emplace(image_url, std::move(baseline));
  return result;
}

json::Value ServiceState::get_tov_my_baseline(const json::Object& query) {
  std::lock_guard lock(mutex_);
  const std::string& image_id = required_text(query, "ImageId");
  auto url = image_urls_.find(image_id);
  if (url == image_urls_.end()) throw image_not_found("the ImageId '" + image_id + "'");
  const std::string& image_url = url->second;
  // Cannot throw as long as both maps are changed together.
  Baseline& baseline = baselines_.at(image_url);
  std::string value;
  // Counts this query first. With processing_queries = 1 the first query gives 1 <= 1 and reads
  // processing, the second gives 2 and reads the final value; with 0 the first is already final.
  if (++baseline.queries <= options_.processing_queries) {
    value = kProcessing;
  } else if (!options_.fail_image.empty() &&
             image_url.find(options_.fail_image) != std::string::npos) {
    value = kFailed;
  } else {
    // Derived from the URL alone, so an image registered again gets the same value.
    value = zelmorasdkcore::sha256_hex(image_url);
  }
  json::Object reference;
  reference.set("RefValue", value);
  json::Object result;
  result.set("ImageId", image_id);
  result.set("ImageUrl", image_url);
  result.set("RefObjList", json::Array{std::move(reference)});
  return result;
}

json::Value ServiceState::delete_tov_my_baseline(const json::Object& body) {
  std::lock_guard lock(mutex_);
  const std::string& image_url = required_text(body, "ImageUrl");
  // Must come before the lookup: such a URL is never stored, so the lookup would answer 404.
  if (held_elsewhere(image_url)) return json::Object{};
  auto baseline = baselines_.find(image_url);
  if (baseline == baselines_.end()) throw image_not_found(image_url);
  // The id is read from the baseline, so this entry goes first; the next line invalidates the
  // iterator.
  image_urls_.erase(baseline->second.image_id);
  baselines_.erase(baseline);
  return json::Object{};
}

bool ServiceState::held_elsewhere(const std::string& image_url) const {
  // The empty text needs its own test, because find("") succeeds in every string and would mark
  // all images as held.
  return !options_.conflict_image.empty() &&
         image_url.find(options_.conflict_image) != std::string::npos;
}

json::Object ServiceState::services() const {
  std::lock_guard lock(mutex_);
  return services_;
}

}  // namespace dorv_sim
