#include "workflow/workflow_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "api/api_errors.h"
#include "commands/update_image.h"
#include "console/run_end.h"
#include "zelmorasdkcore/endpoint.h"
#include "zelmorasdkcore/errors.h"

namespace workflow {

namespace {

// The console's lines, written to memory.
class Lines {
 public:
  Lines() : file_(open_memstream(&buffer_, &size_)) {}
  ~Lines() {
    std::fclose(file_);
    std::free(buffer_);
  }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  std::FILE* file() const { return file_; }
  std::vector<std::string> take() const {
    std::fflush(file_);
    std::vector<std::string> lines;
    std::istringstream in(std::string(buffer_, size_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

}  // namespace

std::vector<std::string> Ran::actions() const {
  std::vector<std::string> actions;
  for (const auto& request : requests) actions.push_back(request.action());
  return actions;
}

Ran run_workflow(const Given& given, const fake_service::FakeService& fake) {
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
  context.sdk.sleep = [&ran, &fake, pause = given.pause](std::chrono::milliseconds length) {
    ran.pauses.push_back({length, fake.requests().size()});
    std::this_thread::sleep_for(pause);
  };
  context.console = dorv::Console(lines.file());
  context.progress = given.progress;
  dorv::RunOutcome outcome;

  // The debug output of --verbose goes to standard error.
  if (given.verbose) testing::internal::CaptureStderr();
  try {
    dorv::wyl_update_service_image(inputs, context, outcome);
    ran.status = 0;
  } catch (const dorv::RunEnded& ended) {
    ran.status = dorv::exit_code(ended.status());
  } catch (const dorv::Failure& failure) {
    ran.status = 3;
    ran.failure = failure.what();
  } catch (const zelmorasdkcore::ApiException& error) {
    ran.status = 3;
    ran.failure = dorv::describe_api_exception(error);
    ran.may_have_reached = error.may_have_reached;
  } catch (const zelmorasdkcore::TransportError& error) {
    ran.status = 3;
    ran.failure = error.detail;
    ran.no_answer_from = error.endpoint;
    ran.may_have_reached = error.may_have_reached;
  }

  const std::string debug = given.verbose ? testing::internal::GetCapturedStderr() : "";
  ran.lines = lines.take();
  ran.state = outcome.state;
  ran.record = outcome.record;
  ran.requests = fake.requests();
  const std::string& secret = fake.options().sk;
  for (const std::string& line : ran.lines) {
    EXPECT_EQ(line.find(secret), std::string::npos) << "secret key in a line";
  }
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
