// The entry of dorv: parses the command line, runs the command, and turns
// what the run ended with into the exit status.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/dorv_api.h"
#include "cli/command_tree.h"
#include "cli/credentials.h"
#include "cli/run_ending.h"
#include "cli/sdk_environment.h"
#include "cli/start_up.h"
#include "cli/terminal_text.h"
#include "commands/describe.h"
#include "commands/plain_progress.h"
#include "commands/progress_line.h"
#include "commands/run.h"
#include "commands/run_report.h"
#include "commands/update_image.h"
#include "console/console.h"
#include "console/exit_status.h"
#include "console/run_end.h"
#include "dorv/version.h"
#include "zelmorasdkcore/errors.h"
#include "zelmorasdkcore/redaction.h"

namespace {

using dorv::ExitStatus;

// Whether a signal has come: the requests, the pauses and the run's lines
// look at it, and the run unwinds to main.
bool interrupted() { return dorv::received_signal() != 0; }

// Whether every line written has left the buffers: a run whose output was
// lost has not succeeded.
bool standard_output_flushed() {
  std::cout.flush();
  return std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The arguments and the variables the tool reads, in UTF-8 as it works.
// The secret key is among them: every text is wiped when they go, once the
// inputs and the context are made from them.
struct DecodedInput {
  DecodedInput(const text::Charset& charset, int argc, char** argv)
      : environment(dorv::decode_environment(charset)),
        arguments(dorv::decoded_arguments(charset, argc, argv)) {}
  DecodedInput(const DecodedInput&) = delete;
  DecodedInput& operator=(const DecodedInput&) = delete;
  ~DecodedInput() {
    for (auto& [name, value] : environment) zelmorasdkcore::wipe(value);
    for (std::string& argument : arguments) zelmorasdkcore::wipe(argument);
  }

  dorv::EnvironmentValues environment;
  std::vector<std::string> arguments;
};

// What the run is lent besides its progress, once the values it was given
// are checked. Throws zelmorasdkcore::ConfigurationError for a value of the
// command line or the environment that cannot be used, before any request.
// The client adds each signature it makes to secrets, which console hides.
dorv::RunContext context_for(const dorv::RunInputs& inputs, const dorv::CommandTree& tree,
                             const dorv::EnvironmentValues& environment,
                             const dorv::Console& console,
                             std::shared_ptr<zelmorasdkcore::Secrets> secrets,
                             const text::Charset& charset) {
  const dorv::ZelmoraConfig& zelmora_config = inputs.global_config.zelmora_config;
  dorv::check_access_key_id(zelmora_config.ak, tree.source_of("--ak"));
  dorv::check_region(zelmora_config.region, tree.source_of("--region"));
  dorv::RunContext context{.sdk = {},
                           .dorv_service = dorv::value_of(environment, dorv::kServiceVariable),
                           .console = console};
  context.sdk.secrets = std::move(secrets);
  context.sdk.charset = charset;
  context.sdk.user_agent_product = std::string(dorv::kProgramName) + "/" + DORV_VERSION;
  context.sdk.abort_check = interrupted;
  dorv::read_sdk_environment(environment, context.sdk);
  return context;
}

// Who shows the baseline wait on standard error, chosen here alone; null for
// nobody. A person at a terminal sees the live line, unless the terminal
// cannot redraw a line or the debug log of --verbose has standard error to
// itself; plain lines suit any log.
std::unique_ptr<dorv::WaitObserver> progress_for(const dorv::RunInputs& inputs,
                                                 const dorv::Console& console) {
  switch (inputs.options.progress) {
    case dorv::ProgressMode::automatic: {
      const char* term = std::getenv("TERM");
      const bool dumb = term != nullptr && std::string_view(term) == "dumb";
      if (inputs.global_config.verbose || dumb || isatty(STDERR_FILENO) != 1) return nullptr;
      return std::make_unique<dorv::ProgressLine>(std::cerr, console);
    }
    case dorv::ProgressMode::plain:
      return std::make_unique<dorv::PlainProgress>(std::cerr, console, inputs.service_id);
    case dorv::ProgressMode::none:
      return nullptr;
  }
  return nullptr;
}

// Whether the run ends with the report of --output json: the commands that
// only look print what they saw as their JSON instead.
bool reports(const dorv::RunInputs& inputs) {
  return inputs.command == dorv::Command::update_image &&
         inputs.options.output == dorv::OutputMode::json;
}

void run_command(const dorv::RunInputs& inputs, const dorv::RunContext& context,
                 dorv::RunOutcome& outcome) {
  switch (inputs.command) {
    case dorv::Command::update_image:
      return dorv::wyl_update_service_image(inputs, context, outcome);
    case dorv::Command::describe_service:
      return dorv::describe_service(inputs, context, outcome);
    case dorv::Command::describe_baseline:
      return dorv::describe_baseline(inputs, context, outcome);
  }
}

// Help, version or a usage error, as the command tree prints it. Help and
// version whose output was lost are no success.
dorv::RunEnd usage(const dorv::CommandTree& tree, const CLI::ParseError& error,
                   const dorv::Console& console) {
  const ExitStatus status = tree.report(error, console);
  if (status == ExitStatus::success && !standard_output_flushed()) {
    return {.status = ExitStatus::failure, .message = dorv::OutputLost().what()};
  }
  return {.status = status};
}

// Prints the last line of a run that did not succeed, if one is owed, and
// returns how the run ended. The nudges stay on: a line blocked on a full
// pipe must not hold the run up.
dorv::RunEnd print_last_line(dorv::RunEnd end, const dorv::RunState& state, int signal,
                             const dorv::Console& console) {
  const dorv::RunEnding ending = dorv::with_last_line(std::move(end), state, signal);
  if (!ending.last_line.empty()) std::cerr << console.converted(ending.last_line) << std::endl;
  return ending.end;
}

// After a run of update-image that left something at the service not done
// or unknown, the commands that show where it stands.
void print_where_it_stands(const dorv::RunInputs& inputs, const dorv::RunOutcome& outcome,
                           const dorv::RunEnd& end, const dorv::Console& console) {
  if (inputs.command != dorv::Command::update_image) return;
  for (const std::string& line : dorv::lines_to_look(end, outcome.state, inputs.service_id,
                                                     outcome.record.image_id, console.secrets())) {
    std::cerr << console.converted(line) << std::endl;
  }
}

// The report of --output json on standard output; returns the status the run
// ends with: end's, that of a report that could not be written, or, for a
// write that a signal cut short on a full pipe, the signal's.
ExitStatus write_report(const dorv::RunInputs& inputs, dorv::RunOutcome& outcome,
                        const dorv::RunEnd& end, const dorv::Console& console) {
  const std::string line = dorv::report_line(inputs, outcome, end, [&](const std::string& text) {
    return console.secrets().redact(text);
  });
  try {
    dorv::Console(stdout).print_line(line);  // UTF-8 whatever the locale
  } catch (const dorv::OutputLost&) {
    // The signal that ended the run has been said already.
    const int signal = dorv::received_signal();
    const bool said = dorv::interrupted_by(signal) == end.status;
    return print_last_line(
               dorv::run_end_of(std::current_exception(), outcome.state, console.secrets()),
               outcome.state, said ? 0 : signal, console)
        .status;
  }
  return end.status;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  const bool stdout_closed = dorv::start_up();
  const text::Charset charset = dorv::use_terminal_charset();

  // The one list of the run's secrets: the command line adds the secret key,
  // the client each signature it makes, and every output hides them.
  const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
  std::optional<dorv::CommandTree> tree;
  dorv::Console console(stdout, charset, secrets, interrupted);
  std::optional<dorv::RunInputs> inputs;  // once the command line was accepted: a report is owed
  dorv::RunOutcome outcome;
  // Its message, for the status of a failure, is the diagnostic not yet
  // printed; for a run that its own line ended, that line, printed already.
  dorv::RunEnd end;
  dorv::WhereToLook where_to_look;  // none before the settings are read
  try {
    // Nothing the run would print could be read.
    if (stdout_closed) throw dorv::OutputLost();
    tree.emplace(secrets);
    std::optional<dorv::RunContext> made;
    {
      const DecodedInput decoded(charset, argc, argv);
      std::vector<const char*> decoded_argv;
      decoded_argv.reserve(decoded.arguments.size());
      for (const std::string& argument : decoded.arguments) {
        decoded_argv.push_back(argument.c_str());
      }

      inputs = tree->parse(argc, decoded_argv.data(), decoded.environment, argv);
      // Standard output is the report's alone.
      if (reports(*inputs)) {
        console = dorv::Console(stderr, charset, secrets, interrupted);
      }
      made.emplace(context_for(*inputs, *tree, decoded.environment, console, secrets, charset));
    }
    dorv::RunContext& context = *made;
    where_to_look = [sdk = context.sdk, region = inputs->global_config.zelmora_config.region,
                     secrets](const zelmorasdkcore::TransportError& error) {
      return dorv::where_to_look(error, sdk, region, *secrets);
    };
    const std::unique_ptr<dorv::WaitObserver> progress = progress_for(*inputs, console);
    context.progress = progress.get();
    run_command(*inputs, context, outcome);
    if (!standard_output_flushed()) throw dorv::OutputLost();
  } catch (const CLI::ParseError& error) {
    end = usage(*tree, error, console);
  } catch (...) {
    end =
        dorv::run_end_of(std::current_exception(), outcome.state, console.secrets(), where_to_look);
  }
  // The client that signed with the key is gone; the report needs no key.
  if (inputs) zelmorasdkcore::wipe(inputs->global_config.zelmora_config.sk);
  tree.reset();

  end = print_last_line(end, outcome.state, dorv::received_signal(), console);
  if (inputs) print_where_it_stands(*inputs, outcome, end, console);
  if (!inputs || !reports(*inputs)) return dorv::exit_code(end.status);
  end.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  const ExitStatus report_status = write_report(*inputs, outcome, end, console);
  // An interrupted run ends with its signal's status, written or not.
  const bool cut_short = dorv::interrupted_by(dorv::received_signal()) == end.status;
  return dorv::exit_code(cut_short ? end.status : report_status);
}
