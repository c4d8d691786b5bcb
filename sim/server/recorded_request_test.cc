/*
 * Checks decode_query against a table of queries, comparing whole lists so that order, repeated
 * names and empty values all count.
 */
#include "sim/server/recorded_request.h"

#include <gtest/gtest.h>

namespace sim_server {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(DecodeQuery, DecodesPercentEscapesOnlyAndKeepsOrder) {
  struct Case {
    const char* query;
    Pairs pairs;
  };
  // The last row holds escapes that are cut short or not hexadecimal, which must come back
  // unchanged.
  const Case cases[] = {
      {"", {}},
      {"Action=GetWylService&Version=2024-12-24",
       {{"Action", "GetWylService"}, {"Version", "2024-12-24"}}},
      {"b=2&a=1&b=1", {{"b", "2"}, {"a", "1"}, {"b", "1"}}},
      {"Name=a%20b%2Bc+d%2f", {{"Name", "a b+c+d/"}}},
      {"%E4%B8%AD=%e6%96%87", {{"中", "文"}}},
      {"Flag&&=v&x=&y=1=2", {{"Flag", ""}, {"", "v"}, {"x", ""}, {"y", "1=2"}}},
      {"bad=%zz%4&end=%", {{"bad", "%zz%4"}, {"end", "%"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(decode_query(c.query), c.pairs);
  }
}

}  // namespace
}  // namespace sim_server
