/*
 * Drives one update-image run inside the test process and gathers what it left behind. The command
 * gets a context whose endpoint and certificate come from the fake service, and whose console
 * writes into a memory stream. Whatever it throws is kept as an exception pointer, turned first
 * into an exit status and last line, then into the failure's details. The outcome is filled by
 * reference, so state and record are there after a throw too. Last come the checks on secrets and
 * signatures, over everything gathered.
 */
#include "workflow/workflow_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <thread>

#include "api/api_errors.h"
#include "cli/run_ending.h"
#include "cli/sdk_environment.h"
#include "commands/update_image.h"
#include "console/exit_status.h"
#include "console/run_end.h"
#include "zelmorasdkcore/endpoint.h"
#include "zelmorasdkcore/errors.h"
#include "zelmorasdkcore/redaction.h"

namespace workflow {

namespace {

// The console's lines, written to memory.
class Lines {
 public:
  Lines() : file_(open_memstream(&buffer_, &size_)) {}
  ~Lines() {
    // Closing flushes and may still move the buffer, so the free comes after it; the memory
    // belongs to the caller of open_memstream.
    std::fclose(file_);
    std::free(buffer_);
  }
  // A copy would close the stream and free the buffer twice.
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  std::FILE* file() const { return file_; }
  std::vector<std::string> take() const {
    // The buffer pointer and size are only up to date after a flush.
    std::fflush(file_);
    std::vector<std::string> lines;
    std::istringstream in(std::string(buffer_, size_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  // Declared before file_, so these initial values are set before open_memstream receives the two
  // addresses.
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// The failure's own line and what its request may have done, from the
// exception that ended the run.
void record_cause(const std::exception_ptr& ended, const zelmorasdkcore::Secrets& secrets,
                  Ran& ran) {
  // Null means the command returned normally; rethrowing a null pointer is undefined.
  if (!ended) return;
  try {
    std::rethrow_exception(ended);
  } catch (const dorv::Failure& failure) {
    ran.failure = failure.what();
  } catch (const zelmorasdkcore::ApiException& error) {
    ran.failure = dorv::describe_api_exception(error, secrets);
    ran.may_have_reached = error.may_have_reached;
  } catch (const zelmorasdkcore::TransportError& error) {
    ran.failure = error.detail;
    ran.no_answer_from = error.endpoint;
    ran.may_have_reached = error.may_have_reached;
  } catch (...) {
  }
}

}  // namespace

std::vector<std::string> Ran::actions() const {
  std::vector<std::string> actions;
  for (const auto& request : requests) actions.push_back(request.action());
  return actions;
}

Ran run_workflow(const Given& given, const fake_service::FakeService& fake) {
  // Declared before the context, hence destroyed after it: the console there writes to this
  // stream.
  Lines lines;
  Ran ran;
  dorv::RunInputs inputs{
      .global_config = dorv::GlobalConfig{dorv::ZelmoraConfig{fake.options().ak, fake.options().sk,
                                                              "cn-north-1"},
                                          given.verbose},
      .service_id = given.service_id,
      .image_url = given.image_url,
      .options = given.inputs};
  dorv::RunContext context;
  context.sdk.endpoint = zelmorasdkcore::parse_endpoint(given.endpoint.value_or(fake.endpoint()));
  context.sdk.ca_bundle = fake.ca_bundle_path();
  context.sdk.retry.max_attempts = given.max_attempts;
  // Records the length asked for but sleeps only the test's own pause. The request count places
  // the pause: 2 means it began after the second request was seen.
  context.sdk.sleep = [&ran, &fake, pause = given.pause](std::chrono::milliseconds length) {
    ran.pauses.push_back({length, fake.requests().size()});
    std::this_thread::sleep_for(pause);
  };
  // As the entry does: the console hides what the client adds to the run's secrets.
  const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
  context.sdk.secrets = secrets;
  context.console = dorv::Console(lines.file(), text::Charset(), secrets);
  context.progress = given.progress;
  dorv::RunOutcome outcome;

  // The debug output of --verbose goes to standard error.
  if (given.verbose) testing::internal::CaptureStderr();
  std::exception_ptr ended;
  try {
    dorv::wyl_update_service_image(inputs, context, outcome);
  } catch (...) {
    ended = std::current_exception();
  }
  const dorv::WhereToLook where_to_look = [&](const zelmorasdkcore::TransportError& error) {
    return dorv::where_to_look(error, context.sdk, inputs.global_config.zelmora_config.region,
                               context.console.secrets());
  };
  const dorv::RunEnding ending = dorv::with_last_line(
      dorv::run_end_of(ended, outcome.state, context.console.secrets(), where_to_look),
      outcome.state, 0);
  ran.status = dorv::exit_code(ending.end.status);
  ran.last_line = ending.last_line;
  record_cause(ended, context.console.secrets(), ran);

  const std::string debug = given.verbose ? testing::internal::GetCapturedStderr() : "";
  ran.lines = lines.take();
  ran.state = outcome.state;
  ran.record = outcome.record;
  ran.requests = fake.requests();
  const std::string& secret = fake.options().sk;
  // These are EXPECT checks because a fatal ASSERT returns without a value, which a function
  // returning Ran cannot do.
  for (const std::string& line : ran.lines) {
    EXPECT_EQ(line.find(secret), std::string::npos) << "secret key in a line";
  }
  EXPECT_EQ(ran.last_line.find(secret), std::string::npos) << "secret key in the last line";
  EXPECT_EQ(debug.find(secret), std::string::npos) << "secret key in the debug output";
  for (const auto& request : ran.requests) {
    EXPECT_TRUE(request.signature_valid) << request.action() << ": " << request.signature_error;
    std::string seen = request.target + request.body;
    for (const auto& [name, value] : request.headers) seen += name + value;
    EXPECT_EQ(seen.find(secret), std::string::npos) << "secret key sent in " << request.action();
  }
  return ran;
}

}  // namespace workflow
