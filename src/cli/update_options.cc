/*
 * Declares the options of the update command and turns their texts into UpdateInputs. CLI11 writes
 * what it parses into the members of UpdateOptions, checking each text as it does, and inputs()
 * then maps the strings to durations and enum values. parse_duration serves both steps, so a wait
 * accepted by the check also converts later.
 */
#include "cli/update_options.h"

#include <charconv>
#include <cstdint>

namespace dorv {

namespace {

// 3153600000 seconds do not fit in 32 bits, so the first factor makes the whole product 64-bit.
constexpr std::int64_t kMostSeconds = std::int64_t{100} * 365 * 24 * 3600;

}  // namespace

std::optional<std::chrono::seconds> parse_duration(std::string_view text) {
  std::int64_t unit = 1;
  // Calling back() on an empty view is undefined.
  if (!text.empty()) {
    // Only one suffix letter comes off: "1ms" becomes "1m", which the digit check below then
    // refuses.
    switch (text.back()) {
      case 's':
        text.remove_suffix(1);
        break;
      case 'm':
        unit = 60;
        text.remove_suffix(1);
        break;
      case 'h':
        unit = 3600;
        text.remove_suffix(1);
        break;
    }
  }
  // Digits only: no sign, no space, no fraction.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // Dividing the limit instead of multiplying the count avoids overflow: for hours the limit is
  // 876000, so 876001h is refused before the product is formed. A count too large for 64 bits
  // already shows up in error.
  if (error != std::errc() || end != text.data() + text.size() || count > kMostSeconds / unit) {
    return std::nullopt;
  }
  return std::chrono::seconds(count * unit);
}

void UpdateOptions::add_to(CLI::App& update_image) {
  update_image
      .add_option("--wait-timeout", wait_timeout_,
                  "Give up the wait for the baseline value after DURATION (90, 90s, 15m, 1h; "
                  "0: no limit), with exit status 4")
      ->type_name("DURATION")
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty string tells CLI11 that the value is valid; any other is the error message.
            return parse_duration(text)
                       ? std::string()
                       : "'" + text + "' is not a duration such as 90, 90s, 15m, 1h";
          },
          "", "DURATION"))
      ->capture_default_str();
  update_image
      .add_option("--output", output_,
                  "json: one JSON object saying how the run ended on standard output, the "
                  "tool's lines on standard error")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  update_image
      .add_option("--progress", progress_,
                  "How the baseline wait shows on standard error: auto (a live line on a "
                  "terminal), plain (time-stamped lines for logs), none")
      ->check(CLI::IsMember({"auto", "plain", "none"}))
      ->capture_default_str();
  // Without the override, a form such as --dry-run=false is refused.
  update_image
      .add_flag("--dry-run", dry_run_,
                "Fetch the configuration and print what would be sent; send nothing else")
      ->disable_flag_override();
  update_image
      .add_flag("--require-baseline", require_baseline_,
                "Do not send the update, exit status 5, when no new baseline could be registered")
      ->disable_flag_override();
}

UpdateInputs UpdateOptions::inputs() const {
  UpdateInputs inputs;
  // The default "0" and each text that passed the check parse, so the fallback to no limit is not
  // reached after a successful parse.
  inputs.wait_timeout = parse_duration(wait_timeout_).value_or(std::chrono::seconds{0});
  inputs.output = output_ == "json" ? OutputMode::json : OutputMode::text;
  inputs.progress = progress_ == "plain"  ? ProgressMode::plain
                    : progress_ == "none" ? ProgressMode::none
                                          : ProgressMode::automatic;
  inputs.dry_run = dry_run_;
  inputs.require_baseline = require_baseline_;
  return inputs;
}

}  // namespace dorv
