// The built dorv-sim as a script starts it: in the background, waiting for
// its banner, taking the environment from the export lines it prints, and
// stopping it with SIGTERM.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dorv/version.h"
#include "e2e/dorv_run.h"
#include "json/parse.h"
#include "sim/simulator.h"

namespace dorv_sim {
namespace {

namespace fs = std::filesystem;

// Starts the simulator with the script's arguments, waits at most 20 s for
// the banner, gives up at once when the simulator has ended, runs dorv when
// DORV names it, and prints the exit statuses of dorv and of the simulator.
// Both take the key pair from the environment.
constexpr const char* kSimulatorScript = R"sh(
"$SIM" "$@" >"$DIR/sim.out" 2>"$DIR/sim.err" &
pid=$!
tries=0
until grep -q '^Stop it with' "$DIR/sim.out"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 400 ] || ! kill -0 "$pid" 2>/dev/null; then kill "$pid"; exit 90; fi
  sleep 0.05
done
if [ -n "${DORV:-}" ]; then
  eval "$(grep '^export ZELMORA_' "$DIR/sim.out")"
  "$DORV" wyl update-image svc-1 reg.example/app:v2 >"$DIR/dorv.out" 2>&1
  echo "dorv $?"
fi
kill -TERM "$pid"
wait "$pid"
echo "sim $?"
)sh";

// A key pair different from the built-in one. The access key must show up in the export lines,
// while the secret is searched for in the output and must not be there.
const std::string kAk = "AKUSERSOWN01";
const std::string kSecret = "a-secret-of-the-users-own-0123456789";

// Returns an empty text for a file that cannot be opened. The failure messages rely on this, as
// dorv.out does not exist when the script has not run dorv.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Finds a line by its start and returns the rest of it, or "" when there is none. In "a\nb: c\n"
// with the prefix "b: ", the match starts at 1, the value at 1 + 1 + 3 = 5, and the result is "c".
// The newline in the search keeps the prefix from matching inside a line, which also means the
// first line of the text is not found.
std::string line_after(const std::string& text, const std::string& prefix) {
  const size_t start = text.find("\n" + prefix);
  if (start == std::string::npos) return "";
  const size_t value = start + 1 + prefix.size();
  // Without a closing newline the length becomes very large, and substr cuts it at the end of the
  // text.
  return text.substr(value, text.find('\n', value) - value);
}

class SimBinaryTest : public testing::Test {
 protected:
  SimBinaryTest() {
    // A quote and a space in every path: the export lines must survive them.
    dir_ =
        fs::temp_directory_path() / ("dorv-sim-test-" + std::to_string(::getpid())) / "it's here";
    // Makes both levels, the one named after the process and the one with the quote in its name.
    fs::create_directories(dir_);
  }
  // Removes the parent, because dir_ is the inner of the two directories and the outer one would
  // remain.
  ~SimBinaryTest() override { fs::remove_all(dir_.parent_path()); }

  // Returns what the script prints: "dorv N" if it ran dorv, then "sim N". DORV has to be in the
  // caller's environment for dorv to run. The simulator's own output goes to sim.out and sim.err
  // in dir_, and exit status 90 means that the banner did not come.
  e2e::Outcome run_script(const std::vector<std::string>& sim_args,
                          std::vector<std::string> environment) {
    // The last "sh" becomes $0 of the script, so the simulator's arguments start at $1 and reach
    // it whole through "$@", even with spaces in them.
    std::vector<std::string> argv = {"/bin/sh", "-c", kSimulatorScript, "sh"};
    argv.insert(argv.end(), sim_args.begin(), sim_args.end());
    // PATH lets the script find grep and sleep. TMPDIR puts the simulator's temporary files into
    // dir_, where the tests can see whether they are gone.
    environment.insert(environment.end(), {"PATH=/usr/bin:/bin", "SIM=" DORV_SIM_BINARY,
                                           "DIR=" + dir_.string(), "TMPDIR=" + dir_.string()});
    return e2e::run_program(argv, environment);
  }

  // svc-1, the service the script updates.
  void write_seed_of_svc_1() const {
    // The image is v1 and has no digest, so an update to v2 shows in both members.
    std::ofstream(dir_ / "seed.json")
        << R"({"svc-1":{"Status":"Running","PrimeContainer":{"ImageUrl":"reg.example/app:v1"},)"
           R"("Service":{},"ReplicaCount":1,"CapUnitAffinity":{}}})";
  }

  fs::path dir_;
};

TEST_F(SimBinaryTest, ServesUntilSigtermThenWritesItsServicesAndCleansUp) {
  write_seed_of_svc_1();
  // With 0 processing queries the first query already gives the digest, so the log below holds one
  // GetTovMyBaseline line.
  const e2e::Outcome outcome =
      run_script({"--seed", (dir_ / "seed.json").string(), "--processing-queries", "0",
                  "--dump-services", (dir_ / "dump.json").string()},
                 {"DORV=" DORV_BINARY, "ZELMORA_ACCESS_KEY_ID=" + kAk,
                  "ZELMORA_SECRET_ACCESS_KEY=" + kSecret});
  const std::string banner = read(dir_ / "sim.out");
  const std::string log = read(dir_ / "sim.err");
  // Checked first and with ASSERT: the dump and the removed certificate mean something only after
  // both programs have ended well.
  ASSERT_EQ(outcome.out, "dorv 0\nsim 0\n")
      << outcome.err << banner << log << read(dir_ / "dorv.out");

  // Searching backwards from position 0 can match at the very start alone, so this tests how the
  // banner begins. The port is left out because it differs between runs.
  EXPECT_EQ(banner.rfind("dorv-sim serves the DORV API at https://127.0.0.1:", 0), 0u) << banner;
  EXPECT_NE(banner.find("\nServices: svc-1\n"), std::string::npos) << banner;
  // The place of the secret is taken by a line that begins with "#" and not with "export", so the
  // script's grep passes over it and dorv uses the secret already in its environment.
  EXPECT_NE(banner.find("\nexport ZELMORA_ACCESS_KEY_ID=" + kAk +
                        "\n# ZELMORA_SECRET_ACCESS_KEY: the secret key given with --sk or "
                        "ZELMORA_SECRET_ACCESS_KEY, not shown\nStop it with"),
            std::string::npos)
      << banner;
  // Both streams are searched at once, as the secret must appear neither in the banner nor in the
  // log.
  EXPECT_EQ((banner + log).find(kSecret), std::string::npos) << "the user's secret key shown";
  // The full text is compared, so a warning or a repeated request would fail it too.
  EXPECT_EQ(log,
            "dorv-sim: POST GetWylService 200\n"
            "dorv-sim: POST AddTovMyBaseline 200\n"
            "dorv-sim: GET GetTovMyBaseline 200\n"
            "dorv-sim: POST UpdateWylServiceConfig 200\n"
            "dorv-sim: stopped\n");

  // The file is complete by now: the script has waited for the simulator to end, and the services
  // are written as it stops.
  const json::Value dump = json::parse(read(dir_ / "dump.json"));
  const json::Object& container =
      dump.as_object().find("svc-1")->as_object().find("PrimeContainer")->as_object();
  EXPECT_EQ(*container.find("ImageUrl"), json::Value("reg.example/app:v2"));
  EXPECT_EQ(*container.find("ImageDigest"),
            json::Value("9b3b145ca2e606dfede8133c3e678c06f297bed0271f500322abd81f2358ea4e"));

  const std::string ca_path = line_after(banner, "CA certificate to trust: ");
  ASSERT_NE(ca_path, "");
  // The certificate lies in a directory of its own directly below TMPDIR, which is dir_ here. That
  // the comparison holds also shows that the quote and the space in the path are printed
  // unchanged.
  EXPECT_EQ(fs::path(ca_path).parent_path().parent_path(), dir_);
  // The whole directory of the certificate must be gone after SIGTERM, not just the file in it.
  EXPECT_FALSE(fs::exists(fs::path(ca_path).parent_path())) << "certificate left behind";
}

// With its built-in key pair, the lines it offers to paste are all dorv needs.
TEST_F(SimBinaryTest, ItsExportLinesAloneLetDorvRun) {
  write_seed_of_svc_1();
  const e2e::Outcome outcome =
      run_script({"--seed", (dir_ / "seed.json").string(), "--processing-queries", "0"},
                 {"DORV=" DORV_BINARY});
  const std::string banner = read(dir_ / "sim.out");
  EXPECT_EQ(outcome.out, "dorv 0\nsim 0\n") << banner << read(dir_ / "dorv.out");
  // The built-in secret is printed in full, unlike one that the user brings.
  EXPECT_NE(banner.find("\nexport ZELMORA_SECRET_ACCESS_KEY=" + std::string(kDefaultSk) + "\n"),
            std::string::npos)
      << banner;
}

TEST_F(SimBinaryTest, ShowsTheControlCharactersOfASeedsIdsEscaped) {
  std::ofstream(dir_ / "seed.json")
      << R"({"svc-1\nServices: forged\u001b[2J":{"Status":"Running"}})";
  const e2e::Outcome outcome = run_script({"--seed", (dir_ / "seed.json").string()}, {});
  const std::string banner = read(dir_ / "sim.out");
  // Without DORV in the environment the script runs no dorv, so the simulator's status is the one
  // line printed.
  EXPECT_EQ(outcome.out, "sim 0\n") << outcome.err << read(dir_ / "sim.err");
  EXPECT_NE(banner.find("\nServices: svc-1\\u000aServices: forged\\u001b[2J\n"), std::string::npos)
      << banner;
}

TEST_F(SimBinaryTest, PrintsItsVersion) {
  // Started directly and not through the script, which would wait for a banner, while this call
  // ends by itself.
  const e2e::Outcome outcome = e2e::run_program({DORV_SIM_BINARY, "--version"}, {});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "dorv-sim " DORV_VERSION "\n");
  EXPECT_EQ(outcome.err, "");
}

TEST_F(SimBinaryTest, SaysWhyTheServicesCannotBeWrittenAtExit) {
  // /dev/full opens for writing, so the check at start passes; the write fails.
  const e2e::Outcome outcome = run_script({"--dump-services", "/dev/full"}, {});
  // The simulator serves and stops on SIGTERM as usual, but ends with 1 because its services could
  // not be saved.
  EXPECT_EQ(outcome.out, "sim 1\n") << outcome.err;
  // This is all of its error output: the line "dorv-sim: stopped" of a good end is absent.
  EXPECT_EQ(read(dir_ / "sim.err"),
            "dorv-sim: error: cannot write /dev/full: No space left on device\n");
}

TEST_F(SimBinaryTest, RefusesToStartWithAnUnusableOption) {
  std::ofstream(dir_ / "bad.json") << "{";
  // Valid JSON whose key holds an escape character and whose value is no object; the expected
  // message shows the key with the escape written out.
  std::ofstream(dir_ / "not-object.json") << R"({"svc\u001b[2J": 1})";
  // Kept alive through the loop so that its port stays taken.
  Simulator running({}, {});
  // The part after the last colon, so an endpoint ending in ":4711" gives "4711".
  const std::string taken_port = running.endpoint().substr(running.endpoint().rfind(':') + 1);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error_part;
    // The default lets most cases leave the environment out.
    std::vector<std::string> environment = {};
  };
  // Status 2 marks an option that is refused by its value, and status 1 a start that fails in its
  // work, such as a port in use. The case with both --dump-services and a taken port passes the
  // write check and fails later, so the file made for the check has to be removed again.
  // ZELMORA_REGION is held to the same rule as --region and reported under that name.
  for (const Case& c : std::vector<Case>{
           {{"--port", "65536"}, 2, "--port"},
           {{"--processing-queries", "-1"}, 2, "--processing-queries"},
           {{"--seed", (dir_ / "absent.json").string()}, 2, "absent.json"},
           {{"--seed", (dir_ / "bad.json").string()}, 1, "seed file"},
           {{"--seed", (dir_ / "not-object.json").string()},
            1,
            "the configuration of 'svc\\u001b[2J' is not an object\n"},
           {{"--port", taken_port},
            1,
            "dorv-sim: error: cannot listen on 127.0.0.1:" + taken_port +
                ": Address already in use\n"},
           // Checked before it listens; a file made for the check is removed.
           {{"--dump-services", (dir_ / "absent" / "dump.json").string()},
            1,
            "dorv-sim: error: cannot write " + (dir_ / "absent" / "dump.json").string() +
                ": No such file or directory\n"},
           {{"--dump-services", dir_.string()},
            1,
            "cannot write " + dir_.string() + ": Is a directory\n"},
           {{"--dump-services", (dir_ / "dump.json").string(), "--port", taken_port},
            1,
            "cannot listen on"},
           {{"--fail-update", "200"}, 2, "--fail-update: the status must be"},
           {{"--fail-update", "500:"}, 2, "--fail-update: the error code must be"},
           {{"--throttle", "GetTovMyBaseline:503"}, 2, "ACTION:STATUS:COUNT"},
           {{"--throttle", "GetTovMyBaselines:503:1"}, 2, "GetTovMyBaselines"},
           {{"--throttle", "GetTovMyBaseline:500:1"}, 2, "429 or 503"},
           {{"--throttle", "GetTovMyBaseline:503:0"}, 2, "the count must be"},
           {{"--throttle", "GetWylService:503:1", "--throttle", "GetWylService:429:1"},
            2,
            "GetWylService is given twice"},
           {{"--region", "cn_beijing"}, 2, "--region: one DNS label"},
           {{"--port", "0"}, 2, "--region: one DNS label", {"ZELMORA_REGION=cn beijing"}},
           {{"--port", "0"},
            1,
            "dorv-sim: error: DORV_SERVICE 'a.b' is not one DNS label",
            {"DORV_SERVICE=a.b"}}}) {
    std::vector<std::string> argv = {DORV_SIM_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> environment = c.environment;
    // Points temporary files at dir_, where the count after the loop would find a certificate left
    // behind.
    environment.push_back("TMPDIR=" + dir_.string());
    const e2e::Outcome outcome = e2e::run_program(argv, environment);
    EXPECT_EQ(outcome.status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_NE(outcome.err.find(c.error_part), std::string::npos) << outcome.err;
    // A failure with status 1 writes one line, and one with status 2 writes two.
    EXPECT_EQ(outcome.err_lines().size(), c.status == 1 ? 1u : 2u) << outcome.err;
    EXPECT_EQ(outcome.out, "") << c.args[0];
  }
  // No certificate is left behind by a start that failed: only the two seeds are there.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace dorv_sim
