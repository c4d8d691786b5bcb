#include "commands/compact_text.h"

#include <gtest/gtest.h>

#include <string>

#include "json/parse.h"
#include "json/write.h"

namespace dorv {
namespace {

// The text is made in pieces of a megabyte: every kind of value, and texts on
// either side of a piece's end and larger than a piece, come out as the
// compact writer writes them.
TEST(CompactText, WritesWhatTheCompactWriterWritesAcrossPieces) {
  json::Value value = json::parse(
      R"({"a":[1,-2,18446744073709551616,0.5,1e300,true,false,null,[],{},[[{"b":[]}]]],)"
      R"("line\nbreak\u0001":"镜像\"\\","":""})");
  json::Array texts;
  for (const std::string& text : {std::string(700 << 10, 'a'), std::string(700 << 10, 'b'),
                                  std::string(1500 << 10, 'c'), std::string("d")}) {
    texts.emplace_back(text);
  }
  value.as_object().set("texts", std::move(texts));
  EXPECT_EQ(compact_text(value), json::write_compact(value));
}

}  // namespace
}  // namespace dorv
