// The entry of dorv: parses the command line, runs the command, and turns
// what the run ended with into the exit status.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "api/api_errors.h"
#include "api/console.h"
#include "cli/command_tree.h"
#include "json/value.h"
#include "zelmorasdkcore/errors.h"

namespace {

constexpr int kEndedStatus = 1;
constexpr int kFailureStatus = 3;

// One line on standard error, without the secret key whatever a message
// holds; control characters cannot break the line.
void print_failure(const std::string& text, const dorv::CommandTree& tree) {
  std::cerr << "错误：" << dorv::escape_control(tree.redact(text)) << std::endl;
}

// Lines already written may sit in a buffer; a run whose output was lost
// has not succeeded.
void flush_standard_output() {
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw dorv::Failure("无法写入标准输出");
  }
}

int run(dorv::CommandTree& tree, int argc, char** argv) {
  try {
    tree.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = tree.report(error);
    if (status == 0) flush_standard_output();
    return status;
  }
  tree.run();
  flush_standard_output();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output then fails the write instead of killing the
  // process without a word.
  std::signal(SIGPIPE, SIG_IGN);

  dorv::CommandTree tree;
  try {
    return run(tree, argc, argv);
  } catch (const dorv::RunEnded&) {
    return kEndedStatus;  // its line is on standard output already
  } catch (const zelmorasdkcore::ApiException& error) {
    print_failure(dorv::describe_api_exception(error), tree);
  } catch (const zelmorasdkcore::TransportError& error) {
    print_failure("请求 " + error.endpoint + " 失败：" + error.cause, tree);
  } catch (const zelmorasdkcore::ConfigurationError& error) {
    print_failure(std::string("配置无法使用：") + error.what(), tree);
  } catch (const std::bad_alloc&) {
    print_failure("内存不足", tree);
  } catch (const std::exception& error) {
    // dorv::Failure, json::TypeError and the like carry a ready message.
    print_failure(error.what(), tree);
  } catch (...) {
    print_failure("未知故障", tree);
  }
  return kFailureStatus;
}
