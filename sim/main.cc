// dorv-sim: serves the DORV API on 127.0.0.1 from memory until SIGINT or
// SIGTERM, so that the tool and deployment scripts can be tried without an
// account.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dorv/version.h"
#include "json/write.h"
#include "sim/seed.h"
#include "sim/simulator.h"
#include "text/escape.h"
#include "zelmorasdkcore/dns_label.h"

namespace {

// A command line that CLI11 refuses ends with kUsageStatus; failures while preparing, serving or
// dumping end with kFailureStatus, so a script can tell the two apart.
constexpr int kFailureStatus = 1;
constexpr int kUsageStatus = 2;
// Worded to follow "is not " in serve's error and also to stand alone as the message of the
// --region validator.
constexpr char kDnsLabelRule[] =
    "one DNS label (1 to 63 ASCII letters, digits or '-', not starting or ending with '-')";

// A value as a POSIX shell reads it back unchanged.
std::string shell_quoted(const std::string& value) {
  // An empty value is not plain: left bare, it would vanish from a command line instead of being
  // an empty argument. Any character outside this list, a space or a '$' for instance, brings the
  // quotes.
  const bool plain = !value.empty() && value.find_first_not_of(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789_-./:@%+=,") == std::string::npos;
  if (plain) return value;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void print_banner(const dorv_sim::Simulator& simulator, const dorv_sim::SimulatorOptions& options,
                  const json::Object& services) {
  // A seed's ids are outside text: a line break in one cannot forge a banner line.
  std::string ids;
  for (const json::Member& service : services) {
    ids += (ids.empty() ? "" : ", ") + text::escape_control(service.name);
  }
  std::cout << "dorv-sim serves the DORV API at " << simulator.endpoint() << "\n"
            << "Services: " << (ids.empty() ? "none" : ids) << "\n";
  if (!simulator.ca_bundle_path().empty()) {
    std::cout << "CA certificate to trust: " << simulator.ca_bundle_path() << "\n";
  }
  // The key pair as variables, so that it stays off dorv's command line. A
  // secret key the user chose is not shown again; the built-in one is no secret.
  std::cout << "For dorv, paste into your shell:\n"
            << "export ZELMORA_ENDPOINT=" << shell_quoted(simulator.endpoint()) << "\n";
  if (!simulator.ca_bundle_path().empty()) {
    std::cout << "export ZELMORA_CA_BUNDLE=" << shell_quoted(simulator.ca_bundle_path()) << "\n";
  }
  std::cout << "export ZELMORA_ACCESS_KEY_ID=" << shell_quoted(options.ak) << "\n"
            << (options.sk == dorv_sim::kDefaultSk
                    ? "export ZELMORA_SECRET_ACCESS_KEY=" + shell_quoted(options.sk)
                    : std::string("# ZELMORA_SECRET_ACCESS_KEY: the secret key given with --sk or "
                                  "ZELMORA_SECRET_ACCESS_KEY, not shown"))
            << "\n";
  std::cout << "Stop it with Ctrl-C." << std::endl;
}

// The value of an option read by `parse`; a value it refuses is a usage error.
template <typename Parse>
auto parsed(const std::string& option, Parse parse, const std::string& text) {
  // ValidationError is a CLI::ParseError, so main's inner handler reports it under the option's
  // name and returns kUsageStatus. Exceptions other than invalid_argument pass through unchanged.
  try {
    return parse(text);
  } catch (const std::invalid_argument& error) {
    throw CLI::ValidationError(option, error.what());
  }
}

// Reads errno at the moment of the call, so it belongs right after the call that failed.
std::string cause() { return std::strerror(errno); }

// Whether FILE can be written, checked without changing it: a file made for the
// check is removed again.
void check_writable(const std::string& path) {
  // With O_EXCL the open succeeds only if this call created the file, which is what makes `made` a
  // sound reason to unlink it below.
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const bool made = descriptor >= 0;
  // An existing file is opened without O_TRUNC, so an earlier dump keeps its contents. Errno then
  // tells of this second open, or of the first if that failed for another reason than EEXIST.
  if (!made && errno == EEXIST) descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) throw std::runtime_error("cannot write " + path + ": " + cause());
  ::close(descriptor);
  if (made) ::unlink(path.c_str());
}

void write_services(const std::string& path, const json::Object& services) {
  // The text is complete before fopen, whose "wb" empties the file: an exception while serialising
  // leaves the earlier contents alone.
  const std::string text = json::write_indented(services) + "\n";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + cause());
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose may overwrite errno, so the cause of a short write is kept here and put back before the
  // message is made.
  const int write_error = errno;
  // fclose comes first in the condition so that the file is closed even after a short write. It
  // also flushes the buffer, so a full disk may show only in its result.
  if (std::fclose(file) != 0 || !written) {
    if (!written) errno = write_error;
    throw std::runtime_error("cannot write " + path + ": " + cause());
  }
}

// What the command line sets.
struct CommandLine {
  dorv_sim::SimulatorOptions options;
  bool http = false;
  std::string seed_path;
  std::string dump_path;
};

// dorv-sim's options, each written into line as it is parsed.
void add_options(CLI::App& app, CommandLine& line) {
  // CLI11 keeps references to line's fields and the callbacks capture line itself, so line must
  // stay alive until app.parse has returned.
  app.add_flag("--http", line.http, "Serve plain HTTP instead of HTTPS");
  app.add_option("--port", line.options.port, "Port on 127.0.0.1; 0 picks a free one")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  // The variables dorv reads too, so that one pair in the environment serves both.
  app.add_option("--ak", line.options.ak, "The access key it accepts")
      ->capture_default_str()
      ->envname("ZELMORA_ACCESS_KEY_ID");
  app.add_option("--sk", line.options.sk, "The secret key it accepts")
      ->capture_default_str()
      ->envname("ZELMORA_SECRET_ACCESS_KEY");
  // As dorv reads them, so that one environment serves both.
  app.add_option("--region", line.options.region,
                 "The region it serves, as every request's credential scope must name it")
      ->capture_default_str()
      ->envname("ZELMORA_REGION")
      ->check(CLI::Validator(
          [](const std::string& region) {
            // A CLI11 validator answers with an empty string to accept and with the error text to
            // refuse.
            return zelmorasdkcore::is_dns_label(region) ? std::string() : kDnsLabelRule;
          },
          "REGION"));
  app.add_option("--seed", line.seed_path,
                 "JSON file: an object mapping each ServiceId to its configuration "
                 "(default: one demo service, " +
                     std::string(dorv_sim::kDemoServiceId) + ")")
      ->check(CLI::ExistingFile);
  app.add_option("--processing-queries", line.options.state.processing_queries,
                 "How many baseline queries of an image read status=processing")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000000));
  app.add_option("--fail-image", line.options.state.fail_image,
                 "Images whose URL contains this text read status=failed");
  app.add_option("--conflict-image", line.options.state.conflict_image,
                 "Images whose URL contains this text are answered 409 at every registration, "
                 "and their deletion succeeds: the road on which the baseline is skipped");
  app.add_option_function<std::string>(
         "--fail-update",
         [&line](const std::string& text) {
           line.options.fail_update = parsed("--fail-update", dorv_sim::parse_injected_error, text);
         },
         "Answer every configuration update with this HTTP status (400 to 599) and error code, "
         "e.g. 500 or 400:InvalidParameter")
      ->type_name("STATUS[:CODE]");
  app.add_option_function<std::vector<std::string>>(
         "--throttle",
         [&line](const std::vector<std::string>& texts) {
           for (const std::string& text : texts) {
             // Each text is compared with the throttles already stored, so of two texts naming one
             // action the first is stored and the second ends the parse as a usage error.
             dorv_sim::Throttle throttle = parsed("--throttle", dorv_sim::parse_throttle, text);
             for (const dorv_sim::Throttle& earlier : line.options.throttles) {
               if (earlier.action == throttle.action) {
                 throw CLI::ValidationError("--throttle", throttle.action + " is given twice");
               }
             }
             line.options.throttles.push_back(std::move(throttle));
           }
         },
         "Answer the first COUNT requests of ACTION with STATUS (429 or 503), "
         "e.g. GetTovMyBaseline:503:2; once per action")
      ->type_name("ACTION:STATUS:COUNT");
  app.add_option("--dump-services", line.dump_path,
                 "At exit, write the services' configurations to this file, as --seed reads them; "
                 "checked at start");
}

// Serves until SIGINT or SIGTERM; returns the exit status.
int serve(const dorv_sim::SimulatorOptions& options, const std::string& seed_path,
          const std::string& dump_path) {
  // Blocked before any thread starts, so that only sigwait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so blocking here covers those
  // started later. A signal that arrives during start-up stays pending, and sigwait takes it at
  // once.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the client has closed then fails with EPIPE instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  // Declared outside the try block so that the handler can still stop the simulator and read its
  // services.
  std::optional<dorv_sim::Simulator> simulator;
  bool dump_tried = false;
  try {
    // The service name comes from the environment through main, not through a CLI11 option, so no
    // validator has seen it yet.
    if (!zelmorasdkcore::is_dns_label(options.service)) {
      throw std::runtime_error("DORV_SERVICE '" + options.service + "' is not " + kDnsLabelRule);
    }
    // Tried before anything is served, so that a bad path shows now and not at exit, when the
    // services' state would be lost with it.
    if (!dump_path.empty()) check_writable(dump_path);
    const json::Object services =
        seed_path.empty() ? dorv_sim::demo_services() : dorv_sim::read_seed_file(seed_path);
    simulator.emplace(options, services, [](const std::string& line) {
      std::cerr << "dorv-sim: " << line << std::endl;
    });
    print_banner(*simulator, options, services);

    int signal_number = 0;
    // Either signal leads to the same orderly end, so the number it stores is not looked at.
    sigwait(&stop_signals, &signal_number);
    simulator->stop();
    // Set before the write, not after it: if write_services throws, the handler must not try the
    // same dump again. If stop throws, it is still false and the handler does try.
    dump_tried = true;
    if (!dump_path.empty()) write_services(dump_path, simulator->services());
    std::cerr << "dorv-sim: stopped" << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "dorv-sim: error: " << error.what() << std::endl;
    // What the clients were told is kept, whatever ended the simulator.
    if (simulator && !dump_tried && !dump_path.empty()) {
      // Reached only if the simulator was built. A refused service name, an unwritable path or a
      // bad seed leaves the optional empty, and an existing dump file is then not overwritten. A
      // second failure here gets its own line after the first one.
      try {
        simulator->stop();
        write_services(dump_path, simulator->services());
      } catch (const std::exception& dump_error) {
        std::cerr << "dorv-sim: error: " << dump_error.what() << std::endl;
      }
    }
    return kFailureStatus;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Also what building the options throws ends with one line, not a crash.
  try {
    CLI::App app{
        "A local stand-in for the DORV service: its API over HTTPS on 127.0.0.1, "
        "requests signed with one key pair, services and baselines in memory.",
        "dorv-sim"};
    app.set_version_flag("--version", std::string("dorv-sim ") + DORV_VERSION);
    CommandLine line;
    add_options(app, line);
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
      // app.exit prints the help, the version or the error. It returns 0 for the first two, and
      // CLI11's various error codes are all folded into kUsageStatus.
      return app.exit(error) == 0 ? 0 : kUsageStatus;
    }
    // Derived only after parsing, since --http states the opposite of what the simulator's options
    // hold.
    line.options.tls = !line.http;
    // An empty DORV_SERVICE counts as unset and keeps the default name; any other value is checked
    // in serve.
    if (const char* service = std::getenv("DORV_SERVICE"); service != nullptr && *service != '\0') {
      line.options.service = service;
    }

    return serve(line.options, line.seed_path, line.dump_path);
  } catch (const std::exception& error) {
    std::cerr << "dorv-sim: error: " << error.what() << std::endl;
    return kFailureStatus;
  }
}
