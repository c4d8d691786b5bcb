// dorv-sim: serves the DORV API on 127.0.0.1 from memory until SIGINT or
// SIGTERM, so that the tool and deployment scripts can be tried without an
// account.
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include "json/write.h"
#include "sim/seed.h"
#include "sim/simulator.h"

namespace {

constexpr int kFailureStatus = 1;
constexpr int kUsageStatus = 2;

// A value as a POSIX shell reads it back unchanged.
std::string shell_quoted(const std::string& value) {
  const bool plain = !value.empty() && value.find_first_not_of(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789_-./:@%+=,") == std::string::npos;
  if (plain) return value;
  std::string quoted = "'";
  for (char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void print_banner(const dorv_sim::Simulator& simulator, const dorv_sim::SimulatorOptions& options,
                  const json::Object& services) {
  std::string ids;
  for (const json::Member& service : services) ids += (ids.empty() ? "" : ", ") + service.name;
  std::cout << "dorv-sim serves the DORV API at " << simulator.endpoint() << "\n"
            << "Services: " << (ids.empty() ? "none" : ids) << "\n";
  if (!simulator.ca_bundle_path().empty()) {
    std::cout << "CA certificate to trust: " << simulator.ca_bundle_path() << "\n";
  }
  // A secret key the user chose is not shown again; the built-in one is no secret.
  std::cout << "Key pair it accepts: --ak " << shell_quoted(options.ak) << " --sk "
            << (options.sk == dorv_sim::kDefaultSk
                    ? std::string(dorv_sim::kDefaultSk)
                    : std::string("<the secret key given with --sk or ZELMORA_SECRET_ACCESS_KEY>"))
            << "\n"
            << "For dorv, paste into your shell:\n"
            << "export ZELMORA_ENDPOINT=" << shell_quoted(simulator.endpoint()) << "\n";
  if (!simulator.ca_bundle_path().empty()) {
    std::cout << "export ZELMORA_CA_BUNDLE=" << shell_quoted(simulator.ca_bundle_path()) << "\n";
  }
  std::cout << "Stop it with Ctrl-C." << std::endl;
}

bool write_services(const std::string& path, const json::Object& services) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << json::write_indented(services) << "\n";
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "A local stand-in for the DORV service: its API over HTTPS on 127.0.0.1, "
      "requests signed with one key pair, services and baselines in memory.",
      "dorv-sim"};
  dorv_sim::SimulatorOptions options;
  bool http = false;
  std::string seed_path;
  std::string dump_path;
  app.add_flag("--http", http, "Serve plain HTTP instead of HTTPS");
  app.add_option("--port", options.port, "Port on 127.0.0.1; 0 picks a free one")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  // The variables dorv reads too, so that one pair in the environment serves both.
  app.add_option("--ak", options.ak, "The access key it accepts")
      ->capture_default_str()
      ->envname("ZELMORA_ACCESS_KEY_ID");
  app.add_option("--sk", options.sk, "The secret key it accepts")
      ->capture_default_str()
      ->envname("ZELMORA_SECRET_ACCESS_KEY");
  app.add_option("--seed", seed_path,
                 "JSON file: an object mapping each ServiceId to its configuration "
                 "(default: one demo service, " +
                     std::string(dorv_sim::kDemoServiceId) + ")")
      ->check(CLI::ExistingFile);
  app.add_option("--processing-queries", options.state.processing_queries,
                 "How many baseline queries of an image read status=processing")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000000));
  app.add_option("--fail-image", options.state.fail_image,
                 "Images whose URL contains this text read status=failed");
  app.add_option("--dump-services", dump_path,
                 "At exit, write the services' configurations to this file, as --seed reads them");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : kUsageStatus;
  }
  options.tls = !http;

  // Blocked before any thread starts, so that only sigwait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    const json::Object services =
        seed_path.empty() ? dorv_sim::demo_services() : dorv_sim::read_seed_file(seed_path);
    dorv_sim::Simulator simulator(options, services, [](const std::string& line) {
      std::cerr << "dorv-sim: " << line << std::endl;
    });
    print_banner(simulator, options, services);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    simulator.stop();
    if (!dump_path.empty() && !write_services(dump_path, simulator.services())) {
      std::cerr << "dorv-sim: error: cannot write " << dump_path << std::endl;
      return kFailureStatus;
    }
    std::cerr << "dorv-sim: stopped" << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "dorv-sim: error: " << error.what() << std::endl;
    return kFailureStatus;
  }
}
