/*
 * Checks the signer in two ways: against published Signature Version 4 vectors on disk, and with
 * small cases written out here. For a vector, parse_request() turns the raw request file into a
 * SigningInput, sign() processes it under the published names, and each stage is compared with its
 * own expected file. The cases written here cover percent-encoding, query order and the use of the
 * names passed in, and need no files.
 */
#include "zelmorasdkcore/signer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zelmorasdkcore {
namespace {

namespace fs = std::filesystem;

const SigningNames kPublishedNames{"AWS4-HMAC-SHA256", "AWS4", "X-Amz-Date", "aws4_request"};

// Binary mode keeps line endings as they are, which matters because the texts are compared and
// hashed byte for byte.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the '%', so a cut-off "%4" at the end is copied unchanged, while
    // "%41" becomes "A". A '+' stays a '+'.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A published .req file: request line, header lines, an empty line, the body.
// A line that starts with white space continues the header before it; the
// published canonical requests treat it as one more value of that header.
SigningInput parse_request(const std::string& text) {
  SigningInput input;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::istringstream request_line(line);
  std::string target;
  // Extraction stops at white space, so the protocol version at the end of the line is left
  // unread.
  request_line >> input.method >> target;
  auto question = target.find('?');
  // Without a '?' the position is npos, and substr then takes the whole target.
  input.canonical_uri = target.substr(0, question);
  if (question != std::string::npos) {
    std::istringstream query(target.substr(question + 1));
    std::string pair;
    while (std::getline(query, pair, '&')) {
      auto equals = pair.find('=');
      // Names and values are decoded because sign() encodes them itself; otherwise "%20" would
      // come out as "%2520". A pair without '=' gets an empty value, which sign() writes as
      // "name=".
      input.query.emplace_back(
          percent_decode(pair.substr(0, equals)),
          equals == std::string::npos ? "" : percent_decode(pair.substr(equals + 1)));
    }
  }
  while (std::getline(in, line) && !line.empty()) {
    if (line[0] == ' ' || line[0] == '\t') {
      // Repeats the previous name, so sign() joins this line to the earlier value with a comma and
      // trims its indent. A header must already have been read, as back() needs a non-empty list.
      input.headers.emplace_back(input.headers.back().first, line);
      continue;
    }
    auto colon = line.find(':');
    input.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  // Stream buffer iterators do not skip white space, so the body is hashed exactly. If the headers
  // ran to the end of the text, the body is empty.
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  input.payload_hash = sha256_hex(body);
  // The name must match in this exact case, and the last match wins. Without one, date_time stays
  // empty and sign() throws.
  for (const auto& [name, value] : input.headers) {
    if (name == "X-Amz-Date") input.date_time = value;
  }
  // The expected files were made with these values: region and service enter the scope and the
  // key, the access key enters the authorization text, and the secret enters the key.
  input.region = "us-east-1";
  input.service = "service";
  input.ak = "AKIDEXAMPLE";
  input.sk = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
  return input;
}

struct VectorCase {
  std::string path;             // below aws-sig-v4-test-suite/
  bool canonical_only = false;  // the published files disagree with each other
};

class PublishedVectors : public testing::TestWithParam<VectorCase> {};

TEST_P(PublishedVectors, SignatureMatches) {
  const fs::path suite = fs::path(DORV_VECTORS_DIR) / "sigv4" / "aws-sig-v4-test-suite";
  // A checkout without the vectors reports these cases as skipped, not failed.
  if (!fs::is_directory(suite)) GTEST_SKIP() << "published vectors absent: " << suite;
  const fs::path dir = suite / GetParam().path;
  // Files are named after their directory, so "get-vanilla" gives "get-vanilla/get-vanilla" plus a
  // suffix. For a nested path only the last part is repeated.
  const std::string stem = (dir / dir.filename()).string();

  const Signature signature = sign(parse_request(read_text(stem + ".req")), kPublishedNames);
  // Compared in the order of computation: the first mismatch shows the stage that went wrong,
  // since each later text depends on this one.
  EXPECT_EQ(signature.canonical_request, read_text(stem + ".creq"));
  if (GetParam().canonical_only) return;
  EXPECT_EQ(signature.string_to_sign, read_text(stem + ".sts"));
  EXPECT_EQ(signature.authorization, read_text(stem + ".authz"));
}

// Every case on the path "/"; the others are about normalising paths, which
// requests of this client never need.
INSTANTIATE_TEST_SUITE_P(
    Suite, PublishedVectors,
    testing::Values(
        VectorCase{"get-header-key-duplicate"}, VectorCase{"get-header-value-multiline"},
        VectorCase{"get-header-value-order"}, VectorCase{"get-header-value-trim"},
        VectorCase{"get-vanilla"}, VectorCase{"get-vanilla-empty-query-key"},
        VectorCase{"get-vanilla-query"}, VectorCase{"get-vanilla-query-order-key"},
        VectorCase{"get-vanilla-query-order-key-case"}, VectorCase{"get-vanilla-query-order-value"},
        VectorCase{"get-vanilla-query-unreserved"}, VectorCase{"get-vanilla-utf8-query"},
        VectorCase{"post-header-key-case"}, VectorCase{"post-header-key-sort"},
        VectorCase{"post-header-value-case"}, VectorCase{"post-sts-token/post-sts-header-after"},
        VectorCase{"post-sts-token/post-sts-header-before"}, VectorCase{"post-vanilla"},
        VectorCase{"post-vanilla-empty-query-value"}, VectorCase{"post-vanilla-query"},
        VectorCase{"post-x-www-form-urlencoded", true},
        VectorCase{"post-x-www-form-urlencoded-parameters", true}),
    [](const testing::TestParamInfo<VectorCase>& vector) {
      // Test names may not hold '/' or '-', so the parent directory is dropped and dashes are
      // replaced. The last path parts must therefore differ between cases.
      std::string name = fs::path(vector.param.path).filename().string();
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  // The text with a zero byte is built with an explicit length, as it would otherwise end at that
  // byte.
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b+c*d/e", "a%20b%2Bc%2Ad%2Fe"},
      {"=&%", "%3D%26%25"},
      {"\xC3\xA9", "%C3%A9"},  // é, upper-case hex
      {std::string("\0\x7F", 2), "%00%7F"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent_encode(c.text), c.encoded);
  }
}

TEST(Sign, CanonicalQuerySortsByEncodedNameThenValue) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> query;
    std::string canonical;
  };
  // Values compare as text, not as numbers, which is why "10" comes before "2".
  const Case cases[] = {
      {{}, ""},
      {{{"b", "2"}, {"a", "1"}}, "a=1&b=2"},
      {{{"a", "2"}, {"a", "10"}}, "a=10&a=2"},
      // Decoded, "a~" sorts first; encoded, "%" sorts before "~".
      {{{"a~", "1"}, {"a\xC3\xA9", "2"}}, "a%C3%A9=2&a~=1"},
      {{{"Action", "Get Thing"}, {"k", ""}}, "Action=Get%20Thing&k="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.canonical);
    SigningInput input;
    input.method = "GET";
    input.query = c.query;
    // sign() rejects a date under eight characters, so one is needed although only the canonical
    // request is examined.
    input.date_time = "20240101T000000Z";
    // The query is the third line of the canonical request. For an empty query that line is still
    // there, but empty.
    std::istringstream lines(sign(input).canonical_request);
    std::string line;
    std::getline(lines, line);  // method
    std::getline(lines, line);  // URI
    std::getline(lines, line);
    EXPECT_EQ(line, c.canonical);
  }
}

TEST(Sign, UsesTheGivenNamesThroughout) {
  SigningInput input;
  input.method = "POST";
  input.headers = {{"Host", "dorv.r1.example"}, {"X-Zelmora-Date", "20240102T030405Z"}};
  input.payload_hash = sha256_hex("{}");
  input.date_time = "20240102T030405Z";
  input.region = "r1";
  input.service = "dorv";
  input.ak = "AK";
  input.sk = "SK";
  const Signature zelmora = sign(input);
  // Cuts off the last line, the hash of the canonical request, and leaves algorithm, time and
  // scope to compare.
  EXPECT_EQ(zelmora.string_to_sign.substr(0, zelmora.string_to_sign.rfind('\n')),
            "ZELMORA4-HMAC-SHA256\n20240102T030405Z\n20240102/r1/dorv/zelmora4_request");
  // The signature is taken from the result itself, so this checks the layout around it and not its
  // value.
  EXPECT_EQ(zelmora.authorization,
            "ZELMORA4-HMAC-SHA256 Credential=AK/20240102/r1/dorv/zelmora4_request, "
            "SignedHeaders=host;x-zelmora-date, Signature=" +
                zelmora.signature);
  // The key prefix enters the signing key, so another prefix signs differently.
  SigningNames other = zelmora_names();
  // Only the prefix changes, so the string to sign is identical and a different signature can come
  // only from the derived key.
  other.key_prefix = "OTHER4";
  EXPECT_NE(sign(input, other).signature, zelmora.signature);
  EXPECT_EQ(zelmora.signature.size(), 64u);
}

}  // namespace
}  // namespace zelmorasdkcore
