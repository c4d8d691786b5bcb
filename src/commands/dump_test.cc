#include "commands/dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "json/parse.h"

namespace dorv {
namespace {

// Each text is hidden on its own, member names too; a key that is not UTF-8,
// hidden inside a character, leaves its stray bytes shown as the lines show
// them, so that the dump is still written; a text it did not touch goes as it
// came, a surrogate alone too.
TEST(PrintDump, HidesTheSecretsInEachTextAndStaysWritable) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::tmpfile(), &std::fclose);
  ASSERT_NE(file, nullptr);
  const auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
  secrets->add("LongKey-1");
  secrets->add("Secret-\xe4\xb8");  // ends in the first two bytes of 中
  const Console console(file.get(), text::Charset(), secrets);
  print_dump(
      console, "Config:",
      json::parse(R"({"LongKey-1-name":"a-LongKey-1","Text":"Secret-中","Alone":"\ud800"})"));
  std::rewind(file.get());
  std::string written(256, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), file.get()));
  EXPECT_EQ(written,
            "Config:\n{\n  \"<redacted>-name\": \"a-<redacted>\",\n"
            "  \"Text\": \"<redacted>\\\\xad\",\n  \"Alone\": \"\\ud800\"\n}\n");
}

}  // namespace
}  // namespace dorv
