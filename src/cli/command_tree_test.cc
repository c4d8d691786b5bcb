/*
 * Feeds command lines to CommandTree and checks the inputs it returns, the status and text of its
 * refusals, and which strings it registers as secrets. Most tests go through parse_capturing(),
 * which runs parse(), hands a CLI::ParseError to report() of the same tree and returns what both
 * streams received. The environment is decoded during that call, so the scoped variables must be
 * set before it and stay alive until it ends. Each command line gets a tree of its own, because a
 * tree keeps its secrets and the profile it read. Two tests call parse() directly, one to pass a
 * writable process argument vector, the other to pass an environment that differs from the
 * process's own.
 */
#include "cli/command_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dorv/version.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dorv {
namespace {

// What a command line that parses comes to; the defaults are those of
// kCommand with no --region or --verbose.
struct Parsed {
  // The two keys have no usable default: an empty key is refused, so a case that expects success
  // has to name both.
  std::string ak;
  std::string sk;
  // Written out instead of taken from kDefaultRegion, so that a change of that constant shows up
  // as a failure in the cases that give no region.
  std::string region = "cn-beijing";
  bool verbose = false;
  std::string service_id = "svc-1";
  std::string image_url = "reg/app:v2";
};

// The key pair and region variables as a test gives them (nullopt: unset),
// and as they were before once the test ends; no credentials file is read.
struct KeyEnvironment {
  // An empty string is not the same as nullopt here: it sets the variable to nothing. The cases
  // with "" show that the tree treats such a variable as if it were unset.
  std::optional<std::string> ak = std::nullopt;
  std::optional<std::string> sk = std::nullopt;
  std::optional<std::string> region = std::nullopt;
};

// Must be alive while the command line is parsed. Tests that want a credentials file build this
// first and then set HOME or the profile variables through a second ScopedEnv; being declared
// later, that one is destroyed first, so the settings are undone in reverse order.
class ScopedKeyEnvironment {
 public:
  explicit ScopedKeyEnvironment(const KeyEnvironment& given) {
    environment_.set(kAccessKeyVariable, given.ak);
    environment_.set(kSecretKeyVariable, given.sk);
    environment_.set(kRegionVariable, given.region);
    // HOME and the two variables after it are the ways to a credentials file. Were one left set, a
    // profile on the machine running the tests could supply a missing key and turn an expected
    // refusal into a success.
    environment_.set("HOME", std::nullopt);
    environment_.set(kProfileVariable, std::nullopt);
    environment_.set(kCredentialsFileVariable, std::nullopt);
  }

 private:
  test_support::ScopedEnv environment_;
};

// One command line with its outcome. A case without an environment runs with both keys and the
// region unset, so whatever it expects comes from its arguments or the defaults.
struct Case {
  std::string name;
  // Pointers to string literals, which live as long as the program, so GoogleTest can copy and
  // keep the cases without the text going away.
  std::vector<const char*> args;  // after the program name
  std::optional<Parsed> parsed;   // nullopt: a usage error
  KeyEnvironment environment = {};
};

// Parses the arguments after the program name; returns what was printed, and
// sets status to that of a usage error or help, or nullopt and inputs when
// parsing succeeded. Usage errors are written as the run's console writes
// them, hiding the secrets the tree was made with.
std::string parse_capturing(const std::vector<const char*>& args, CommandTree& tree,
                            std::optional<ExitStatus>& status, const Console& console = Console(),
                            std::optional<RunInputs>* inputs = nullptr) {
  // CLI11 takes the first element for the program's name and parses from the second on. The vector
  // has no closing null pointer; the count passed to parse() is what bounds it.
  std::vector<const char*> argv = {"dorv"};
  argv.insert(argv.end(), args.begin(), args.end());
  // GoogleTest allows one open capture per stream, and each stays open until its GetCaptured call
  // below, so calls of this function must not nest.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Cleared first, because a caller may reuse the variable: a status left from an earlier command
  // line would otherwise look like a refusal of this one.
  status = std::nullopt;
  try {
    // The environment is decoded here, at the time of the call, which is why a test sets its
    // variables beforehand.
    RunInputs parsed =
        tree.parse(static_cast<int>(argv.size()), argv.data(), decode_environment(text::Charset()));
    // Reached when parse() did not throw. After a refusal the caller's optional is left as it was,
    // so it must come in empty if has_value() is to tell success.
    if (inputs != nullptr) *inputs = std::move(parsed);
  } catch (const CLI::ParseError& error) {
    // The same tree has to report the error, since it holds the secrets that parse() collected and
    // that must be hidden in the quoted arguments.
    status = tree.report(error, console);
  }
  // Standard output comes first, then standard error, whatever the order of printing. Help and
  // usage errors go to different streams, and joining them lets a test compare one string; it also
  // means that such a comparison does not tell which stream was used.
  std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

class CommandTreeTest : public testing::TestWithParam<Case> {};

// Runs one case with its own variables. A refusal is checked for its status and for having printed
// something; the exact wording is left to CommandTreeRefusalTest.
TEST_P(CommandTreeTest, ParsesOrRefuses) {
  const Case& c = GetParam();
  const ScopedKeyEnvironment environment(c.environment);
  CommandTree tree;
  std::optional<ExitStatus> status;
  std::optional<RunInputs> inputs;
  const std::string printed = parse_capturing(c.args, tree, status, Console(), &inputs);
  if (!c.parsed) {
    // status is an optional, and an empty one equals no value, so a command line that parses
    // against expectation fails here too.
    EXPECT_EQ(status, ExitStatus::usage);
    EXPECT_NE(printed, "");
    return;
  }
  ASSERT_EQ(status, std::nullopt) << printed;
  // Fatal, unlike the checks below, because the next line dereferences inputs.
  ASSERT_TRUE(inputs.has_value());
  const GlobalConfig& config = inputs->global_config;
  EXPECT_EQ(config.zelmora_config.ak, c.parsed->ak);
  EXPECT_EQ(config.zelmora_config.sk, c.parsed->sk);
  EXPECT_EQ(config.zelmora_config.region, c.parsed->region);
  EXPECT_EQ(config.verbose, c.parsed->verbose);
  EXPECT_EQ(inputs->command, Command::update_image);
  EXPECT_EQ(inputs->service_id, c.parsed->service_id);
  EXPECT_EQ(inputs->image_url, c.parsed->image_url);
}

// The valid command that most lines are built around. Global options have to stand before it and
// the options of update-image after its second word, or at the end, so a line is usually
// with(globals, kCommand), or with(with(globals, kCommand), options).
const std::vector<const char*> kCommand = {"wyl", "update-image", "svc-1", "reg/app:v2"};

// Joins two lists. Both are taken by value, so front is a copy that can grow while kCommand stays
// as it is. For example, with({"--ak", "A"}, kCommand) gives the six words --ak A wyl update-image
// svc-1 reg/app:v2.
std::vector<const char*> with(std::vector<const char*> front, std::vector<const char*> back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// Each value is settled by itself, not the key pair as a whole: in SkFromEnvironmentAkGiven the id
// A comes from the option and the secret key ES from the variable. Empty text counts differently
// by source. An empty variable is skipped, so the region falls back to cn-beijing, while an empty
// option is an error: EmptyAkOptionVariableSet is refused although the variable holds EA. The name
// of a case becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTreeTest,
    testing::Values(
        Case{"DefaultRegionNotVerbose", with({"--ak", "A", "--sk", "S"}, kCommand),
             Parsed{.ak = "A", .sk = "S"}},
        Case{"RegionAndVerbose",
             with({"--ak", "A", "--sk", "S", "--region", "cn-shanghai", "--verbose"}, kCommand),
             Parsed{.ak = "A", .sk = "S", .region = "cn-shanghai", .verbose = true}},
        Case{"OptionsInAnyOrderBeforeTheGroup",
             with({"--verbose", "--sk", "S", "--region", "r", "--ak", "A"}, kCommand),
             Parsed{.ak = "A", .sk = "S", .region = "r", .verbose = true}},
        Case{"NoSk", with({"--ak", "A"}, kCommand), std::nullopt},
        Case{"NoAk", with({"--sk", "S"}, kCommand), std::nullopt},
        Case{"AkAfterGroup",
             {"--sk", "S", "wyl", "--ak", "A", "update-image", "svc-1", "reg/app:v2"},
             std::nullopt},
        Case{"AkAfterCommand",
             {"--sk", "S", "wyl", "update-image", "--ak", "A", "svc-1", "reg/app:v2"},
             std::nullopt},
        Case{"VerboseAfterCommand", with(with({"--ak", "A", "--sk", "S"}, kCommand), {"--verbose"}),
             std::nullopt},
        Case{"VerboseTakesNoValue", with({"--ak", "A", "--sk", "S", "--verbose=false"}, kCommand),
             std::nullopt},
        Case{"OnePositional",
             {"--ak", "A", "--sk", "S", "wyl", "update-image", "svc-1"},
             std::nullopt},
        Case{"ThreePositionals", with(with({"--ak", "A", "--sk", "S"}, kCommand), {"extra"}),
             std::nullopt},
        Case{"GroupWithoutCommand", {"--ak", "A", "--sk", "S", "wyl"}, std::nullopt},
        Case{"UnknownCommand",
             {"--ak", "A", "--sk", "S", "wyl", "delete-image", "x", "y:z"},
             std::nullopt},
        Case{"KeysFromEnvironment",
             kCommand,
             Parsed{.ak = "EA", .sk = "ES"},
             {.ak = "EA", .sk = "ES"}},
        Case{"OptionsWinOverEnvironment",
             with({"--ak", "A", "--sk", "S"}, kCommand),
             Parsed{.ak = "A", .sk = "S"},
             {.ak = "EA", .sk = "ES"}},
        Case{"SkFromEnvironmentAkGiven",
             with({"--ak", "A"}, kCommand),
             Parsed{.ak = "A", .sk = "ES"},
             {.sk = "ES"}},
        // The region: the option, then the variable, then the default.
        Case{"RegionFromEnvironment",
             with({"--ak", "A", "--sk", "S"}, kCommand),
             Parsed{.ak = "A", .sk = "S", .region = "cn-shanghai"},
             {.region = "cn-shanghai"}},
        Case{"RegionOptionWinsOverEnvironment",
             with({"--ak", "A", "--sk", "S", "--region", "r"}, kCommand),
             Parsed{.ak = "A", .sk = "S", .region = "r"},
             {.region = "cn-shanghai"}},
        Case{"EmptyRegionVariableCountsAsUnset",
             with({"--ak", "A", "--sk", "S"}, kCommand),
             Parsed{.ak = "A", .sk = "S"},
             {.region = ""}},
        Case{"EmptyVariablesCountAsUnset", kCommand, std::nullopt, {.ak = "", .sk = ""}},
        Case{"EmptyAkOptionVariableSet",
             with({"--ak", ""}, kCommand),
             std::nullopt,
             {.ak = "EA", .sk = "ES"}},
        Case{"EmptySkVariableAkGiven",
             with({"--ak", "A"}, kCommand),
             std::nullopt,
             {.ak = "EA", .sk = ""}}),
    [](const testing::TestParamInfo<Case>& tested) { return tested.param.name; });

// A command line that is refused with all key variables unset, and the exact message it gets.
struct Refusal {
  std::string name;
  std::vector<const char*> args;  // after the program name
  std::string printed;            // before the pointer to --help
};

class CommandTreeRefusalTest : public testing::TestWithParam<Refusal> {};

// Compares the whole output, so an extra line, such as a usage block, fails as well as a changed
// word. Neither the tree nor the default console is given a shared set of secrets, so a <redacted>
// in the expected text is the work of the tree's own report().
TEST_P(CommandTreeRefusalTest, SaysWhatWentWrongWithStatus2) {
  const ScopedKeyEnvironment environment({});
  CommandTree tree;
  std::optional<ExitStatus> status;
  const std::string printed = parse_capturing(GetParam().args, tree, status);
  EXPECT_EQ(status, ExitStatus::usage);
  // The pointer to --help closes every refusal in the same way, so the table leaves it out and it
  // is added here.
  EXPECT_EQ(printed, GetParam().printed + "\nRun with --help for more information.\n");
}

// Ends in a space, as the name of the group follows directly. It is a plain array, so the cases
// wrap it in std::string before adding the rest: two string literals cannot be joined with a plus
// sign.
const char kGlobalsBefore[] =
    "The global options --ak, --sk, --region, --profile and --verbose stand before ";

// The order of the checks matters as much as the words: a mistyped command or an unknown option is
// reported ahead of a missing key, since naming the key first would send the user after the wrong
// mistake. In a corrected line, global options already in front keep their place and the moved
// ones follow: --sk KEY wyl --ak A becomes --sk <redacted> --ak A wyl. The form is kept, so
// --sk=KEY becomes --sk=<redacted>, and a --sk given again with the same value appears once.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTreeRefusalTest,
    testing::Values(
        // A mistaken command is named before any missing key.
        Refusal{"MistypedCommand",
                {"wyl", "update-imag", "svc-1", "reg/app:v2"},
                "Unknown command: update-imag (did you mean update-image?)"},
        Refusal{"SwappedLetters",
                with({"--ak", "A", "--sk", "S", "wly"}, {"update-image", "svc-1", "a:1"}),
                "Unknown command: wly (did you mean wyl?)"},
        Refusal{"FarFromAnyCommand", {"bogus"}, "Unknown command: bogus (the command here is wyl)"},
        Refusal{"HelpAsCommand", {"help"}, "Unknown command: help (for help, run: dorv --help)"},
        Refusal{"HelpAsCommandOfTheGroup",
                {"--ak", "A", "--sk", "S", "wyl", "help"},
                "Unknown command: help (for help, run: dorv wyl --help)"},
        Refusal{"QuotedUnknownCommand",
                {"--ak", "A", "--sk", "S", "wyl", "new\nline"},
                "Unknown command: 'new\\u000aline' (the commands here are update-image, "
                "describe-service, describe-baseline)"},
        Refusal{
            "NoCommand", {"--ak", "A", "--sk", "S"}, "Missing command (the command here is wyl)"},
        Refusal{"NoCommandInTheGroup",
                {"--ak", "A", "--sk", "S", "wyl"},
                "Missing command after wyl (the commands here are update-image, describe-service, "
                "describe-baseline)"},
        Refusal{"MistypedOption", with({"--ak", "A", "--sk", "S", "--regon", "r"}, kCommand),
                "Unknown option: --regon (did you mean --region?)"},
        Refusal{"UnknownOption", with({"--ak", "A", "--sk", "S", "--colour"}, kCommand),
                "The following argument was not expected: --colour"},
        // Global options after the group move before it, the key masked.
        Refusal{"AkAfterGroup",
                {"--sk", "KEY", "wyl", "--ak", "A", "update-image", "svc-1", "reg/app:v2"},
                std::string(kGlobalsBefore) +
                    "wyl: dorv --sk <redacted> --ak A wyl update-image svc-1 reg/app:v2"},
        Refusal{
            "SkAndRegionAfterCommand",
            with(with({"--ak", "A"}, kCommand), {"--sk=KEY", "--region", "r"}),
            std::string(kGlobalsBefore) +
                "wyl: dorv --ak A --sk=<redacted> --region r wyl update-image svc-1 reg/app:v2"},
        Refusal{"RepeatedAfterCommandGivenOnce",
                with(with({"--ak", "A", "--sk", "KEY"}, kCommand), {"--sk", "KEY", "--verbose"}),
                std::string(kGlobalsBefore) +
                    "wyl: dorv --ak A --sk <redacted> --verbose wyl update-image svc-1 reg/app:v2"},
        Refusal{"SkWithoutItsValueAfterCommand", with(with({"--ak", "A"}, kCommand), {"--sk"}),
                std::string(kGlobalsBefore) +
                    "wyl: dorv --ak A --sk wyl update-image svc-1 reg/app:v2"},
        Refusal{"CorrectedLineQuotesWords",
                {"--sk", "KEY", "wyl", "update-image", "svc 1", "it's\n", "--ak", "A"},
                std::string(kGlobalsBefore) +
                    "wyl: dorv --sk <redacted> --ak A wyl update-image 'svc 1' 'it'\\''s\\u000a'"},
        // Options of the command before the group move after the command.
        Refusal{"OutputBeforeGroup",
                with({"--ak", "A", "--sk", "KEY", "--output", "json"}, kCommand),
                "The options of update-image stand after it: dorv --ak A --sk <redacted> wyl "
                "update-image --output json svc-1 reg/app:v2"},
        Refusal{"FlagsAndValuesBeforeEverything",
                with({"--dry-run", "--wait-timeout=15m", "--progress", "plain", "--sk", "KEY",
                      "--require-baseline", "--ak", "A"},
                     kCommand),
                "The options of update-image stand after it: dorv --sk <redacted> "
                "--require-baseline --ak A wyl update-image --dry-run --wait-timeout=15m "
                "--progress plain svc-1 reg/app:v2"},
        Refusal{"NoSkNamesItsVariable", with({"--ak", "A"}, kCommand),
                "--sk is required (or set ZELMORA_SECRET_ACCESS_KEY)"},
        Refusal{"NoAkNamesItsVariable", with({"--sk", "S"}, kCommand),
                "--ak is required (or set ZELMORA_ACCESS_KEY_ID)"},
        // `--sk $EMPTY wyl ...` unquoted: the group became the key.
        Refusal{"SkTookTheGroup", with({"--ak", "A", "--sk"}, kCommand),
                "--sk took the command wyl as its value: the variable meant to give it may be "
                "empty or unset"},
        Refusal{"RegionTookTheGroup", with({"--ak", "A", "--sk", "S", "--region"}, kCommand),
                "--region took the command wyl as its value: the variable meant to give it may be "
                "empty or unset"},
        Refusal{"RegionTwice",
                with({"--ak", "A", "--sk", "S", "--region", "r1", "--region=r2"}, kCommand),
                "--region given twice"},
        Refusal{"OutputTwice",
                with(with({"--ak", "A", "--sk", "S"}, kCommand),
                     {"--output", "json", "--output", "text"}),
                "--output given twice"},
        // `--sk $EMPTY --verbose ...` unquoted: the next option became the key.
        Refusal{"SkTookAnOption", with({"--ak", "A", "--sk", "--verbose"}, kCommand),
                "--sk took the option --verbose as its value: the variable meant to give it may "
                "be empty or unset"},
        Refusal{"AkTookAnOption", with({"--ak", "--sk", "S"}, kCommand),
                "--ak took the option --sk as its value: the variable meant to give it may be "
                "empty or unset"},
        Refusal{"RegionTookACommandsOption",
                with({"--ak", "A", "--sk", "S", "--region", "--output=json"}, kCommand),
                "--region took the option --output as its value: the variable meant to give it "
                "may be empty or unset"},
        // An unknown option first, whatever else is missing.
        Refusal{
            "UnknownOptionAlone", {"--bogus"}, "The following argument was not expected: --bogus"},
        Refusal{"UnknownOptionAfterTheCommand",
                {"wyl", "update-image", "--bogus=KEY"},
                "The following argument was not expected: --bogus"},
        Refusal{"MistypedOptionOfTheCommand",
                {"wyl", "update-image", "--output", "-json", "--dryrun", "svc-1"},
                "Unknown option: --dryrun (did you mean --dry-run?)"},
        Refusal{"MistypedOptionOfTheCommandBeforeTheGroup", with({"--dry-rn"}, kCommand),
                "Unknown option: --dry-rn (did you mean --dry-run?)"},
        Refusal{"CommandOptionBetweenGroupAndCommand",
                {"--ak", "A", "--sk", "KEY", "wyl", "--dry-run", "--output", "json", "update-image",
                 "svc-1", "reg/app:v2"},
                "The options of update-image stand after it: dorv --ak A --sk <redacted> wyl "
                "update-image --dry-run --output json svc-1 reg/app:v2"},
        // An option that several commands share goes after the one named.
        Refusal{
            "SharedOptionBeforeTheGroup",
            {"--ak", "A", "--sk", "KEY", "--output", "json", "wyl", "describe-baseline", "img-1"},
            "The options of describe-baseline stand after it: dorv --ak A --sk <redacted> "
            "wyl describe-baseline --output json img-1"},
        Refusal{"UnknownOptionBetweenGroupAndCommand",
                {"wyl", "--colour", "update-image"},
                "The following argument was not expected: --colour"},
        Refusal{"EmptyAk", with({"--ak", "", "--sk", "S"}, kCommand), "--ak: must not be empty"},
        Refusal{"EmptySk", with({"--ak", "A", "--sk", ""}, kCommand), "--sk: must not be empty"},
        // A key that is a word of the message is hidden in the value quoted
        // alone, after "--name=" too.
        Refusal{"KeyIsAWordOfTheMessage",
                with(with({"--ak", "A", "--sk", "not"}, kCommand), {"--wait-timeout=not"}),
                "--wait-timeout: '<redacted>' is not a duration such as 90, 90s, 15m, 1h"},
        // A valid value that a marker would make invalid: the second parse
        // fails elsewhere, and the key is hidden where it stands alone.
        Refusal{"KeyIsAValidValueOfAnother",
                with(with({"--ak", "A", "--sk", "plain"}, kCommand),
                     {"--progress", "plain", "--progress", "none"}),
                "--progress given twice"}),
    [](const testing::TestParamInfo<Refusal>& tested) { return tested.param.name; });

// An empty command line prints the same text as --help but ends with the usage status, so that a
// script calling dorv without arguments sees a failure. The expected text is taken from a real
// --help run, so a change to the help needs no change here.
TEST(CommandTreeUsage, NoArgumentsPrintTheUsageWithStatus2) {
  CommandTree asked;
  std::optional<ExitStatus> status;
  const std::string help = parse_capturing({"--help"}, asked, status);
  CommandTree tree;
  EXPECT_EQ(parse_capturing({}, tree, status), help);
  EXPECT_EQ(status, ExitStatus::usage);
}

// CLI11 quotes arguments it did not expect; a misplaced key must not show.
TEST(CommandTreeUsage, HidesTheSecretKeyWhereverItStood) {
  const ScopedKeyEnvironment environment({});
  // In the first line the key also stands as a stray word after its option; in the second, two
  // different keys are given and the later one is misplaced. Both keys have to be known as secrets
  // before CLI11 quotes either of them.
  const std::vector<std::vector<const char*>> cases = {
      with({"--ak", "A", "--sk", "KEY-1", "KEY-1"}, kCommand),
      with(with({"--ak", "A", "--sk=KEY-1"}, kCommand), {"--sk", "KEY-2"}),
  };
  for (const auto& args : cases) {
    const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
    // The tree and the console share one set of secrets: parse() adds the keys to it and the
    // console hides what it finds there.
    CommandTree tree(secrets);
    std::optional<ExitStatus> status;
    const std::string printed =
        parse_capturing(args, tree, status, Console(stdout, text::Charset(), secrets));
    EXPECT_EQ(status, ExitStatus::usage);
    // The search is for the common start of both keys, so it catches either. The check after it is
    // needed as well, because a message that quoted no argument at all would pass this one without
    // anything having been hidden.
    EXPECT_EQ(printed.find("KEY-"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<redacted>"), std::string::npos) << printed;
  }
}

// A command's or an option's name taken as the key is shown, so that the
// mistake can be seen.
TEST(CommandTreeUsage, ACommandWordTakenAsTheKeyIsNoSecret) {
  const ScopedKeyEnvironment environment({});
  // In each line --sk has lost its value and swallows the next word: the group, a global option,
  // or an option that belongs to the commands and carries a value of its own.
  for (const std::vector<const char*>& args :
       {with({"--ak", "A", "--sk"}, kCommand), with({"--ak", "A", "--sk", "--verbose"}, kCommand),
        with({"--ak", "A", "--sk", "--output=json"}, kCommand)}) {
    const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
    CommandTree tree(secrets);
    std::optional<ExitStatus> status;
    parse_capturing(args, tree, status);
    EXPECT_EQ(status, ExitStatus::usage);
    // If the swallowed word had been added to the secrets, redact() would replace it here, and the
    // message that --sk took the command wyl could no longer name wyl.
    EXPECT_EQ(secrets->redact("wyl update-image --verbose --output=json"),
              "wyl update-image --verbose --output=json");
  }
}

// ps and /proc/PID/cmdline show the process's own argument bytes to every
// user: each --sk value there is overwritten, whether the command line parses or
// not, while the tree reads its decoded copy and nothing else changes.
TEST(CommandTreeSecretKey, IsWipedFromTheProcessArgumentsOnceRead) {
  const ScopedKeyEnvironment environment({});
  // A command line, the leading arguments as they should look once parse() is done, and whether it
  // parses. The arguments after those in shown are expected unchanged and are filled in by the
  // loop.
  struct WipeCase {
    std::vector<const char*> args;
    std::vector<std::string> shown;  // the process's arguments afterwards
    bool parses;
  };
  // KEY-1 has five characters and is overwritten in place, so five stars remain and the argument
  // keeps its length.
  const std::string stars(5, '*');
  // What is wiped is the value of --sk, not every argument with the same text: in the third line
  // the second KEY-1 is a stray word and stays. With --sk=KEY-1 the option's name and the equals
  // sign stay too, giving --sk=*****.
  const std::vector<WipeCase> cases = {
      {with({"--ak", "A", "--sk", "KEY-1"}, kCommand),
       std::vector<std::string>{"dorv", "--ak", "A", "--sk", stars}, true},
      {with({"--ak", "A", "--sk=KEY-1"}, kCommand),
       std::vector<std::string>{"dorv", "--ak", "A", "--sk=" + stars}, true},
      {with({"--ak", "A", "--sk", "KEY-1", "KEY-1"}, kCommand),
       std::vector<std::string>{"dorv", "--ak", "A", "--sk", stars, "KEY-1"}, false},
      // A command's name is no secret and stays.
      {with({"--ak", "A", "--sk"}, kCommand), std::vector<std::string>{"dorv", "--ak", "A", "--sk"},
       false},
  };
  for (const WipeCase& c : cases) {
    std::vector<const char*> decoded = {"dorv"};
    decoded.insert(decoded.end(), c.args.begin(), c.args.end());
    // A second, writable copy of the arguments plays the process's own vector. The decoded list
    // points to string literals, which must not be written to.
    std::vector<std::string> own(decoded.begin(), decoded.end());
    std::vector<char*> process_argv;
    process_argv.reserve(own.size());
    // The pointers lead into the strings of own, so own must not grow or be reassigned until the
    // comparison below.
    for (std::string& argument : own) process_argv.push_back(argument.data());
    SCOPED_TRACE(own[4]);
    CommandTree tree;
    std::optional<RunInputs> inputs;
    try {
      inputs = tree.parse(static_cast<int>(decoded.size()), decoded.data(),
                          decode_environment(text::Charset()), process_argv.data());
    } catch (const CLI::ParseError&) {
    }
    // When parse() throws, the assignment never happens and inputs stays empty, so has_value()
    // tells the two outcomes apart.
    EXPECT_EQ(inputs.has_value(), c.parses);
    if (inputs) {
      // The key arrives whole although its bytes in process_argv are stars by now, because the
      // values are read from the decoded copy.
      EXPECT_EQ(inputs->global_config.zelmora_config.sk, "KEY-1");
    }
    std::vector<std::string> expected = c.shown;
    // Completes the expectation with the untouched rest. In the first line shown covers indexes 0
    // to 4, and wyl, update-image, svc-1 and reg/app:v2 are taken over from indexes 5 to 8.
    for (std::size_t i = expected.size(); i < own.size(); ++i) expected.emplace_back(decoded[i]);
    // Checked for refused lines too: the wiping comes before the parsing, so a usage error must
    // not leave a key behind.
    EXPECT_EQ(own, expected);
  }
}

// Failure diagnostics hide the run's secrets; they must not show a secret
// key that came from the environment either.
TEST(CommandTreeUsage, HidesTheSecretKeyOfTheEnvironment) {
  const ScopedKeyEnvironment environment({"EA", "ENV-KEY"});
  const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
  CommandTree tree(secrets);
  std::optional<ExitStatus> status;
  // The printed text does not matter here, since the line parses. What counts is that parse() put
  // the variable's key into the shared secrets, where messages of the later run will look for it.
  parse_capturing(kCommand, tree, status);
  ASSERT_EQ(status, std::nullopt);
  EXPECT_EQ(secrets->redact("signed with ENV-KEY"), "signed with <redacted>");
}

// CLI11 reads the process's bytes; the values the tree returns are the ones
// handed to it, as decoded, and an option given still wins over either.
TEST(CommandTreeEnvironment, AnOptionNotGivenTakesItsVariableAsHandedOn) {
  // The process environment gets the single byte 0xb7, which is a middle dot in Latin-1 but not
  // valid UTF-8, while the map below holds the decoded character. If the tree let CLI11 read the
  // variables itself, the raw byte would come back and the comparisons would fail.
  const ScopedKeyEnvironment raw({"AK-\xb7", "SK-\xb7", "r\xb7"});
  const EnvironmentValues decoded = {
      {kAccessKeyVariable, "AK-·"}, {kSecretKeyVariable, "SK-·"}, {kRegionVariable, "r·"}};
  struct Given {
    std::vector<const char*> args;
    Parsed parsed;
  };
  const Given cases[] = {
      {kCommand, {.ak = "AK-·", .sk = "SK-·", .region = "r·"}},
      {with({"--ak", "A", "--sk=S", "--region", "cn-x"}, kCommand),
       {.ak = "A", .sk = "S", .region = "cn-x"}},
  };
  for (const Given& c : cases) {
    std::vector<const char*> argv = with({"dorv"}, c.args);
    const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
    CommandTree tree(secrets);
    // Called directly, because parse_capturing() would decode the process's variables instead of
    // passing this map. A refusal would leave the test as an exception and so fail it.
    const ZelmoraConfig parsed = tree.parse(static_cast<int>(argv.size()), argv.data(), decoded)
                                     .global_config.zelmora_config;
    EXPECT_EQ(parsed.ak, c.parsed.ak);
    EXPECT_EQ(parsed.sk, c.parsed.sk);
    EXPECT_EQ(parsed.region, c.parsed.region);
    // Holds in the second case as well, where --sk=S wins: the variable's key is registered even
    // when its value is not used.
    EXPECT_EQ(secrets->redact("SK-·"), "<redacted>");
  }
}

// Looks for the texts one after another, which fixes their order in the help without fixing the
// layout around them.
TEST(CommandTreeHelp, ShowsTheOptionsInOrderWithTheirTextsAndTheDefaultRegion) {
  CommandTree tree;
  std::optional<ExitStatus> status;
  const std::string help = parse_capturing({"--help"}, tree, status);
  EXPECT_EQ(status, ExitStatus::success);
  std::size_t at = 0;
  for (const char* text :
       {"--ak", "REQUIRED", "(Env:ZELMORA_ACCESS_KEY_ID)", "Access Key ID, aka AK, of Zelmora",
        "--sk", "REQUIRED", "(Env:ZELMORA_SECRET_ACCESS_KEY)",
        "Secret Access Key, aka SK, of Zelmora", "--region", "cn-beijing", "(Env:ZELMORA_REGION)",
        "Region of Zelmora resources", "--profile", "(Env:ZELMORA_PROFILE)",
        "Profile of the credentials file", "--verbose", "Print verbose logs", "--version", "wyl"}) {
    const std::size_t found = help.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << " in order in:\n" << help;
    // The next search starts at this match, not at the top, so a repeated text is looked for in
    // its own place: the second REQUIRED is searched from --sk on and cannot be satisfied by the
    // one that belongs to --ak.
    at = found;
  }
  // With position 0, rfind() can match at the very start alone, so this is a test for the prefix.
  EXPECT_EQ(help.rfind("Usage: dorv", 0), 0u) << help;
}

// The required keys must not stand in the way of --version, so all variables are unset and none is
// given.
TEST(CommandTreeVersion, PrintsNameAndVersionWithoutCredentials) {
  const ScopedKeyEnvironment environment({});
  CommandTree tree;
  std::optional<ExitStatus> status;
  const std::string printed = parse_capturing({"--version"}, tree, status);
  EXPECT_EQ(status, ExitStatus::success);
  // The three pieces are joined by the compiler, which needs DORV_VERSION to be a string literal.
  EXPECT_EQ(printed, "dorv " DORV_VERSION "\n");
}

// The line has neither keys nor the two positional arguments, yet it succeeds: a call for help is
// answered ahead of the check for what is required.
TEST(CommandTreeHelp, CommandHelpNeedsNoCredentials) {
  CommandTree tree;
  std::optional<ExitStatus> status;
  const std::string help = parse_capturing({"wyl", "update-image", "--help"}, tree, status);
  EXPECT_EQ(status, ExitStatus::success);
  EXPECT_NE(help.find("service_id"), std::string::npos) << help;
  EXPECT_NE(help.find("image_url"), std::string::npos) << help;
}

// A bad value of an option of update-image is a usage error naming the
// option, also when --output json asks for a report.
TEST(CommandTreeUpdateOptions, ABadValueIsAUsageErrorNamingTheOption) {
  struct BadValue {
    const char* name;
    std::vector<const char*> options;  // right after update-image --output json
    std::string named;                 // in the message
    bool before_wyl = false;           // the options stand before wyl instead
  };
  // The durations refused are parse_duration's table.
  const BadValue cases[] = {
      {.name = "WaitUnknownUnit", .options = {"--wait-timeout", "2d"}, .named = "--wait-timeout"},
      {.name = "WaitMissingValue", .options = {"--wait-timeout"}, .named = "--wait-timeout"},
      {.name = "OutputUnknown", .options = {"--output", "yaml"}, .named = "--output"},
      {.name = "OutputTwice", .options = {"--output", "text"}, .named = "--output"},
      {.name = "ProgressUnknown", .options = {"--progress", "fancy"}, .named = "--progress"},
      {.name = "ProgressCase", .options = {"--progress", "Plain"}, .named = "--progress"},
      {.name = "DryRunWithValue", .options = {"--dry-run=yes"}, .named = "dry-run"},
      {.name = "RequireBaselineWithValue",
       .options = {"--require-baseline=1"},
       .named = "require-baseline"},
      {.name = "BeforeTheGroup",
       .options = {"--dry-run"},
       .named = "--dry-run",
       .before_wyl = true},
  };
  const ScopedKeyEnvironment environment({});
  for (const BadValue& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> args = {"--ak", "A", "--sk", "S"};
    if (c.before_wyl) args.insert(args.end(), c.options.begin(), c.options.end());
    // Each line already asks for --output json. That puts the refusal to the test while a report
    // is wanted, and it is also why the single --output text of OutputTwice makes a repetition.
    args.insert(args.end(), {"wyl", "update-image", "--output", "json"});
    if (!c.before_wyl) args.insert(args.end(), c.options.begin(), c.options.end());
    // The positional arguments come last, so in WaitMissingValue the option --wait-timeout takes
    // svc-1 as its value, and the error is about that value.
    args.insert(args.end(), {"svc-1", "reg/app:v2"});
    CommandTree tree;
    std::optional<ExitStatus> status;
    const std::string printed = parse_capturing(args, tree, status);
    EXPECT_EQ(status, ExitStatus::usage);
    // A search for part of the text, as the exact wording is covered by the refusal table. The
    // entries without leading dashes match whether or not the message writes them.
    EXPECT_NE(printed.find(c.named), std::string::npos) << printed;
  }
}

// A credentials file of two profiles, in a directory of its own: HOME's, or
// the one ZELMORA_SHARED_CREDENTIALS_FILE names.
class CommandTreeProfileTest : public testing::Test {
 protected:
  // Declared first because members are initialized in the order of declaration, and both the path
  // of the home directory and the file are made from it. GoogleTest builds a new fixture for each
  // test, so a mode changed in one does not reach another.
  test_support::TempDir dir_{"home"};
  std::string home_ = dir_.path();
  // The values differ between the profiles so that a result shows which one was read. The default
  // profile has no region on purpose: choosing it must give cn-beijing, while ci gives cn-ci.
  std::string file_ = dir_.write(".zelmora/credentials",
                                 "[default]\naccess_key_id = AK-D\nsecret_access_key = SK-D\n"
                                 "[ci]\naccess_key_id = AK-C\nsecret_access_key = SK-C\n"
                                 "region = cn-ci\n");
};

TEST_F(CommandTreeProfileTest, AnOptionWinsOverItsVariableAndAVariableOverTheProfile) {
  // Which sources are set and what should come of them. With no profile named by option or
  // variable, the one called default is used.
  struct Chosen {
    const char* name;
    std::vector<const char*> args = {};  // before kCommand
    KeyEnvironment variables = {};
    std::optional<std::string> profile_variable = std::nullopt;
    Parsed parsed;
    bool file_by_variable = false;  // else under HOME
  };
  // The profile fills in just what the options and variables leave open, value by value: in
  // KeyIdVariableOverProfile the id EA comes from the variable, while SK-C and cn-ci come from the
  // profile ci. The name of the profile follows the same order, so --profile=default beats a
  // variable that says ci.
  const Chosen cases[] = {
      {.name = "DefaultWhenNoneIsNamed", .parsed = {.ak = "AK-D", .sk = "SK-D"}},
      {.name = "ByOption",
       .args = {"--profile", "ci"},
       .parsed = {.ak = "AK-C", .sk = "SK-C", .region = "cn-ci"}},
      {.name = "ByVariable",
       .profile_variable = "ci",
       .parsed = {.ak = "AK-C", .sk = "SK-C", .region = "cn-ci"}},
      {.name = "OptionOverVariable",
       .args = {"--profile=default"},
       .profile_variable = "ci",
       .parsed = {.ak = "AK-D", .sk = "SK-D"}},
      {.name = "FileByVariable",
       .args = {"--profile", "ci"},
       .parsed = {.ak = "AK-C", .sk = "SK-C", .region = "cn-ci"},
       .file_by_variable = true},
      {.name = "KeyIdVariableOverProfile",
       .args = {"--profile", "ci"},
       .variables = {.ak = "EA"},
       .parsed = {.ak = "EA", .sk = "SK-C", .region = "cn-ci"}},
      {.name = "SecretKeyVariableOverProfile",
       .args = {"--profile", "ci"},
       .variables = {.sk = "ES"},
       .parsed = {.ak = "AK-C", .sk = "ES", .region = "cn-ci"}},
      {.name = "RegionVariableOverProfile",
       .args = {"--profile", "ci"},
       .variables = {.region = "cn-er"},
       .parsed = {.ak = "AK-C", .sk = "SK-C", .region = "cn-er"}},
      {.name = "OptionsOverVariablesAndProfile",
       .args = {"--profile", "ci", "--sk", "S", "--region", "cn-r", "--ak", "A"},
       .variables = {.ak = "EA", .sk = "ES", .region = "cn-er"},
       .parsed = {.ak = "A", .sk = "S", .region = "cn-r"}},
  };
  for (const Chosen& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedKeyEnvironment environment(c.variables);
    // Has to come after environment, whose constructor unsets HOME and the profile variables; in
    // the other order these settings would be gone before the parse.
    test_support::ScopedEnv file(kProfileVariable, c.profile_variable);
    // With the file named by its variable, HOME stays unset, so a passing case proves that the
    // variable alone led to the file.
    file.set("HOME", c.file_by_variable ? std::nullopt : std::optional(home_));
    if (c.file_by_variable) file.set(kCredentialsFileVariable, file_);
    const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
    CommandTree tree(secrets);
    std::optional<ExitStatus> status;
    std::optional<RunInputs> inputs;
    const std::string printed =
        parse_capturing(with(c.args, kCommand), tree, status, Console(), &inputs);
    ASSERT_TRUE(inputs.has_value()) << printed;
    const ZelmoraConfig& parsed = inputs->global_config.zelmora_config;
    EXPECT_EQ(parsed.ak, c.parsed.ak);
    EXPECT_EQ(parsed.sk, c.parsed.sk);
    EXPECT_EQ(parsed.region, c.parsed.region);
    // The key in use must be registered whichever source it came from, be it the option, the
    // variable or the profile.
    EXPECT_EQ(secrets->redact(parsed.sk), "<redacted>");
  }
}

// A check of a value names where it came from: the file and profile too.
TEST_F(CommandTreeProfileTest, NamesWhereEachValueCameFrom) {
  // Sets up one parse with three sources: the profile ci gives the key id, the variable wins over
  // that profile's secret key, and the region comes from its option.
  ScopedKeyEnvironment environment({.sk = "ES"});
  test_support::ScopedEnv home("HOME", home_);
  CommandTree tree;
  std::optional<ExitStatus> status;
  parse_capturing(with({"--profile", "ci", "--region", "r"}, kCommand), tree, status);
  // source_of() has its answers once parse() has returned, so a refusal ends the test here.
  ASSERT_EQ(status, std::nullopt);
  // A value of the profile is named by the file's path, the section in brackets and the key as the
  // file spells it, so the user can find the line to change.
  EXPECT_EQ(tree.source_of("--ak"), file_ + " [ci] access_key_id");
  EXPECT_EQ(tree.source_of("--sk"), "ZELMORA_SECRET_ACCESS_KEY");
  EXPECT_EQ(tree.source_of("--region"), "--region");
}

TEST_F(CommandTreeProfileTest, AProfileThatCannotServeIsAUsageError) {
  struct Refused {
    const char* name;
    std::vector<const char*> args;
    std::string printed;  // before the pointer to --help
    // Access for the owner alone, which the tree accepts. The two cases with 0644 open the file to
    // others.
    mode_t mode = 0600;
    std::optional<std::string> profile_variable = std::nullopt;
  };
  // Several lines have two possible complaints, and the table fixes which one wins.
  // MisplacedOptionBeforeTheFile also has a file open to others, yet it gets the message about the
  // misplaced option. In SecretKeyAsTheProfile the same text is given to --sk, so it is already a
  // secret when the message quotes the profile's name and is hidden there. The profiles are listed
  // as ci, default although the file has default first.
  const Refused cases[] = {
      // Named, it must be there, even when the options give everything.
      {.name = "MissingProfile",
       .args = with({"--ak", "A", "--sk", "S", "--region", "r", "--profile", "prod"}, kCommand),
       .printed =
           "The profile prod is not in the credentials file " + file_ + " (it holds ci, default)"},
      {.name = "MissingProfileOfTheVariable",
       .args = with({"--ak", "A", "--sk", "S", "--region", "r"}, kCommand),
       .printed =
           "The profile prod is not in the credentials file " + file_ + " (it holds ci, default)",
       .profile_variable = "prod"},
      // The file's path and the profile's name are the user's text.
      {.name = "SecretKeyAsTheProfile",
       .args = with({"--ak", "A", "--sk", "Sk0123456789SECRET", "--profile", "Sk0123456789SECRET"},
                    kCommand),
       .printed = "The profile <redacted> is not in the credentials file " + file_ +
                  " (it holds ci, default)"},
      {.name = "OpenToOthers",
       .args = kCommand,
       .printed = "The credentials file " + file_ +
                  " holds a secret key and others have access to it (mode 0644): run chmod 600 " +
                  file_,
       .mode = 0644},
      // A mistake of the command line is said as such, before the file is read.
      {.name = "MisplacedOptionBeforeTheFile",
       .args = with(kCommand, {"--verbose"}),
       .printed = "The global options --ak, --sk, --region, --profile and --verbose stand before "
                  "wyl: dorv --verbose wyl update-image svc-1 reg/app:v2",
       .mode = 0644},
      // With the keys from the profile, the rest of the command line is read.
      {.name = "KeysFromTheProfileImageMissing",
       .args = {"wyl", "update-image", "svc-1"},
       .printed = "image_url is required"},
      {.name = "ProfileTookTheGroup",
       .args = with({"--profile"}, kCommand),
       .printed = "--profile took the command wyl as its value: the variable meant to give it "
                  "may be empty or unset"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedKeyEnvironment environment({});
    test_support::ScopedEnv home("HOME", home_);
    home.set(kProfileVariable, c.profile_variable);
    // The file is shared by all rounds of the loop, so the mode is set in each one; otherwise the
    // 0644 of one case would make the next fail with the wrong message.
    chmod(file_.c_str(), c.mode);
    CommandTree tree;
    std::optional<ExitStatus> status;
    EXPECT_EQ(parse_capturing(c.args, tree, status),
              c.printed + "\nRun with --help for more information.\n");
    EXPECT_EQ(status, ExitStatus::usage);
  }
}

// Without a profile asked for, a credentials file that does not exist is no error of its own: the
// user gets the same message about the missing key as with HOME unset. The test relies on
// GoogleTest's temporary directory having no .zelmora/credentials in it.
TEST(CommandTreeProfile, AFileNotThereLeavesTheKeysRequired) {
  ScopedKeyEnvironment environment({});
  test_support::ScopedEnv home("HOME", testing::TempDir());
  CommandTree tree;
  std::optional<ExitStatus> status;
  EXPECT_EQ(parse_capturing(with({"--ak", "A"}, kCommand), tree, status),
            "--sk is required (or set ZELMORA_SECRET_ACCESS_KEY)\n"
            "Run with --help for more information.\n");
}

// The commands that only look take their one id and, of update-image's
// options, --output alone; whatever else they are given is a usage error.
TEST(CommandTreeDescribe, TakesItsIdAndOutputAndRefusesTheRest) {
  const ScopedKeyEnvironment environment({});
  // The words after wyl and the inputs expected from them; id and output matter for the accepted
  // lines alone.
  struct Look {
    std::vector<const char*> command;  // after wyl
    std::optional<Command> parsed;     // nullopt: a usage error
    std::string id = "";
    OutputMode output = OutputMode::text;
  };
  // Options of update-image such as --dry-run, --wait-timeout and --progress are refused here even
  // with good values. In the last line --output is valid for the command but stands between the
  // group and the command, and that place is refused as well.
  const Look cases[] = {
      {{"describe-service", "svc-1"}, Command::describe_service, "svc-1"},
      {{"describe-service", "--output", "json", "svc-1"},
       Command::describe_service,
       "svc-1",
       OutputMode::json},
      {{"describe-baseline", "img-1"}, Command::describe_baseline, "img-1"},
      {{"describe-baseline", "img-1", "--output=json"},
       Command::describe_baseline,
       "img-1",
       OutputMode::json},
      {{"describe-service"}, std::nullopt},
      {{"describe-baseline"}, std::nullopt},
      {{"describe-service", "svc-1", "reg/app:v2"}, std::nullopt},
      {{"describe-service", "--dry-run", "svc-1"}, std::nullopt},
      {{"describe-baseline", "--wait-timeout", "1", "img-1"}, std::nullopt},
      {{"describe-baseline", "--progress", "plain", "img-1"}, std::nullopt},
      {{"describe-service", "--output", "xml", "svc-1"}, std::nullopt},
      {{"--output", "json", "describe-service", "svc-1"}, std::nullopt},
  };
  for (const Look& c : cases) {
    std::vector<const char*> args = {"--ak", "A", "--sk", "S", "wyl"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    SCOPED_TRACE(testing::PrintToString(c.command));
    CommandTree tree;
    std::optional<ExitStatus> status;
    std::optional<RunInputs> inputs;
    const std::string printed = parse_capturing(args, tree, status, Console(), &inputs);
    // A refused line has no inputs to look at, so the loop goes on with the next case before they
    // are dereferenced.
    if (!c.parsed) {
      EXPECT_EQ(status, ExitStatus::usage) << printed;
      continue;
    }
    ASSERT_TRUE(inputs.has_value()) << printed;
    EXPECT_EQ(inputs->command, *c.parsed);
    // Each command stores its id in a field of its own, service_id for describe-service and
    // image_id for describe-baseline, so the field to read depends on the command.
    EXPECT_EQ(c.parsed == Command::describe_service ? inputs->service_id : inputs->image_id, c.id);
    EXPECT_EQ(inputs->options.output, c.output);
    // The user cannot choose a progress display for these commands, since --progress is refused,
    // so the mode has to come out as none in each accepted case.
    EXPECT_EQ(inputs->options.progress, ProgressMode::none);
    EXPECT_EQ(inputs->global_config.zelmora_config.sk, "S");
  }
}

}  // namespace
}  // namespace dorv
